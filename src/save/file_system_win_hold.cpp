// Holding other programs off a file while the editor writes it, on Windows.
// An exclusive oplock with read and write caching on the save's own handle
// is Windows' nearest to the write lease.
//  - It is granted only while no other handle has the file open, as the
//    lease is: refused with ERROR_OPLOCK_NOT_GRANTED (or, where a lower level
//    would do, ERROR_CANNOT_GRANT_REQUESTED_OPLOCK) otherwise, which is the
//    caller's EAGAIN: a game that keeps its save open is waited for, then
//    the player is asked.
//  - Another program's open of the file for anything more than its
//    attributes breaks it, and that open waits until the break is
//    acknowledged or the handle is closed; it is never refused for it. So
//    do its reads, writes and renames over the file. No share mode is
//    narrowed and no byte is locked: nothing the game does can fail for it.
//  - Only an overlapped handle can hold one (the request stays out until the
//    oplock breaks); the save's handle is opened so.
//  - Opens, reads and writes through the handle that holds it do not break
//    it; any other open of the file by the editor itself would wait for the
//    editor, for ever, so none is made while it is held (looking at the
//    file's identity opens it for attributes only, which does not break it).
// Where the request is not understood (Wine answers every oplock request
// with ERROR_NOT_SUPPORTED; file systems without oplocks; files on another
// machine, whose redirector refuses oplocks to programs) there is no hold
// (ENOTSUP) and the comparisons of the bytes guard alone.
#include "save/file_system.h"
#include "save/file_system_win_handles.h"

#include <cerrno>
#include <memory>

namespace murkova {

using winfiles::handles;
using winfiles::Oplock;

namespace {

REQUEST_OPLOCK_INPUT_BUFFER oplockInput(DWORD level, DWORD flags) {
    return REQUEST_OPLOCK_INPUT_BUFFER{REQUEST_OPLOCK_CURRENT_VERSION, sizeof(REQUEST_OPLOCK_INPUT_BUFFER), level,
                                       flags};
}

// How long giving an oplock back may take. A cancelled request ends at once;
// the bound only keeps a driver that ignores the cancel from hanging the
// editor (closing the handle ends the oplock in any case).
constexpr DWORD kGiveBackMs = 5000;

// Gives an oplock back so that nobody waits for it any more. A request still
// out is cancelled, which ends the oplock; one the system has answered (the
// oplock broke: another program is opening the file and waits) is
// acknowledged down to no oplock at all.
void giveBack(HANDLE h, std::unique_ptr<Oplock> lock, int depth = 0) {
    if (!HasOverlappedIoCompleted(&lock->request)) {
        CancelIoEx(h, &lock->request);
        if (WaitForSingleObject(lock->event, kGiveBackMs) != WAIT_OBJECT_0) {
            // Still out: the system may yet answer into these fields, so
            // they are never freed.
            static_cast<void>(lock.release());
            return;
        }
    }
    DWORD unused = 0;
    if (!GetOverlappedResult(h, &lock->request, &unused, FALSE)) return;  // cancelled: held by nobody
    if ((lock->answer.Flags & REQUEST_OPLOCK_OUTPUT_FLAG_ACK_REQUIRED) == 0 || depth > 1) return;
    // A system that will not go below the level it offered grants that level
    // as a new request, which is given back in turn.
    const DWORD offered = lock->answer.NewOplockLevel;
    for (const DWORD level : {DWORD{0}, offered}) {
        auto ack = std::make_unique<Oplock>();
        if (ack->event == nullptr) return;
        REQUEST_OPLOCK_INPUT_BUFFER in = oplockInput(level, REQUEST_OPLOCK_INPUT_FLAG_ACK);
        if (DeviceIoControl(h, FSCTL_REQUEST_OPLOCK, &in, sizeof in, &ack->answer, sizeof ack->answer, nullptr,
                            &ack->request)) {
            return;
        }
        if (GetLastError() == ERROR_IO_PENDING) return giveBack(h, std::move(ack), depth + 1);
        if (level == offered) return;
    }
}

bool refused(int err) {
    errno = err;
    return false;
}

bool onAnotherMachine(HANDLE h) {
    FILE_REMOTE_PROTOCOL_INFO info{};
    return GetFileInformationByHandleEx(h, FileRemoteProtocolInfo, &info, sizeof info) != FALSE;
}

#ifndef ERROR_CANNOT_GRANT_REQUESTED_OPLOCK
constexpr DWORD ERROR_CANNOT_GRANT_REQUESTED_OPLOCK = 801;
#endif

}  // namespace

bool FileSystem::holdOthersOff(int handle) {
    HANDLE h = handles().get(handle);
    if (h == INVALID_HANDLE_VALUE) return refused(EBADF);
    if (handles().holding(handle)) return true;
    if (!handles().overlapped(handle) || onAnotherMachine(h)) return refused(ENOTSUP);
    auto lock = std::make_unique<Oplock>();
    if (lock->event == nullptr) return refused(ENOMEM);
    REQUEST_OPLOCK_INPUT_BUFFER in =
        oplockInput(OPLOCK_LEVEL_CACHE_READ | OPLOCK_LEVEL_CACHE_WRITE, REQUEST_OPLOCK_INPUT_FLAG_REQUEST);
    if (DeviceIoControl(h, FSCTL_REQUEST_OPLOCK, &in, sizeof in, &lock->answer, sizeof lock->answer, nullptr,
                        &lock->request)) {
        // Answered at once: broken as soon as granted, by an open elsewhere.
        giveBack(h, std::move(lock));
        return refused(EAGAIN);
    }
    const DWORD code = GetLastError();
    if (code == ERROR_IO_PENDING) {  // granted: the request stays out until it breaks
        handles().hold(handle, std::move(lock));
        return true;
    }
    const bool openElsewhere = code == ERROR_OPLOCK_NOT_GRANTED || code == ERROR_CANNOT_GRANT_REQUESTED_OPLOCK;
    return refused(openElsewhere ? EAGAIN : ENOTSUP);
}

void FileSystem::letOthersIn(int handle) {
    const int err = errno;
    const DWORD code = GetLastError();
    if (std::unique_ptr<Oplock> lock = handles().takeOplock(handle)) giveBack(handles().get(handle), std::move(lock));
    errno = err;
    SetLastError(code);
}

}  // namespace murkova
