// The file calls of Windows. Paths arrive as UTF-8 and become UTF-16 here,
// once, so that a save in a Japanese folder opens whatever the system's code
// page is. Handles live in a small table indexed by the int the seam hands
// out; Windows' error codes become the errno values the reasons are keyed on.
#include "save/file_system.h"
#include "save/file_system_win_handles.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace murkova {

using winfiles::handles;

namespace {

int errnoOf(DWORD code) {
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_NAME:  // characters no file name can hold: no such file
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD:
        return EACCES;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return EBUSY;
    case ERROR_WRITE_PROTECT:
        return EROFS;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
#ifdef ERROR_DISK_QUOTA_EXCEEDED
    case ERROR_DISK_QUOTA_EXCEEDED:
        return ENOSPC;
#endif
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_DIRECTORY:
        return ENOTDIR;
    case ERROR_DIR_NOT_EMPTY:
        return ENOTEMPTY;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    case ERROR_TOO_MANY_OPEN_FILES:
        return EMFILE;
    case ERROR_FILE_TOO_LARGE:
        return EFBIG;
    case ERROR_INVALID_HANDLE:
        return EBADF;
    case ERROR_INVALID_PARAMETER:
    case ERROR_NEGATIVE_SEEK:
        return EINVAL;
    default:  // a failing disk, a vanished drive, a network error
        return EIO;
    }
}

// Sets errno from the thread's last Windows error; returns `result`.
template <typename T>
T failed(T result) {
    errno = errnoOf(GetLastError());
    return result;
}

template <typename T>
T failedWith(int err, T result) {
    errno = err;
    return result;
}

// UTF-8 to UTF-16, refusing bytes that are not UTF-8 rather than guessing.
bool toWide(const std::string& utf8, std::wstring& out) {
    out.clear();
    if (utf8.empty()) return true;
    if (utf8.size() > static_cast<size_t>(std::numeric_limits<int>::max())) return false;
    const int n =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    if (n <= 0) return false;
    out.resize(static_cast<size_t>(n));
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), out.data(),
                               n) == n;
}

bool toUtf8(const wchar_t* wide, std::string& out) {
    out.clear();
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return false;
    out.resize(static_cast<size_t>(n));
    if (WideCharToMultiByte(CP_UTF8, 0, wide, -1, out.data(), n, nullptr, nullptr) != n) return false;
    out.pop_back();  // the terminating 0
    return true;
}

// The path as Windows takes it, or false with errno set. A path whose full
// form does not fit in MAX_PATH is refused with ENAMETOOLONG here: the calls
// below would otherwise fail with a less telling error, or on systems with
// long paths enabled work on some calls and not on others.
bool windowsPath(const std::string& utf8, std::wstring& out) {
    if (!toWide(utf8, out)) return failedWith(EILSEQ, false);
    if (out.empty()) return failedWith(ENOENT, false);
    if (out.size() >= MAX_PATH) return failedWith(ENAMETOOLONG, false);
    // The length of the full path, its terminating 0 included.
    const DWORD full = GetFullPathNameW(out.c_str(), 0, nullptr, nullptr);
    if (full == 0) return failed(false);
    if (full > MAX_PATH) return failedWith(ENAMETOOLONG, false);
    return true;
}

// One ReadFile or WriteFile moves at most this much; the loops above the
// seam carry on from where it stopped.
constexpr size_t kMaxTransfer = size_t{1} << 30;

OVERLAPPED at(uint64_t offset) {
    OVERLAPPED ov{};
    ov.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    ov.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return ov;
}

bool rangeFits(uint64_t offset, size_t count) {
    constexpr auto kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    return offset <= kMax && count <= kMax - offset;
}

// One ReadFile or WriteFile at `offset`, waited for to the end. The save's
// own handle is opened overlapped, so that it can hold an oplock; its
// transfers may be left pending and are waited for here, each on an event
// of its own rather than on the handle, which the oplock's request shares.
bool transfer(int handle, void* readInto, const void* writeFrom, DWORD want, uint64_t offset, DWORD& done) {
    done = 0;
    HANDLE h = handles().get(handle);
    OVERLAPPED ov = at(offset);
    if (!handles().overlapped(handle)) {
        return (readInto != nullptr ? ReadFile(h, readInto, want, &done, &ov)
                                    : WriteFile(h, writeFrom, want, &done, &ov)) != FALSE;
    }
    ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (ov.hEvent == nullptr) return false;
    BOOL ok =
        readInto != nullptr ? ReadFile(h, readInto, want, nullptr, &ov) : WriteFile(h, writeFrom, want, nullptr, &ov);
    if (ok || GetLastError() == ERROR_IO_PENDING) ok = GetOverlappedResult(h, &ov, &done, TRUE);
    const DWORD code = GetLastError();
    CloseHandle(ov.hEvent);
    SetLastError(code);
    return ok != FALSE;
}

}  // namespace

