#include "save/file_io.h"

#include "save/reasons.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

namespace murkova {

namespace {

// "「name」" as a message names a file.
std::string quoted(const std::string& path) { return "「" + fileNameOf(path) + "」"; }

}  // namespace

OpenFile::OpenFile(OpenFile&& other) noexcept
    : m_fs(other.m_fs),
      m_fd(std::exchange(other.m_fd, -1)),
      m_path(std::move(other.m_path)),
      m_opened(other.m_opened) {}

OpenFile& OpenFile::operator=(OpenFile&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0) m_fs->close(m_fd);
        m_fs = other.m_fs;
        m_fd = std::exchange(other.m_fd, -1);
        m_path = std::move(other.m_path);
        m_opened = other.m_opened;
    }
    return *this;
}

OpenFile::~OpenFile() {
    if (m_fd >= 0) m_fs->close(m_fd);
}

Status OpenFile::failure(std::string_view what, int err) const {
    std::string reason = quoted(m_path) + std::string(what);
    if (err != 0) reason = withSystemReason(reason, err);
    return Status::failure(std::move(reason), err);
}

Status OpenFile::open(FileSystem& fs, const std::string& path, OpenFile& out, OpenMode mode) {
    OpenFile file;
    file.m_fs = &fs;
    file.m_path = path;
    // A save is never created or truncated here; other readers and writers
    // (the game) may hold it open at the same time.
    const int fd = fs.open(path, mode);
    if (fd < 0) return file.failure(mode == OpenMode::CreateNew ? "を作れません" : "を開けません", errno);
    file.m_fd = fd;
    FileStat st;
    if (!fs.stat(fd, st)) return file.failure("の大きさを調べられません", errno);
    if (st.directory) return file.failure("を開けません", EISDIR);
    if (!st.regular) return file.failure("は普通のファイルではありません（デバイスやパイプなど）", 0);
    if (mode == OpenMode::ReadWriteExisting && !st.writable)
        return file.failure("は読み取り専用のファイルです（書き込みが許可されていません）", 0);
    file.m_opened = st;
    out = std::move(file);
    return Status::success();
}

Status OpenFile::readWhole(std::vector<uint8_t>& out, uint64_t limit) {
    FileStat st;
    if (!m_fs->stat(m_fd, st)) return failure("の大きさを調べられません", errno);
    return readSized(out, limit, st.size);
}

Status OpenFile::readWholeAsOpened(std::vector<uint8_t>& out, uint64_t limit) {
    return readSized(out, limit, m_opened.size);
}

Status OpenFile::readSized(std::vector<uint8_t>& out, uint64_t limit, uint64_t fileSize) {
    if (fileSize > limit) {
        return failure("は大きすぎます（" + byteCount(fileSize) + "）。読み込めるのは " + byteCount(limit) + "までです",
                       0);
    }
    const auto size = static_cast<size_t>(fileSize);
    std::vector<uint8_t> bytes;
    try {
        bytes.resize(size);
    } catch (const std::bad_alloc&) {
        return failure("を読み込むメモリが足りません（" + byteCount(size) + "）", 0);
    }
    size_t done = 0;
    while (done < size) {
        const int64_t got = m_fs->read(m_fd, bytes.data() + done, size - done, done);
        if (got < 0) {
            if (errno == EINTR) continue;
            return failure("の読み込み中にエラーが起きました", errno);
        }
        if (got == 0) {
            return failure(
                "を最後まで読めません（" + byteCount(size) + "のうち " + byteCount(done) + "しか読めません）", 0);
        }
        done += static_cast<size_t>(got);
    }
    out = std::move(bytes);
    return Status::success();
}

Status OpenFile::restoreWhole(const uint8_t* data, size_t size) {
    FileStat st;
    if (!m_fs->stat(m_fd, st)) return failure("の大きさを調べられません", errno);
    if (st.size > size && !m_fs->setLength(m_fd, size))
        return failure("を元の長さ（" + byteCount(size) + "）に戻せません", errno);
    return writeWhole(data, size, /*flush=*/true);
}

Status OpenFile::writeWhole(const uint8_t* data, size_t size, bool flush, bool readBack) {
    size_t done = 0;
    while (done < size) {
        const int64_t put = m_fs->write(m_fd, data + done, size - done, done);
        if (put < 0) {
            if (errno == EINTR) continue;
            return failure("への書き込みが途中で失敗しました（" + byteCount(size) + "のうち" + byteCount(done) +
                               "を書いたところ）",
                           errno);
        }
        if (put == 0) {
            return failure(
                "への書き込みが進みません（" + byteCount(size) + "のうち" + byteCount(done) + "を書いたところ）", 0);
        }
        done += static_cast<size_t>(put);
    }
    if (flush) {
        bool flushed = false;
        do {
            flushed = m_fs->flush(m_fd);
        } while (!flushed && errno == EINTR);
        if (!flushed) return failure("をディスクに書き出せません", errno);
    }
    if (!readBack) return Status::success();
    // Read the written range back and compare it with what was meant.
    uint8_t chunk[16384];
    size_t checked = 0;
    while (checked < size) {
        const size_t want = std::min(sizeof chunk, size - checked);
        const int64_t got = m_fs->read(m_fd, chunk, want, checked);
        if (got < 0) {
            if (errno == EINTR) continue;
            return failure("を書き込んだあとの確認の読み込みでエラーが起きました", errno);
        }
        if (got == 0) {
            return failure(
                "を書き込んだあと、" + byteCount(size) + "のうち" + byteCount(checked) + "しか読み戻せません", 0);
        }
        const auto n = static_cast<size_t>(got);
        if (std::memcmp(chunk, data + checked, n) != 0) {
            size_t at = 0;
            while (chunk[at] == data[checked + at]) ++at;
            return failure("を読み戻すと、書いた内容と " + byteCount(checked + at) + "目から違っています", 0);
        }
        checked += n;
    }
    return Status::success();
}

Status OpenFile::close() {
    if (m_fd < 0) return Status::success();
    const int fd = std::exchange(m_fd, -1);
    // On Linux the descriptor is gone even when close fails; never retry.
    if (!m_fs->close(fd)) return failure("を閉じるときにエラーが起きました", errno);
    return Status::success();
}

Status readWholeFile(FileSystem& fs, const std::string& path, std::vector<uint8_t>& out) {
    OpenFile file;
    if (Status st = OpenFile::open(fs, path, file); !st) return st;
    if (Status st = file.readWholeAsOpened(out); !st) return st;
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

std::string fileNameOf(std::string_view path) {
    for (size_t i = path.size(); i-- > 0;) {
        if (isFolderSeparator(path[i])) return std::string(path.substr(i + 1));
    }
    return std::string(path);
}

}  // namespace murkova
