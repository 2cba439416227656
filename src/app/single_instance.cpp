#include "app/single_instance.h"

#include "app/data_folder.h"
#include "app/start_log.h"
#include "app/texts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#endif

namespace murkova {

namespace {

[[maybe_unused]] QByteArray pidLine() { return QByteArray::number(QCoreApplication::applicationPid()) + '\n'; }

}  // namespace

#ifdef Q_OS_WIN

// The guard is the named mutex itself; there is no file. Its name lives in the
// session's own namespace, so each user signed in has a guard of their own.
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

void SingleInstance::noteNoChannel() {}

SingleInstance::~SingleInstance() {
    // The mutex lives while a handle to it is open; the system closes the
    // handle however the process ends.
    if (m_native != -1) ::CloseHandle(reinterpret_cast<HANDLE>(m_native));
}

#else

namespace {

// A copy that runs without the guard says so where it can be found: a
// second window on one save must never come about silently.
void sayUnguarded(const QString& reason) {
    const QByteArray line = reason.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
    std::fflush(stderr);
    writeStartLog(reason);
}

bool isPrivateFolder(const QByteArray& native) {
    struct stat st {};
    return ::lstat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           (st.st_mode & 077) == 0;
}

}  // namespace

QString SingleInstance::temporaryPlace() {
    return QDir(QDir::tempPath()).filePath(QStringLiteral("murkova-%1").arg(::getuid()));
}

QString SingleInstance::fallbackPlace() {
    const QString data = userDataFolder();
    return data.isEmpty() ? data : QDir(data).filePath(QStringLiteral("instance"));
}

bool SingleInstance::makePrivate(const QString& folder) {
    if (folder.isEmpty()) return false;
    const QByteArray native = QFile::encodeName(folder);
    if (::mkdir(native.constData(), 0700) != 0 && errno == ENOENT) {
        // The data folder itself may not be there yet.
        if (!QDir().mkpath(QFileInfo(folder).path())) return false;
        ::mkdir(native.constData(), 0700);
    }
    // A name in a shared folder can be taken by anyone first: a link, a
    // folder of someone else's or one others may enter is refused as it is,
    // never repaired, since whatever was put inside meanwhile stays.
    return isPrivateFolder(native);
}

QString SingleInstance::lockFileIn(const QString& folder) {
    return QDir(folder).filePath(QStringLiteral("AppMutex.lock"));
}

namespace {

// The guard's holder as the system names it: nullopt while nobody holds it,
// 0 where the system cannot say (a holder in another process namespace).
std::optional<pid_t> holderOf(const QString& folder) {
    if (folder.isEmpty() || !isPrivateFolder(QFile::encodeName(folder))) return std::nullopt;
    const int fd =
        ::open(QFile::encodeName(SingleInstance::lockFileIn(folder)).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return std::nullopt;
    struct flock query {};
    query.l_type = F_WRLCK;
    query.l_whence = SEEK_SET;
    const bool held = ::fcntl(fd, F_GETLK, &query) == 0 && query.l_type != F_UNLCK;
    ::close(fd);
    if (!held) return std::nullopt;
    return std::max<pid_t>(query.l_pid, 0);
}

}  // namespace

bool SingleInstance::isHeld(const QString& folder) { return holderOf(folder).has_value(); }

bool SingleInstance::acquire() {
    const QString temporary = temporaryPlace();
    const QString fallback = fallbackPlace();
    QString folder;
    if (makePrivate(temporary)) {
        // A copy that started while the temporary place was not private
        // runs on in the other place, and is the running copy all the same.
        if (isHeld(fallback)) {
            m_folder = fallback;
            return false;
        }
        folder = temporary;
    } else if (makePrivate(fallback)) {
        folder = fallback;
    } else {
        sayUnguarded(text::kNoGuardFolder.arg(QDir::toNativeSeparators(temporary)));
        return true;
    }
    const QByteArray path = QFile::encodeName(lockFileIn(folder));
    // Never through a link, never a file someone else made.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()) {
        if (fd >= 0) ::close(fd);
        sayUnguarded(text::kNoGuardFile.arg(QDir::toNativeSeparators(lockFileIn(folder))));
        return true;
    }
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (::fcntl(fd, F_SETLK, &lock) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EACCES || error == EAGAIN) {
            m_folder = folder;
            return false;
        }
        sayUnguarded(text::kNoGuardFile.arg(QDir::toNativeSeparators(lockFileIn(folder))));
        return true;
    }
    // Only the holder writes, so a reader sees no half-written id for long.
    const QByteArray pid = pidLine();
    if (::ftruncate(fd, 0) == 0) {
        // The id is a courtesy; the lock is what counts.
        [[maybe_unused]] const ssize_t n = ::write(fd, pid.constData(), static_cast<size_t>(pid.size()));
    }
    m_native = fd;
    m_folder = folder;
    if (folder != temporary) {
        writeStartLog(text::kGuardMoved.arg(QDir::toNativeSeparators(temporary), QDir::toNativeSeparators(folder)));
    }
    return true;
}

namespace {
const QByteArray kNoChannelLine = QByteArrayLiteral("no channel\n");
}  // namespace

void SingleInstance::noteNoChannel() {
    if (m_native == -1) return;
    const QByteArray note = pidLine() + kNoChannelLine;
    [[maybe_unused]] const ssize_t n =
        ::pwrite(static_cast<int>(m_native), note.constData(), static_cast<size_t>(note.size()), 0);
}

bool SingleInstance::holderHasNoChannel(const QString& folder) {
    QFile lock(lockFileIn(folder));
    if (!lock.open(QIODevice::ReadOnly)) return false;
    const QByteArray note = lock.read(256);
    if (!note.contains('\n' + kNoChannelLine)) return false;
    // A copy that has just taken the guard has not yet put its id over what
    // the copy before it left: the note is the holder's only under its id.
    const std::optional<pid_t> holder = holderOf(folder);
    return holder && (*holder == 0 || note.startsWith(QByteArray::number(*holder) + '\n'));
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
