#include "save/file_io.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

namespace murkova {

OpenFile::OpenFile(OpenFile&& other) noexcept
    : m_fs(other.m_fs), m_fd(std::exchange(other.m_fd, -1)), m_path(std::move(other.m_path)) {}

OpenFile& OpenFile::operator=(OpenFile&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0) m_fs->close(m_fd);
        m_fs = other.m_fs;
        m_fd = std::exchange(other.m_fd, -1);
        m_path = std::move(other.m_path);
    }
    return *this;
}

OpenFile::~OpenFile() {
    if (m_fd >= 0) m_fs->close(m_fd);
}

Status OpenFile::failure(std::string_view what, int err) const {
    std::string reason = std::string(what) + " " + m_path;
    if (err != 0) reason += ": " + std::string(std::strerror(err));
    return Status::failure(std::move(reason));
}

Status OpenFile::open(FileSystem& fs, const std::string& path, OpenFile& out) {
    OpenFile file;
    file.m_fs = &fs;
    file.m_path = path;
    // Read and write, never create or truncate. Other readers and writers
    // (the game) may hold the file open at the same time.
    const int fd = fs.open(path, OpenMode::ReadWriteExisting);
    if (fd < 0) return file.failure("cannot open", errno);
    file.m_fd = fd;
    FileStat st;
    if (!fs.stat(fd, st)) return file.failure("cannot read the size of", errno);
    if (!st.regular) return file.failure("not a regular file:", 0);
    if (!st.writable)
        return Status::failure("cannot open " + path + " for writing: the file is read-only (no write permission)");
    out = std::move(file);
    return Status::success();
}

Status OpenFile::readWhole(std::vector<uint8_t>& out) {
    FileStat st;
    if (!m_fs->stat(m_fd, st)) return failure("cannot read the size of", errno);
    if (st.size > std::numeric_limits<uint32_t>::max())
        return Status::failure("cannot read " + m_path + ": the file is larger than 4 GiB");
    const auto size = static_cast<size_t>(st.size);
    std::vector<uint8_t> bytes;
    try {
        bytes.resize(size);
    } catch (const std::bad_alloc&) {
        return Status::failure("cannot read " + m_path + ": not enough memory for " + std::to_string(size) + " bytes");
    }
    size_t done = 0;
    while (done < size) {
        const int64_t got = m_fs->read(m_fd, bytes.data() + done, size - done, done);
        if (got < 0) {
            if (errno == EINTR) continue;
            return failure("error while reading", errno);
        }
        if (got == 0) {
            return Status::failure("cannot read " + m_path + ": only " + std::to_string(done) + " of " +
                                   std::to_string(size) + " bytes could be read");
        }
        done += static_cast<size_t>(got);
    }
    out = std::move(bytes);
    return Status::success();
}

Status OpenFile::writeWhole(const uint8_t* data, size_t size, bool flush) {
    size_t done = 0;
    while (done < size) {
        const int64_t put = m_fs->write(m_fd, data + done, size - done, done);
        if (put < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            return Status::failure("error while writing " + m_path + " after " + std::to_string(done) + " of " +
                                   std::to_string(size) + " bytes: " + std::strerror(err));
        }
        if (put == 0) {
            return Status::failure("cannot write " + m_path + ": the system wrote nothing after " +
                                   std::to_string(done) + " of " + std::to_string(size) + " bytes");
        }
        done += static_cast<size_t>(put);
    }
    if (flush) {
        bool flushed = false;
        do {
            flushed = m_fs->flush(m_fd);
        } while (!flushed && errno == EINTR);
        if (!flushed) return failure("cannot write through to the disk", errno);
    }
    // Read the written range back and compare it with what was meant.
    uint8_t chunk[16384];
    size_t checked = 0;
    while (checked < size) {
        const size_t want = std::min(sizeof chunk, size - checked);
        const int64_t got = m_fs->read(m_fd, chunk, want, checked);
        if (got < 0) {
            if (errno == EINTR) continue;
            return failure("error while reading back", errno);
        }
        if (got == 0) {
            return Status::failure("the file " + m_path + " holds only " + std::to_string(checked) + " of the " +
                                   std::to_string(size) + " bytes written");
        }
        const auto n = static_cast<size_t>(got);
        if (std::memcmp(chunk, data + checked, n) != 0) {
            size_t at = 0;
            while (chunk[at] == data[checked + at]) ++at;
            return Status::failure("the file " + m_path + " differs from what was written at byte " +
                                   std::to_string(checked + at));
        }
        checked += n;
    }
    return Status::success();
}

Status OpenFile::close() {
    if (m_fd < 0) return Status::success();
    const int fd = std::exchange(m_fd, -1);
    // On Linux the descriptor is gone even when close fails; never retry.
    if (!m_fs->close(fd)) return failure("error while closing", errno);
    return Status::success();
}

Status readWholeFile(FileSystem& fs, const std::string& path, std::vector<uint8_t>& out) {
    OpenFile file;
    if (Status st = OpenFile::open(fs, path, file); !st) return st;
    if (Status st = file.readWhole(out); !st) return st;
    return file.close();
}

bool isFolderSeparator(char c) {
#ifdef _WIN32
    return c == '\\' || c == '/';
#else
    return c == '/';
#endif
}

bool splitPath(std::string_view path, std::string& folder, std::string& name) {
    // 1-based positions L-1 .. 1 are 0-based indices L-2 .. 0.
    for (size_t i = path.size() >= 2 ? path.size() - 1 : 0; i-- > 0;) {
        if (isFolderSeparator(path[i])) {
            folder.assign(path.substr(0, i + 1));
            name.assign(path.substr(i + 1));
            return true;
        }
    }
    return false;
}

}  // namespace murkova
