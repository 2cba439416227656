// The one place the core meets the operating system's files. Everything above
// it (loops, checks, reasons, backups, the journal) is the same code on
// every platform and in tests; tests derive from FileSystem to make a write
// fail part-way, a flush fail or a read-back differ.
//
// Paths are UTF-8. Handles are small ints, -1 for none. A failed call returns
// -1 (or false) and leaves the reason as a POSIX errno value in `errno` on
// every platform (ENOENT, EACCES, EROFS, ENOSPC, EISDIR, ENAMETOOLONG, EIO,
// EEXIST, ...), so that one table of reasons serves all of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace murkova {

struct FileStat {
    uint64_t size = 0;
    bool regular = false;
    bool directory = false;
    bool writable = false;  // some write permission bit; no read-only attribute
    // Which file it is: the device and the inode, or on Windows the
    // volume's serial number and the file's index (a handle's stat only).
    uint64_t volume = 0;
    uint64_t index = 0;
};

enum class OpenMode {
    ReadWriteExisting,  // never created or shortened; others may read and write it meanwhile
    CreateNew,          // a new file, created exclusively (fails with EEXIST); for backups and the journal
    ReadExisting,       // an existing file, for reading only (restoring from a backup)
};

class FileSystem {
public:
    virtual ~FileSystem() = default;

    virtual int open(const std::string& path, OpenMode mode);
    virtual bool stat(int handle, FileStat& out);
    virtual int64_t read(int handle, void* buf, size_t count, uint64_t offset);
    virtual int64_t write(int handle, const void* buf, size_t count, uint64_t offset);
    // Sets the file's length. Only putting a file back to the length it had
    // before a failed write grew it uses this: saves are never shortened.
    virtual bool setLength(int handle, uint64_t length);
    // Through to the disk: the data and what is needed to find it again.
    virtual bool flush(int handle);
    // The handle is gone afterwards whatever the result.
    virtual bool close(int handle);

    virtual bool remove(const std::string& path);
    // The folder and its missing parents; an existing folder is success.
    virtual bool createFolders(const std::string& path);
    // The names (not paths) of the entries of a folder, "." and ".." left out.
    virtual bool listFolder(const std::string& path, std::vector<std::string>& names);
    // Makes names created or removed in the folder survive a power loss
    // where the platform needs that separately (a no-op where it does not).
    virtual bool flushFolder(const std::string& path);
    // Gives `from` the name `to`, which must not exist yet (EEXIST): a
    // finished backup is never replaced by another.
    virtual bool rename(const std::string& from, const std::string& to);
    // The bytes an unprivileged writer can still allocate on the file system
    // that holds `path` (a file or a folder).
    virtual bool freeSpace(const std::string& path, uint64_t& bytes);
    // Whether `path` still names the file whose handle's stat() gave
    // `open` (false with errno where `path` cannot be looked at, e.g.
    // ENOENT). The handle's side is not looked at again: a handle's file
    // never changes.
    virtual bool sameFile(const FileStat& open, const std::string& path, bool& same);
    // What lies at `path` itself, a link not followed (neither regular nor a
    // folder then); false with errno (ENOENT) where nothing does.
    virtual bool statPath(const std::string& path, FileStat& out);
    // Keeps other programs from opening the file until letOthersIn(),
    // without making their open fail: they wait (a write lease on Linux,
    // whose holder must be the file's only opener). False where it cannot be
    // had: errno EAGAIN while another program has the file open (worth
    // waiting for), anything else where the system offers no such thing (the
    // caller then relies on comparing the bytes).
    virtual bool holdOthersOff(int handle);
    virtual void letOthersIn(int handle);
    // How long a write waits, in short polls, for the other programs that
    // have its file open to close it before it gives up and asks. Tests
    // shorten it.
    virtual uint32_t heldOpenWaitMs() { return 2000; }
    // Seconds since 1970-01-01 UTC; only for showing when a backup was made.
    virtual int64_t nowUtc();

    // The platform's real calls.
    static FileSystem& system();
};

}  // namespace murkova
