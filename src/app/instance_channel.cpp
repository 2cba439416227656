#include "app/instance_channel.h"

#include "app/application.h"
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
#endif

namespace murkova {

namespace {

const QByteArray kOpen = QByteArrayLiteral("OPEN ");
const QByteArray kRaise = QByteArrayLiteral("RAISE");
#ifdef Q_OS_WIN
// Tells a later start's message apart from any other WM_COPYDATA.
constexpr ULONG_PTR kCopyDataTag = 0x6D75726BU;  // "murk"

LRESULT CALLBACK channelWindowProc(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_COPYDATA) {
        auto* channel = reinterpret_cast<InstanceChannel*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(l);
        if (!channel || !data || data->dwData != kCopyDataTag || !data->lpData ||
            data->cbData > static_cast<DWORD>(kMaxMessageBytes))
            return FALSE;
        const QByteArray line(static_cast<const char*>(data->lpData), static_cast<qsizetype>(data->cbData));
        return channel->deliver(line) ? TRUE : FALSE;
    }
    return ::DefWindowProcW(window, message, w, l);
}
#endif

}  // namespace

InstanceChannel::InstanceChannel(QObject* parent) : QObject(parent) {}

#ifdef Q_OS_WIN
InstanceChannel::~InstanceChannel() {
    if (m_window) ::DestroyWindow(static_cast<HWND>(m_window));
}
#endif

bool InstanceChannel::deliver(const QByteArray& line) {
    const std::optional<Message> message = decode(line);
    if (!message) return false;
    // The window may ask a question before it opens the file; the sender is
    // not kept waiting for the answer.
    QTimer::singleShot(0, this, [this, path = message->path] { Q_EMIT received(path); });
    return true;
}

QByteArray InstanceChannel::encode(const std::optional<QString>& path) {
    if (!path) return kRaise + '\n';
    return kOpen + path->toUtf8() + '\n';
}

std::optional<InstanceChannel::Message> InstanceChannel::decode(const QByteArray& line) {
    if (line.size() > kMaxMessageBytes || !line.endsWith('\n')) return std::nullopt;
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

namespace {

// A window class per user and per logon session: message-only windows are
// found only within the session, and the user's name keeps two users' copies
// apart where they share one.
QString serverName() {
    DWORD session = 0;
    ::ProcessIdToSessionId(::GetCurrentProcessId(), &session);
    const QString user = qEnvironmentVariable("USERNAME", QDir::home().dirName());
    return QStringLiteral("murkova-channel-%1-%2").arg(session).arg(user);
}

}  // namespace

bool InstanceChannel::listen(const QString& /*folder*/) {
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

InstanceChannel::Handed InstanceChannel::handOver(const QString& /*folder*/, const std::optional<QString>& path,
                                                  int noAnswerMs) {
    const int timeoutMs = noAnswerMs;
    const std::wstring name = serverName().toStdWString();
    QByteArray message = encode(path);
    if (message.size() > kMaxMessageBytes) return Handed::NoAnswer;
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
                return taken == TRUE ? Handed::Taken : Handed::NoAnswer;
        }
        if (clock.elapsed() >= timeoutMs) return Handed::NoAnswer;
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

int noAnswerMs() {
    // Room for a running copy whose answer is slow on a loaded machine.
    constexpr int kNoAnswerMs = 15000;
    // Read only so that the tests of a copy that never answers need not
    // wait it out in full.
    bool given = false;
    const int ms = qEnvironmentVariableIntValue("MURKOVA_TEST_NO_ANSWER_MS", &given);
    return given && ms > 0 ? ms : kNoAnswerMs;
}

InstanceChannel::Handed handToRunningCopy(const QString& folder, int argc, char** argv) {
#ifdef Q_OS_WIN
    // The command line as the system holds it, in UTF-16.
    const QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
#else
    // No application object: where the running copy turns out to be gone,
    // this start goes on to make the real one. The command line is in the
    // locale's encoding, as Qt would read it.
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
#endif
    // A file that is not there, or not a save, is the running copy's to say
    // so about, in its window, like any other open.
    const std::optional<QString> path = saveFromRawArguments(arguments);
    const InstanceChannel::Handed handed = InstanceChannel::handOver(folder, path, noAnswerMs());
    // Either way the start ends here but for a copy that is gone; the log
    // says which way, so that an end nobody saw can be traced.
    if (handed == InstanceChannel::Handed::Taken) {
        writeStartLog(text::kAlreadyRunning);
    } else if (handed == InstanceChannel::Handed::NoAnswer) {
        noteEarlyExit(text::kNoAnswer);
    }
    return handed;
}

}  // namespace murkova
