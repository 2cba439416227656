// Overwriting a file the player cares about without ever losing it: other
// programs kept out for the whole write (guard.h; nothing is written while
// one keeps the file open, unless the player says so), a whole backup of its
// current bytes before the first byte changes, a small record of the write in
// progress, a last comparison with the bytes read right before the write, the
// verified in-place write, and a read-back that tells the editor's own tear
// (put back) from another program's save (kept) and from a mix of the two
// (kept, and named so). The record lets the next start notice a write that a
// crash or a power loss cut short.
//
// Everything lives in the per-user data folder the window hands over:
//   <data>/backups/<name>.<hash>.<order>.<YYYYMMDD-HHMMSS>.bak   a whole copy
//   <data>/backups/<name>.<hash>.<order>.<YYYYMMDD-HHMMSS>.torn  bytes the editor tore
//   <data>/backups/write-record                                   (only while a write runs)
// <name> is the file's name, shortened where the whole would pass the
// system's limit; <hash> is a short hash of the file's full path, so two files
// of one name in two folders keep apart; <order> counts up per file, so the
// order holds even when the clock went back; the time is UTC and only shown.
// A copy is written as "....tmp" and renamed once it is whole and flushed.
#pragma once

#include "save/file_io.h"
#include "save/file_system.h"
#include "save/save_image.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace murkova {

inline constexpr size_t kBackupsKept = 20;

// Room a write wants beyond a second copy of the file: a copy-on-write file
// system allocates anew for an in-place write, and its own bookkeeping needs
// some too (a small btrfs still reports 1.6 MiB free when a 64 KiB write
// fails for want of space).
inline constexpr uint64_t kRoomMargin = uint64_t{8} * 1024 * 1024;

struct BackupInfo {
    std::string path;         // the backup file, full path (UTF-8)
    int64_t madeAtUtc = 0;    // when it was made, seconds since 1970-01-01 UTC (for showing only; order is by `order`)
    uint64_t order = 0;       // the order made: higher is newer, even when the clock went back
    bool editorTear = false;  // bytes the editor itself tore: not a save to go back to
};

// Reads a backup whole (at most kMaxFileSize), e.g. to show what differs.
Status readBackup(FileSystem& fs, const std::string& backupPath, std::vector<uint8_t>& bytes);

// The outcome of a command that overwrites a file. The Status part is ok only
// for Written; otherwise `reason` says why, in Japanese.
struct WriteResult : Status {
    enum class Kind {
        Written,      // the file holds the new bytes, read back and compared
        NotOpened,    // the file could not be opened or read whole: nothing was touched
        Changed,      // another program changed the file since it was read: nothing was touched
        NotWritten,   // refused before the first byte (no backup, no record, a broken image): untouched
        Restored,     // the write failed after it began; the old bytes are back, read back and compared
        NotRestored,  // the write failed and the old bytes could not be put back: they are in backupPath
        GameWrote,    // another program wrote the file during the write: its bytes were left, and backed up
                      // in backupPath where they could be; the edits are not in the file
        HeldOpen,     // another program kept the file open: nothing was touched (Options::overwriteHeldOpen
                      // writes anyway)
        Mixed,        // another program wrote during the write and the file holds a mix of its bytes and the
                      // edits: left as it is; backupPath holds the bytes from before, mixPath the mix
    };
    Kind kind = Kind::Written;
    std::string backupPath;
    std::string mixPath;
    // Something the player may want to know even when the write went well
    // (e.g. a stranger in the write record's place set aside); a status-bar
    // line.
    std::string note;

    static WriteResult written(std::string backup = {}) {
        WriteResult r;
        r.backupPath = std::move(backup);
        return r;
    }
    static WriteResult failed(Kind kind, const Status& why, std::string backup = {}) {
        WriteResult r;
        r.ok = false;
        r.reason = why.reason;
        r.kind = kind;
        r.backupPath = std::move(backup);
        return r;
    }
};

struct WriteRecord;

class SafeWriter {
public:
    // `dataFolder` empty means no place for backups: every write is refused.
    SafeWriter(FileSystem& fs, std::string dataFolder);

    struct Options {
        // `current` is what an earlier write of the editor tore: its backup is
        // marked so, and a failure names `wholeBackup` as the copy to go back to.
        bool currentIsTear = false;
        std::string wholeBackup;
        // The player chose to write although another program has the file
        // open (its bytes are backed up first, as always).
        bool overwriteHeldOpen = false;
    };

    // `file` is open for reading and writing and held `current` when it was
    // read whole. Checks the room, keeps other programs out (HeldOpen if one
    // keeps the file open), backs `current` up, records the write, compares
    // the file with `current` once more (Changed if it differs), writes
    // `next` from offset 0, flushes and reads back; a tear of its own is put
    // back, another program's bytes are kept (GameWrote, or Mixed where the
    // edits are partly among them).
    WriteResult overwrite(OpenFile& file, const std::vector<uint8_t>& current, const std::vector<uint8_t>& next,
                          const Options& options);
    WriteResult overwrite(OpenFile& file, const std::vector<uint8_t>& current, const std::vector<uint8_t>& next) {
        return overwrite(file, current, next, Options{});
    }

    // A whole, flushed copy of `bytes` named after `target`; older copies of
    // the same file beyond the newest kBackupsKept whole ones are removed,
    // except the newest copy of a valid save.
    Status backup(const std::string& target, const std::vector<uint8_t>& bytes, std::string& backupPath,
                  bool editorTear = false);

    std::string backupsFolder() const;
    std::string recordPath() const;

    // The finished backups of the file at `targetPath` (a full path), oldest
    // first (by `order`).
    std::vector<BackupInfo> listBackups(const std::string& targetPath);

private:
    Status writeRecord(const WriteRecord& record, std::string& note);
    WriteResult readBack(OpenFile& file, const std::vector<uint8_t>& current, const std::vector<uint8_t>& next,
                         const Status& wrote, const std::string& backupPath);
    void removeRecord();
    void prune(const std::string& target, const std::string& made);
    void removeLeftovers(const std::string& target);

    FileSystem* m_fs;
    std::string m_data;
};

// A write that did not finish: the start-up check found the record, and the
// file is a tear of that write: every byte is the old or the new one at its
// offset, its length lies between, and it is neither whole.
struct InterruptedWrite {
    std::string target;
    std::string backupPath;
};

// Looks at the record left by a write. Returns the write to offer for
// restoring, or nothing. A record that needs no restoring (the write ended,
// or never began, or names no backup of this program for that file) is
// removed here; so is one whose file holds other bytes (another program
// saved since): then `changedSince`, where given, receives the file's path.
// A record to offer stays until clearInterruptedWrite().
std::optional<InterruptedWrite> findInterruptedWrite(FileSystem& fs, const std::string& dataFolder,
                                                     std::string* changedSince = nullptr);

// Backs the file's current bytes up, then puts the backup's bytes back in
// place, at the backup's length (a write that grew the file is undone too),
// flushed and compared. A file that is no longer a tear of that write (the
// game saved since the offer) is left alone and refused. On a failure the
// record stays, so that the next start offers it again.
Status restoreInterruptedWrite(FileSystem& fs, const std::string& dataFolder, const InterruptedWrite& write);

// Removes the record, whatever the player chose.
void clearInterruptedWrite(FileSystem& fs, const std::string& dataFolder);

// "<name>.<hash>.": how the backups of `target` begin in `backupsFolder`.
std::string backupKey(const std::string& backupsFolder, const std::string& target);

// "<folder><separator><name>", with no doubled separator.
std::string joinPath(const std::string& folder, const std::string& name);

}  // namespace murkova
