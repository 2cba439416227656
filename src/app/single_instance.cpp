#include "app/single_instance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace murkova {

namespace {

[[maybe_unused]] QByteArray pidLine() { return QByteArray::number(QCoreApplication::applicationPid()) + '\n'; }

}  // namespace

#ifdef Q_OS_WIN

// The guard is the named mutex itself; there is no file. Its name lives in the
// session's own namespace, so each user signed in has a guard of their own.
QString SingleInstance::lockPath() { return QStringLiteral("AppMutex"); }

bool SingleInstance::acquire() {
    // Another copy holds the mutex while it runs: end before anything is set up.
    if (HANDLE other = ::OpenMutexW(MUTEX_ALL_ACCESS, FALSE, L"AppMutex")) {
        ::CloseHandle(other);
        return false;
    }
    // Two copies started at the same moment can both find no mutex above; the
    // one whose create finds it made by the other is the second.
    HANDLE h = ::CreateMutexW(nullptr, FALSE, L"AppMutex");
    if (h == nullptr) return true;  // no guard: this copy runs unguarded
    if (::GetLastError() == ERROR_ALREADY_EXISTS) {
        ::CloseHandle(h);
        return false;
    }
    m_native = reinterpret_cast<std::intptr_t>(h);
    return true;
}

SingleInstance::~SingleInstance() {
    // The mutex lives while a handle to it is open; the system closes the
    // handle however the process ends.
    if (m_native != -1) ::CloseHandle(reinterpret_cast<HANDLE>(m_native));
}

#else

QString SingleInstance::privateFolder() {
    // Named after the user's id alone: a start without XDG_RUNTIME_DIR (a
    // "su -" shell) finds the same guard as one with it, and Qt is never
    // asked for a runtime folder it would warn about on the terminal.
    QString folder = QDir(QDir::tempPath()).filePath(QStringLiteral("murkova-%1").arg(::getuid()));
    const QByteArray native = QFile::encodeName(folder);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) return {};
    // In the shared temporary folder a name can be taken by anyone first:
    // the folder counts only if it is a real folder of ours that nobody
    // else can enter.
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return {};
    if ((st.st_mode & 077) != 0 && ::chmod(native.constData(), 0700) != 0) return {};
    return folder;
}

QString SingleInstance::lockPath() {
    const QString folder = privateFolder();
    return folder.isEmpty() ? QString() : QDir(folder).filePath(QStringLiteral("AppMutex.lock"));
}

bool SingleInstance::acquire() {
    const QString lockFile = lockPath();
    if (lockFile.isEmpty()) return true;
    const QByteArray path = QFile::encodeName(lockFile);
    // Never through a link, never a file someone else made: in a shared
    // folder either could be a trap.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return true;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()) {
        ::close(fd);
        return true;
    }
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (::fcntl(fd, F_SETLK, &lock) != 0) {
        const int error = errno;
        ::close(fd);
        return error != EACCES && error != EAGAIN;
    }
    // Only the holder writes, so a reader sees no half-written id for long.
    const QByteArray pid = pidLine();
    if (::ftruncate(fd, 0) == 0) {
        // The id is a courtesy; the lock is what counts.
        [[maybe_unused]] const ssize_t n = ::write(fd, pid.constData(), static_cast<size_t>(pid.size()));
    }
    m_native = fd;
    return true;
}

SingleInstance::~SingleInstance() {
    // Closing the file drops the lock; the file stays for the next start.
    if (m_native != -1) ::close(static_cast<int>(m_native));
}

#endif

namespace {

QtMessageHandler passOn = nullptr;

void withoutRuntimeFolderWarning(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtWarningMsg && message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set"))) return;
    passOn(type, context, message);
}

}  // namespace

void quietRuntimeFolderWarning() {
    // Qt looks for a runtime folder while it starts, and where the session
    // names none (a "su -" shell, a service) it says so in English on the
    // terminal. The program itself needs none: its guard and channel live
    // in the user's private folder.
    if (!passOn) passOn = qInstallMessageHandler(withoutRuntimeFolderWarning);
}

}  // namespace murkova
