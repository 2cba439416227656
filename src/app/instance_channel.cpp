#include "app/instance_channel.h"

#include "app/application.h"
#include "app/single_instance.h"
#include "app/start_log.h"
#include "app/texts.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QStringDecoder>
#include <QThread>
#include <QTimer>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <QLocalServer>
#include <QLocalSocket>

#include <sys/socket.h>
#include <unistd.h>
#endif

namespace murkova {

namespace {

const QByteArray kOpen = QByteArrayLiteral("OPEN ");
const QByteArray kRaise = QByteArrayLiteral("RAISE");
const QByteArray kTaken = QByteArrayLiteral("TAKEN\n");
// A message whose line has not ended by then was never going to.
constexpr int kReadTimeoutMs = 10000;

#ifdef Q_OS_WIN
// Tells a later start's message apart from any other WM_COPYDATA.
constexpr ULONG_PTR kCopyDataTag = 0x6D75726BU;  // "murk"

LRESULT CALLBACK channelWindowProc(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_COPYDATA) {
        auto* channel = reinterpret_cast<InstanceChannel*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(l);
        if (!channel || !data || data->dwData != kCopyDataTag || !data->lpData ||
            data->cbData > static_cast<DWORD>(kOpen.size() + kMaxHandedPathBytes + 1))
            return FALSE;
        const QByteArray line(static_cast<const char*>(data->lpData), static_cast<qsizetype>(data->cbData));
        return channel->deliver(line) ? TRUE : FALSE;
    }
    return ::DefWindowProcW(window, message, w, l);
}
#else
// Only the user's own processes may talk to the running copy. The private
// folder already keeps others out; the peer's id is checked all the same, so
// that a folder made reachable by mistake opens nothing.
bool peerIsUser(QLocalSocket* socket) {
    struct ucred cred {};
    socklen_t size = sizeof cred;
    const auto fd = static_cast<int>(socket->socketDescriptor());
    return fd >= 0 && ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) == 0 && cred.uid == ::getuid();
}
#endif

}  // namespace

InstanceChannel::InstanceChannel(QObject* parent) : QObject(parent) {}

#ifdef Q_OS_WIN
InstanceChannel::~InstanceChannel() {
    if (m_window) ::DestroyWindow(static_cast<HWND>(m_window));
}
#else
InstanceChannel::~InstanceChannel() = default;
#endif

bool InstanceChannel::deliver(const QByteArray& line) {
    const std::optional<Message> message = decode(line);
    if (!message) return false;
    // The window may ask a question before it opens the file; the sender is
    // not kept waiting for the answer.
    QTimer::singleShot(0, this, [this, path = message->path] { Q_EMIT received(path); });
    return true;
}

QString InstanceChannel::serverName() {
#ifdef Q_OS_WIN
    // A window class per user and per logon session: message-only windows
    // are found only within the session, and the user's name keeps two
    // users' copies apart where they share one.
    DWORD session = 0;
    ::ProcessIdToSessionId(::GetCurrentProcessId(), &session);
    const QString user = qEnvironmentVariable("USERNAME", QDir::home().dirName());
    return QStringLiteral("murkova-channel-%1-%2").arg(session).arg(user);
#else
    const QString folder = SingleInstance::privateFolder();
    return folder.isEmpty() ? QString() : QDir(folder).filePath(QStringLiteral("channel"));
#endif
}

QByteArray InstanceChannel::encode(const std::optional<QString>& path) {
    if (!path) return kRaise + '\n';
    return kOpen + path->toUtf8() + '\n';
}

std::optional<InstanceChannel::Message> InstanceChannel::decode(const QByteArray& line) {
    if (line.size() > kOpen.size() + kMaxHandedPathBytes + 1 || !line.endsWith('\n')) return std::nullopt;
    const QByteArray body = line.left(line.size() - 1);
    if (body.contains('\n') || body.contains('\0')) return std::nullopt;
    if (body == kRaise) return Message{};
    if (!body.startsWith(kOpen)) return std::nullopt;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString path = utf8(body.mid(kOpen.size()));
    if (utf8.hasError() || path.isEmpty() || !QDir::isAbsolutePath(path)) return std::nullopt;
    return Message{path};
}

#ifdef Q_OS_WIN

