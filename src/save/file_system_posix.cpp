// The file calls of POSIX systems.
#include "save/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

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

FileSystem& FileSystem::system() {
    static FileSystem fs;
    return fs;
}

}  // namespace murkova