int FileSystem::open(const std::string& path, OpenMode mode) {
    std::wstring wide;
    if (!windowsPath(path, wide)) return -1;
    DWORD access = GENERIC_READ | GENERIC_WRITE;
    // The game may hold its save open, reading and writing, while the editor
    // works on it; neither side locks the other out.
    DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    DWORD disposition = OPEN_EXISTING;
    switch (mode) {
    case OpenMode::ReadWriteExisting:
        break;
    case OpenMode::CreateNew:
        share = FILE_SHARE_READ;
        disposition = CREATE_NEW;
        break;
    case OpenMode::ReadExisting:
        access = GENERIC_READ;
        break;
    }
    // The save itself is opened overlapped: only such a handle can hold an
    // oplock, and only the handle that writes may hold it (see holdOthersOff).
    const bool overlapped = mode == OpenMode::ReadWriteExisting;
    const DWORD flags = FILE_ATTRIBUTE_NORMAL | (overlapped ? FILE_FLAG_OVERLAPPED : 0);
    HANDLE h = CreateFileW(wide.c_str(), access, share, nullptr, disposition, flags, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        const DWORD attributes = GetFileAttributesW(wide.c_str());
        if (code == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES) {
            // Windows says "access denied" for a folder and for a read-only
            // file alike. A folder is told as such; a read-only file is
            // opened for reading, so that stat() shows it read-only and the
            // layer above refuses it with that reason, as on other systems.
            if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return failedWith(EISDIR, -1);
            if ((attributes & FILE_ATTRIBUTE_READONLY) != 0 && mode == OpenMode::ReadWriteExisting) {
                h = CreateFileW(wide.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, flags, nullptr);
            }
        }
        if (h == INVALID_HANDLE_VALUE) return failedWith(errnoOf(code), -1);
    }
    return handles().add(h, overlapped);
}

bool FileSystem::stat(int handle, FileStat& out) {
    HANDLE h = handles().get(handle);
    if (h == INVALID_HANDLE_VALUE) return failedWith(EBADF, false);
    out = FileStat{};
    // A device or pipe ("CON", "\\.\pipe\...") opens like a file but is none.
    SetLastError(NO_ERROR);
    const DWORD type = GetFileType(h);
    if (type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) return failed(false);
    if (type != FILE_TYPE_DISK) return true;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info)) return failed(false);
    out.directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    out.regular = !out.directory && (info.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) == 0;
    out.writable = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) == 0;
    out.volume = info.dwVolumeSerialNumber;
    out.index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    if (out.regular) {
        LARGE_INTEGER size{};
        if (!GetFileSizeEx(h, &size)) return failed(false);
        out.size = size.QuadPart < 0 ? 0 : static_cast<uint64_t>(size.QuadPart);
    }
    return true;
}

int64_t FileSystem::read(int handle, void* buf, size_t count, uint64_t offset) {
    HANDLE h = handles().get(handle);
    if (h == INVALID_HANDLE_VALUE) return failedWith(EBADF, int64_t{-1});
    if (!rangeFits(offset, count)) return failedWith(EOVERFLOW, int64_t{-1});
    DWORD got = 0;
    const auto want = static_cast<DWORD>(count < kMaxTransfer ? count : kMaxTransfer);
    if (!transfer(handle, buf, nullptr, want, offset, got)) {
        // Reading at or past the end with an offset is the end, not an error.
        if (GetLastError() == ERROR_HANDLE_EOF) return 0;
        return failed(int64_t{-1});
    }
    return static_cast<int64_t>(got);
}

int64_t FileSystem::write(int handle, const void* buf, size_t count, uint64_t offset) {
    HANDLE h = handles().get(handle);
    if (h == INVALID_HANDLE_VALUE) return failedWith(EBADF, int64_t{-1});
    if (!rangeFits(offset, count)) return failedWith(EFBIG, int64_t{-1});
    DWORD put = 0;
    const auto want = static_cast<DWORD>(count < kMaxTransfer ? count : kMaxTransfer);
    if (!transfer(handle, nullptr, buf, want, offset, put)) return failed(int64_t{-1});
    return static_cast<int64_t>(put);
}

bool FileSystem::setLength(int handle, uint64_t length) {
    HANDLE h = handles().get(handle);
    if (h == INVALID_HANDLE_VALUE) return failedWith(EBADF, false);
    if (!rangeFits(length, 0)) return failedWith(EFBIG, false);
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(length);
    return SetFileInformationByHandle(h, FileEndOfFileInfo, &end, sizeof end) ? true : failed(false);
}

bool FileSystem::flush(int handle) {
    HANDLE h = handles().get(handle);
    if (h == INVALID_HANDLE_VALUE) return failedWith(EBADF, false);
    return FlushFileBuffers(h) ? true : failed(false);
}

bool FileSystem::close(int handle) {
    // A hold still in place is given back first, so that its request ends
    // before the fields it answers into go.
    letOthersIn(handle);
    HANDLE h = handles().take(handle);
    if (h == INVALID_HANDLE_VALUE) return failedWith(EBADF, false);
    return CloseHandle(h) ? true : failed(false);
}

