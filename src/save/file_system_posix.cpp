// The file calls of POSIX systems.
#include "save/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <limits>
#include <mutex>

namespace murkova {

namespace {

bool offsetFits(uint64_t offset, size_t count) {
    constexpr auto kMax = static_cast<uint64_t>(std::numeric_limits<off_t>::max());
    return offset <= kMax && count <= kMax - offset;
}

}  // namespace

int FileSystem::open(const std::string& path, OpenMode mode) {
    // O_NONBLOCK: a FIFO picked by mistake must not hang the window; regular
    // files ignore it.
    int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    switch (mode) {
    case OpenMode::ReadWriteExisting:
        flags |= O_RDWR;
        break;
    case OpenMode::CreateNew:
        flags |= O_RDWR | O_CREAT | O_EXCL;
        break;
    case OpenMode::ReadExisting:
        flags |= O_RDONLY;
        break;
    }
    return ::open(path.c_str(), flags, 0600);
}

bool FileSystem::stat(int handle, FileStat& out) {
    struct stat st {};
    if (::fstat(handle, &st) != 0) return false;
    out.size = st.st_size < 0 ? 0 : static_cast<uint64_t>(st.st_size);
    out.regular = S_ISREG(st.st_mode);
    out.directory = S_ISDIR(st.st_mode);
    out.writable = (st.st_mode & 0222) != 0;
    out.volume = static_cast<uint64_t>(st.st_dev);
    out.index = static_cast<uint64_t>(st.st_ino);
    return true;
}

int64_t FileSystem::read(int handle, void* buf, size_t count, uint64_t offset) {
    if (!offsetFits(offset, count)) {
        errno = EOVERFLOW;
        return -1;
    }
    return ::pread(handle, buf, count, static_cast<off_t>(offset));
}

int64_t FileSystem::write(int handle, const void* buf, size_t count, uint64_t offset) {
    if (!offsetFits(offset, count)) {
        errno = EFBIG;
        return -1;
    }
    return ::pwrite(handle, buf, count, static_cast<off_t>(offset));
}

bool FileSystem::setLength(int handle, uint64_t length) {
    if (!offsetFits(length, 0)) {
        errno = EFBIG;
        return false;
    }
    return ::ftruncate(handle, static_cast<off_t>(length)) == 0;
}

// The data and the size, not the times: an in-place save then needs no journal
// commit for its metadata.
bool FileSystem::flush(int handle) { return ::fdatasync(handle) == 0; }

bool FileSystem::close(int handle) { return ::close(handle) == 0; }

bool FileSystem::remove(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool FileSystem::createFolders(const std::string& path) {
    // Mostly the folder is there already: one call says so.
    struct stat whole {};
    if (::stat(path.c_str(), &whole) == 0 && S_ISDIR(whole.st_mode)) return true;
    // Each prefix that ends before a separator, then the whole path.
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/') continue;
        const std::string prefix = path.substr(0, i);
        if (::mkdir(prefix.c_str(), 0700) == 0) continue;
        const int err = errno;
        struct stat st {};
        if (::stat(prefix.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
        errno = err == EEXIST ? ENOTDIR : err;
        return false;
    }
    return true;
}

bool FileSystem::listFolder(const std::string& path, std::vector<std::string>& names) {
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) return false;
    names.clear();
    int err = 0;
    for (;;) {
        errno = 0;
        const dirent* e = ::readdir(dir);
        if (e == nullptr) {
            err = errno;
            break;
        }
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    errno = err;
    return err == 0;
}

bool FileSystem::flushFolder(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    const int err = errno;
    ::close(fd);
    errno = err;
    return ok;
}

bool FileSystem::rename(const std::string& from, const std::string& to) {
#if defined(__linux__) && defined(RENAME_NOREPLACE)
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
#endif
    // Where the system has no rename that refuses to replace: look first.
    // Only this program names backups, one instance at a time.
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from.c_str(), to.c_str()) == 0;
}

bool FileSystem::freeSpace(const std::string& path, uint64_t& bytes) {
    struct statvfs st {};
    if (::statvfs(path.c_str(), &st) != 0) return false;
    const uint64_t unit = st.f_frsize != 0 ? st.f_frsize : st.f_bsize;
    const uint64_t blocks = st.f_bavail;
    bytes = blocks > std::numeric_limits<uint64_t>::max() / (unit == 0 ? 1 : unit)
                ? std::numeric_limits<uint64_t>::max()
                : blocks * unit;
    return true;
}

bool FileSystem::sameFile(const FileStat& open, const std::string& path, bool& same) {
    struct stat named {};
    if (::stat(path.c_str(), &named) != 0) return false;
    same = open.volume == static_cast<uint64_t>(named.st_dev) && open.index == static_cast<uint64_t>(named.st_ino);
    return true;
}

bool FileSystem::statPath(const std::string& path, FileStat& out) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return false;
    out = FileStat{};
    out.size = st.st_size < 0 ? 0 : static_cast<uint64_t>(st.st_size);
    out.regular = S_ISREG(st.st_mode);
    out.directory = S_ISDIR(st.st_mode);
    out.writable = (st.st_mode & 0222) != 0;
    return true;
}

#ifdef F_SETLEASE
namespace {

// The kernel tells a lease's holder with SIGIO that another program wants the
// file; its default action ends the process. The holder lets go within
// milliseconds anyway, so the signal itself is not needed.
void ignoreLeaseBreakSignal() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction current {};
        if (::sigaction(SIGIO, nullptr, &current) != 0) return;
        if ((current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_DFL) {
            struct sigaction ignore {};
            ignore.sa_handler = SIG_IGN;
            sigemptyset(&ignore.sa_mask);
            ::sigaction(SIGIO, &ignore, nullptr);
        }
    });
}

}  // namespace
#endif

bool FileSystem::holdOthersOff(int handle) {
#ifdef F_SETLEASE
    ignoreLeaseBreakSignal();
    // Refused with EAGAIN while any other descriptor has the file open (some
    // kernels say EBUSY): the caller waits for the game to close it.
    if (::fcntl(handle, F_SETLEASE, F_WRLCK) == 0) return true;
    if (errno == EBUSY) errno = EAGAIN;
    return false;
#else
    (void)handle;
    errno = ENOTSUP;
    return false;
#endif
}

void FileSystem::letOthersIn(int handle) {
#ifdef F_SETLEASE
    const int err = errno;
    ::fcntl(handle, F_SETLEASE, F_UNLCK);
    errno = err;
#else
    (void)handle;
#endif
}

int64_t FileSystem::nowUtc() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

FileSystem& FileSystem::system() {
    static FileSystem fs;
    return fs;
}

}  // namespace murkova
