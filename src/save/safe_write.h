// Overwriting a file the player cares about without ever losing it: other
// programs kept out for the whole write (guard.h; nothing is written while
// one keeps the file open, unless the player says so), the old and the new
// bytes in the journal before the first byte changes (journal.h), a last
// comparison with the bytes read right before the write, the verified
// in-place write, and a read-back that tells the editor's own tear (put back)
// from another program's save (kept) and from a mix of the two (kept, and
// named so). The old bytes become a named backup (backups.h) when the write
// is settled, right after it; the journal lets the next start notice a write
// that a crash or a power loss cut short. safe_write.cpp documents the order.
#pragma once

#include "save/backups.h"
#include "save/file_io.h"
#include "save/file_system.h"
#include "save/save_image.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace murkova {

class Journal;

// Room a write wants beyond a second copy of the file: a copy-on-write file
// system allocates anew for an in-place write, and its own bookkeeping needs
// some too (a small btrfs still reports 1.6 MiB free when a 64 KiB write
// fails for want of space).
inline constexpr uint64_t kRoomMargin = uint64_t{8} * 1024 * 1024;

// The outcome of a command that overwrites a file. The Status part is ok only
// for Written; otherwise `reason` says why, in Japanese.
struct WriteResult : Status {
    enum class Kind {
        Written,      // the file holds the new bytes, read back and compared
        NotOpened,    // the file could not be opened or read whole: nothing was touched
        Changed,      // another program changed the file since it was read: nothing was touched
        NotWritten,   // refused before the first byte (no backup, no journal, a broken image): untouched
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
    // (e.g. a stranger in the journal's place set aside); a status-bar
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

class SafeWriter {
public:
    // `dataFolder` empty means no place for backups: every write is refused.
    // `hint`, where given, carries the next backup's order from one write to
    // the next (see OrderHint).
    SafeWriter(FileSystem& fs, std::string dataFolder, OrderHint* hint = nullptr);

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
    // keeps the file open), settles the write before, puts `current` and
    // `next` in the journal, compares the file with `current` once more
    // (Changed if it differs), writes `next` from offset 0, flushes and reads
    // back; a tear of its own is put back, another program's bytes are kept
    // (GameWrote, or Mixed where the edits are partly among them). Written
    // names in backupPath the copy of `current` that settle() makes; every
    // other outcome has settled already.
    WriteResult overwrite(OpenFile& file, const std::vector<uint8_t>& current, const std::vector<uint8_t>& next,
                          const Options& options);
    WriteResult overwrite(OpenFile& file, const std::vector<uint8_t>& current, const std::vector<uint8_t>& next) {
        return overwrite(file, current, next, Options{});
    }

    // Makes the named backup of the last write's old bytes from the journal,
    // if it is not made yet. Called right after a Save returns (the player
    // need not wait for it), and before anything names, lists or makes a
    // backup; overwrite() calls it before the journal is used again.
    Status settle();

    // A whole, flushed copy of `bytes` named after `target`; older copies of
    // the same file beyond the newest kBackupsKept whole ones are removed,
    // except the newest copy of a valid save.
    Status backup(const std::string& target, const std::vector<uint8_t>& bytes, std::string& backupPath,
                  bool editorTear = false);

    std::string backupsFolder() const;
    std::string journalPath() const;

    // The finished backups of the file at `targetPath` (a full path), oldest
    // first (by `order`), the last write's settled first.
    std::vector<BackupInfo> listBackups(const std::string& targetPath);

private:
    Status settle(Journal& journal);
    WriteResult readBack(OpenFile& file, const std::vector<uint8_t>& current, const std::vector<uint8_t>& next,
                         const Status& wrote, const std::string& backupPath);

    FileSystem* m_fs;
    std::string m_data;
    OrderHint* m_hint;
};

// A write that did not finish: the start-up check found it in the journal, and the
// file is a tear of that write: every byte is the old or the new one at its
// offset, its length lies between, and it is neither whole.
struct InterruptedWrite {
    std::string target;
    std::string backupPath;
};

// Settles the journal's last write and looks at its file. Returns the write
// to offer for restoring, or nothing. An entry that needs no restoring (the
// write ended, or never began, or names no backup of this program for that
// file) is closed here; so is one whose file holds other bytes (another
// program saved since): then `changedSince`, where given, receives the
// file's path. An entry to offer stays open until clearInterruptedWrite().
std::optional<InterruptedWrite> findInterruptedWrite(FileSystem& fs, const std::string& dataFolder,
                                                     std::string* changedSince = nullptr);

// Backs the file's current bytes up, then puts the backup's bytes back in
// place, at the backup's length (a write that grew the file is undone too),
// flushed and compared. A file that is no longer a tear of that write (the
// game saved since the offer) is left alone and refused. On a failure the
// entry stays open, so that the next start offers it again.
Status restoreInterruptedWrite(FileSystem& fs, const std::string& dataFolder, const InterruptedWrite& write);

// Closes the journal's entry, whatever the player chose.
void clearInterruptedWrite(FileSystem& fs, const std::string& dataFolder);

}  // namespace murkova
