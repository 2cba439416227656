// Keeping other programs out of a file while the editor overwrites it. On
// Linux a write lease, on Windows an exclusive oplock, makes another
// program's open wait until the editor lets go, without failing it; neither
// can be had while another program has the file open, so the guard waits for
// that program to close the file (short polls, FileSystem::heldOpenWaitMs()
// in all) and otherwise reports the file held open: the editor then writes
// nothing unless the player says to overwrite anyway. Where the system
// offers no such hold (Wine, some network file systems) the comparisons of
// the bytes guard alone.
#pragma once

#include "save/file_system.h"

#include <string>

namespace murkova {

class WriteGuard {
public:
    enum class State {
        Held,       // other programs wait until release()
        HeldOpen,   // another program kept the file open all the while: write nothing
        Unguarded,  // no hold on this system, or the player chose to write anyway
    };

    // `waitForOthers` false is the player's "overwrite anyway": one try, and
    // a file held open is written unguarded.
    WriteGuard(FileSystem& fs, int handle, bool waitForOthers);
    WriteGuard(const WriteGuard&) = delete;
    WriteGuard& operator=(const WriteGuard&) = delete;
    ~WriteGuard() { release(); }

    State state() const { return m_state; }
    bool heldOpen() const { return m_state == State::HeldOpen; }
    void release();

private:
    FileSystem& m_fs;
    int m_handle;
    State m_state = State::Unguarded;
};

// The player's reason for a write refused because the file stayed open
// elsewhere, with what to do next.
std::string heldOpenReason(const std::string& target);

}  // namespace murkova
