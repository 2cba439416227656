// The file layer: open an existing file for reading and writing (never create
// one), read it whole, write an image over it from offset 0 without shortening
// it, flush it to the disk and read the written range back. Every failure is a
// Status with the reason; nothing is ignored.
//
// The system calls go through FileSystem so that tests can make a write fail
// part-way, a flush fail or a read-back differ; the logic above them (loops,
// partial writes, EINTR, checks) is the same code in tests and in use.
#pragma once

#include "save/file_system.h"
#include "save/save_image.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace murkova {

// The game's saves are a few KiB: anything larger than this is refused by
// its size before a byte of it is read.
inline constexpr uint64_t kMaxFileSize = 16ULL * 1024 * 1024;

// One open file, closed when it goes out of scope (or by close(), which
// reports an error of the close itself).
class OpenFile {
public:
    OpenFile() = default;
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    OpenFile(OpenFile&& other) noexcept;
    OpenFile& operator=(OpenFile&& other) noexcept;
    ~OpenFile();

    // Opens an existing regular file for reading and writing; nothing is
    // created. A file without any write permission bit is refused as
    // read-only, even where the process could write it (root), as the
    // read-only attribute refuses it on Windows. Backups and the journal
    // use the other modes.
    static Status open(FileSystem& fs, const std::string& path, OpenFile& out,
                       OpenMode mode = OpenMode::ReadWriteExisting);

    bool isOpen() const { return m_fd >= 0; }

    // Reads the whole file from offset 0; a short or failed read is an error,
    // and so is a file larger than kMaxFileSize, refused before reading.
    Status readWhole(std::vector<uint8_t>& out, uint64_t limit = kMaxFileSize);
    // The same, right after open() with nothing between: the length that
    // open() looked at serves, unasked again. Never after a wait (a hold,
    // a question to the player): the file may have grown meanwhile.
    Status readWholeAsOpened(std::vector<uint8_t>& out, uint64_t limit = kMaxFileSize);

    // Writes `size` bytes from offset 0 (a longer file keeps its tail), then,
    // if `flush`, writes the file through to the disk; then, if `readBack`,
    // reads the written range back and compares it.
    Status writeWhole(const uint8_t* data, size_t size, bool flush, bool readBack = true);

    // Puts the file's former content back: its length first, where a failed
    // write grew it, then the bytes as writeWhole() writes them (flushed and
    // compared), so that the file ends equal to `data`.
    Status restoreWhole(const uint8_t* data, size_t size);

    const std::string& path() const { return m_path; }
    // The file system's handle, for the calls OpenFile does not wrap.
    int handle() const { return m_fd; }
    // What the handle's stat() said when it was opened: which file it is,
    // for FileSystem::sameFile().
    const FileStat& opened() const { return m_opened; }

    Status close();

private:
    Status failure(std::string_view what, int err) const;

    Status readSized(std::vector<uint8_t>& out, uint64_t limit, uint64_t fileSize);

    FileSystem* m_fs = nullptr;
    int m_fd = -1;
    std::string m_path;
    FileStat m_opened;
};

// Open, read whole, close: the load of a save or system save file.
Status readWholeFile(FileSystem& fs, const std::string& path, std::vector<uint8_t>& out);

// The folder rule: look for a separator at byte positions
// L-1 down to 1 (1-based; the last byte is never looked at). At the first one
// found, folder becomes the bytes up to and including it and name the rest;
// with none, both keep their values. Returns whether a separator was found.
bool isFolderSeparator(char c);
bool splitPath(std::string_view path, std::string& folder, std::string& name);

// The file's name as a player reads it in a message: the part after the last
// separator, or the whole path where there is none.
std::string fileNameOf(std::string_view path);

}  // namespace murkova