bool FileSystem::remove(const std::string& path) {
    std::wstring wide;
    if (!windowsPath(path, wide)) return false;
    return DeleteFileW(wide.c_str()) ? true : failed(false);
}

bool FileSystem::createFolders(const std::string& path) {
    std::wstring wide;
    if (!windowsPath(path, wide)) return false;
    const auto separator = [](wchar_t c) { return c == L'\\' || c == L'/'; };
    // A share's root (\\server\share\) is not a folder anyone can create:
    // start after it. A drive ("C:", "C:\") simply exists.
    size_t start = 1;
    if (wide.size() >= 2 && separator(wide[0]) && separator(wide[1])) {
        int parts = 0;
        for (start = 2; start < wide.size() && parts < 2; ++start) {
            if (separator(wide[start])) ++parts;
        }
    }
    // Each prefix that ends before a separator, then the whole path.
    for (size_t i = start; i <= wide.size(); ++i) {
        if (i < wide.size() && !separator(wide[i])) continue;
        if (i > 0 && separator(wide[i - 1])) continue;  // "a\\b" or a trailing separator
        const std::wstring prefix = wide.substr(0, i);
        if (CreateDirectoryW(prefix.c_str(), nullptr)) continue;
        const DWORD code = GetLastError();
        const DWORD attributes = GetFileAttributesW(prefix.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
        // A file where a folder should be is "not a folder", as on POSIX.
        return failedWith(code == ERROR_ALREADY_EXISTS ? ENOTDIR : errnoOf(code), false);
    }
    return true;
}

bool FileSystem::listFolder(const std::string& path, std::vector<std::string>& names) {
    std::wstring wide;
    if (!windowsPath(path, wide)) return false;
    if (!wide.empty() && wide.back() != L'\\' && wide.back() != L'/') wide += L'\\';
    wide += L'*';
    WIN32_FIND_DATAW entry{};
    HANDLE find = FindFirstFileW(wide.c_str(), &entry);
    names.clear();
    if (find == INVALID_HANDLE_VALUE) {
        // An empty drive root has not even "." in it.
        if (GetLastError() == ERROR_FILE_NOT_FOUND) return true;
        return failed(false);
    }
    bool ok = true;
    int err = 0;
    do {
        const std::wstring_view name = entry.cFileName;
        if (name == L"." || name == L"..") continue;
        std::string utf8;
        if (!toUtf8(entry.cFileName, utf8)) {
            ok = false;
            err = EILSEQ;
            break;
        }
        names.push_back(std::move(utf8));
    } while (FindNextFileW(find, &entry));
    if (ok && GetLastError() != ERROR_NO_MORE_FILES) {
        ok = false;
        err = errnoOf(GetLastError());
    }
    FindClose(find);
    errno = err;
    return ok;
}

// NTFS journals its folders itself: names created or removed survive a power
// loss without a separate flush.
bool FileSystem::flushFolder(const std::string& /*path*/) { return true; }

bool FileSystem::rename(const std::string& from, const std::string& to) {
    std::wstring wideFrom;
    std::wstring wideTo;
    if (!windowsPath(from, wideFrom) || !windowsPath(to, wideTo)) return false;
    // No MOVEFILE_REPLACE_EXISTING: an existing name fails the move.
    if (MoveFileExW(wideFrom.c_str(), wideTo.c_str(), MOVEFILE_WRITE_THROUGH)) return true;
    const DWORD code = GetLastError();
    return failedWith(code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS ? EEXIST : errnoOf(code), false);
}

bool FileSystem::freeSpace(const std::string& path, uint64_t& bytes) {
    std::wstring wide;
    if (!windowsPath(path, wide)) return false;
    ULARGE_INTEGER available{};
    if (!GetDiskFreeSpaceExW(wide.c_str(), &available, nullptr, nullptr)) return failed(false);
    bytes = available.QuadPart;
    return true;
}

bool FileSystem::sameFile(const FileStat& open, const std::string& path, bool& same) {
    std::wstring wide;
    if (!windowsPath(path, wide)) return false;
    // No access asked for and every sharing allowed: looking cannot get in
    // the game's way.
    HANDLE named = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (named == INVALID_HANDLE_VALUE) return failed(false);
    BY_HANDLE_FILE_INFORMATION b{};
    const bool ok = GetFileInformationByHandle(named, &b) != FALSE;
    const DWORD code = GetLastError();
    CloseHandle(named);
    if (!ok) return failedWith(errnoOf(code), false);
    same = open.volume == b.dwVolumeSerialNumber &&
           open.index == ((static_cast<uint64_t>(b.nFileIndexHigh) << 32) | b.nFileIndexLow);
    return true;
}

bool FileSystem::statPath(const std::string& path, FileStat& out) {
    std::wstring wide;
    if (!windowsPath(path, wide)) return false;
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) return failed(false);
    out = FileStat{};
    // A link or junction is looked at, not followed: it is neither.
    const bool link = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    out.directory = !link && (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    out.regular = !link && !out.directory && (data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) == 0;
    out.writable = (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) == 0;
    out.size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return true;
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