bool InstanceChannel::listen() {
    const std::wstring name = serverName().toStdWString();
    WNDCLASSEXW cls{};
    cls.cbSize = sizeof cls;
    cls.lpfnWndProc = channelWindowProc;
    cls.hInstance = ::GetModuleHandleW(nullptr);
    cls.lpszClassName = name.c_str();
    if (!::RegisterClassExW(&cls) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
    HWND window = ::CreateWindowExW(0, name.c_str(), L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, cls.hInstance, nullptr);
    if (!window) return false;
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    m_window = window;
    return true;
}

bool InstanceChannel::handOver(const std::optional<QString>& path, int timeoutMs) {
    const std::wstring name = serverName().toStdWString();
    QByteArray message = encode(path);
    if (message.size() > kOpen.size() + kMaxHandedPathBytes + 1) return false;
    QElapsedTimer clock;
    clock.start();
    // The running copy takes the guard before its window stands and starts
    // to listen: a start in between retries until the time is up.
    while (true) {
        if (HWND window = ::FindWindowExW(HWND_MESSAGE, nullptr, name.c_str(), nullptr)) {
            // Lets the running copy bring its window to the front.
            DWORD pid = 0;
            ::GetWindowThreadProcessId(window, &pid);
            ::AllowSetForegroundWindow(pid);
            COPYDATASTRUCT data{kCopyDataTag, static_cast<DWORD>(message.size()), message.data()};
            DWORD_PTR taken = FALSE;
            const auto left = static_cast<UINT>(std::max<qint64>(1, timeoutMs - clock.elapsed()));
            if (::SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG, left,
                                      &taken))
                return taken == TRUE;
        }
        if (clock.elapsed() >= timeoutMs) return false;
        QThread::msleep(50);
    }
}

#else

bool InstanceChannel::listen() {
    const QString name = serverName();
    if (name.isEmpty()) return false;
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // A socket left by a copy that was killed: this copy holds the guard, so
    // nobody else is listening there.
    QLocalServer::removeServer(name);
    if (!m_server->listen(name)) {
        delete m_server;
        m_server = nullptr;
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &InstanceChannel::accept);
    return true;
}

void InstanceChannel::accept() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsUser(socket)) {
            socket->abort();
            continue;
        }
        // A peer that says nothing is let go.
        QTimer::singleShot(kReadTimeoutMs, socket, [socket] { socket->abort(); });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        if (socket->bytesAvailable() > 0) readFrom(socket);
    }
}

void InstanceChannel::readFrom(QLocalSocket* socket) {
    const qsizetype limit = kOpen.size() + kMaxHandedPathBytes + 1;
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > limit) socket->abort();
        return;
    }
    const QByteArray line = socket->readLine(limit + 1);
    // Exactly one message per connection: whatever follows it is not read.
    disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
    if (!deliver(line)) {
        socket->abort();
        return;
    }
    socket->write(kTaken);
    socket->flush();
    socket->disconnectFromServer();
}

bool InstanceChannel::handOver(const std::optional<QString>& path, int timeoutMs) {
    const QString name = serverName();
    if (name.isEmpty()) return false;
    const QByteArray message = encode(path);
    if (message.size() > kOpen.size() + kMaxHandedPathBytes + 1) return false;
    QElapsedTimer clock;
    clock.start();
    const auto left = [&] { return std::max<qint64>(1, timeoutMs - clock.elapsed()); };
    // The running copy takes the guard before its window stands and starts
    // to listen: a start in between retries until the time is up.
    while (true) {
        QLocalSocket socket;
        socket.connectToServer(name);
        if (socket.waitForConnected(static_cast<int>(left()))) {
            socket.write(message);
            if (!socket.waitForBytesWritten(static_cast<int>(left()))) return false;
            QByteArray answer;
            while (!answer.endsWith('\n') && socket.waitForReadyRead(static_cast<int>(left())))
                answer += socket.readAll();
            if (answer.isEmpty()) answer = socket.readAll();
            return answer == kTaken;
        }
        if (clock.elapsed() >= timeoutMs) return false;
        QThread::msleep(50);
    }
}

#endif

std::optional<QString> saveFromRawArguments(const QStringList& arguments) {
    // Qt's options that take a value, which QApplication would have taken
    // out of the command line before the program looks at it.
    static const QStringList withValue = {
        QStringLiteral("platform"),        QStringLiteral("platformpluginpath"),
        QStringLiteral("platformtheme"),   QStringLiteral("plugin"),
        QStringLiteral("qwindowgeometry"), QStringLiteral("geometry"),
        QStringLiteral("qwindowicon"),     QStringLiteral("qwindowtitle"),
        QStringLiteral("title"),           QStringLiteral("display"),
        QStringLiteral("style"),           QStringLiteral("stylesheet"),
        QStringLiteral("session"),         QStringLiteral("name"),
    };
    QStringList rest{arguments.value(0)};
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        QString option = arguments.at(i);
        if (option.startsWith(QLatin1String("--"))) option.remove(0, 1);
        if (option.startsWith(QLatin1Char('-')) && withValue.contains(option.mid(1))) {
            ++i;
            continue;
        }
        rest.append(arguments.at(i));
    }
    return saveFromArguments(rest);
}

int handToRunningCopy(int argc, char** argv) {
    const QCoreApplication app(argc, argv);
    // A file that is not there, or not a save, is the running copy's to say
    // so about, in its window, like any other open.
    const std::optional<QString> path = saveFromRawArguments(QCoreApplication::arguments());
    // Room for a running copy that is still starting on a loaded machine.
    constexpr int kWaitMs = 15000;
    // Either way the start ends here; the log says which way, so that an
    // end nobody saw can be traced.
    if (InstanceChannel::handOver(path, kWaitMs)) {
        writeStartLog(text::kAlreadyRunning);
    } else {
        noteEarlyExit(text::kNoAnswer);
    }
    return 0;
}

}  // namespace murkova
