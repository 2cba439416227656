// The running copy's ear for later starts: a later start hands it the save it
// was given (or only asks it to come forward) and ends. A local socket in the
// user's private folder on Linux; on Windows a message-only window named
// after the logon session and the user, which takes the message as
// WM_COPYDATA (the Qt built for Windows here has no network module).
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

class QLocalServer;
class QLocalSocket;

namespace murkova {

// A path longer than this is no path a later start sends: the message is
// dropped.
inline constexpr qsizetype kMaxHandedPathBytes = 8192;

class InstanceChannel : public QObject {
    Q_OBJECT
public:
    explicit InstanceChannel(QObject* parent = nullptr);
    ~InstanceChannel() override;

    // Where the running copy listens; empty where no private place exists.
    static QString serverName();

    // In the running copy, which holds the guard: starts listening. False
    // where the channel cannot be opened; the copy then runs without it.
    bool listen();

    // In a later start: hands `path` (an absolute path, or nothing to only
    // bring the running window forward) to the running copy and waits for it
    // to take it. False when no running copy answered within `timeoutMs`.
    static bool handOver(const std::optional<QString>& path, int timeoutMs);

    // One message as it travels, and back; nullopt for anything that is not
    // exactly one well-formed message.
    static QByteArray encode(const std::optional<QString>& path);
    struct Message {
        std::optional<QString> path;
    };
    static std::optional<Message> decode(const QByteArray& line);

    // One message as it arrived: decoded and, if it is one, emitted once
    // the current event is over. False for anything else.
    bool deliver(const QByteArray& line);

Q_SIGNALS:
    // A later start asked for this save to be opened (or, with nullopt, for
    // the window to come forward). Emitted after the sender was answered.
    void received(const std::optional<QString>& path);

private:
#ifdef Q_OS_WIN
    void* m_window = nullptr;  // HWND
#else
    void accept();
    void readFrom(QLocalSocket* socket);

    QLocalServer* m_server = nullptr;
#endif
};

// A later start: hands the save named on its command line (or nothing) to
// the running copy and returns the exit code, 0 whatever happened; where no
// copy answers it says so on the terminal, in Japanese. Needs no screen.
int handToRunningCopy(int argc, char** argv);

// The save named on a command line that still holds Qt's own options: the
// first argument that is neither an option nor an option's value.
std::optional<QString> saveFromRawArguments(const QStringList& arguments);

}  // namespace murkova
