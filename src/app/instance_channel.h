// The running copy's ear for later starts: a later start hands it the save it
// was given (or only asks it to come forward) and ends. A local socket in the
// user's private folder on Linux; on Windows a message-only window named
// after the logon session and the user, which takes the message as
// WM_COPYDATA. Neither needs Qt's network module.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

class QSocketNotifier;

namespace murkova {

// A path longer than this is no path a later start sends: the message is
// dropped.
inline constexpr qsizetype kMaxHandedPathBytes = 8192;
// The longest message: "OPEN ", the path and the end of the line.
inline constexpr qsizetype kMaxMessageBytes = 5 + kMaxHandedPathBytes + 1;

class InstanceChannel : public QObject {
    Q_OBJECT
public:
    explicit InstanceChannel(QObject* parent = nullptr);
    ~InstanceChannel() override;

    // In the running copy, which holds the guard: starts listening in
    // `folder`, the guard's folder (unused on Windows). False where the
    // channel cannot be opened; the copy then runs without it, and the start
    // log says why.
    bool listen(const QString& folder);

    enum class Handed {
        Taken,       // the running copy took the message
        NoAnswer,    // it is up but did not take it in time
        HolderGone,  // nobody holds the guard any more: this start may run
    };
    // In a later start: hands `path` (an absolute path, or nothing to only
    // bring the running window forward) to the running copy in `folder`.
    // While the copy holding the guard lives but does not listen yet (it is
    // still starting), this waits for it; once the message is sent, it waits
    // `noAnswerMs` at most for the answer. On Windows, where a holder cannot
    // be watched, `noAnswerMs` bounds the whole wait.
    static Handed handOver(const QString& folder, const std::optional<QString>& path, int noAnswerMs);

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
    void acceptPeers();

    int m_fd = -1;
    QString m_socketPath;
    QSocketNotifier* m_notifier = nullptr;
#endif
};

// A later start: hands the save named on its command line (or nothing) to
// the running copy whose guard is in `folder`; where no copy answers it says
// so on the terminal, in Japanese. HolderGone leaves the start to run in the
// place of a copy that is gone. Needs no screen, and on Linux makes no
// application object, so that the program may still start after it.
InstanceChannel::Handed handToRunningCopy(const QString& folder, int argc, char** argv);

// How long a later start waits for the running copy's answer once its
// message is sent. Tests shorten it through MURKOVA_TEST_NO_ANSWER_MS.
int noAnswerMs();

// The save named on a command line that still holds Qt's own options: the
// first argument that is neither an option nor an option's value.
std::optional<QString> saveFromRawArguments(const QStringList& arguments);

}  // namespace murkova
