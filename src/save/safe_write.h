// Overwriting a file the player cares about without ever losing it: a flushed
// backup of its current bytes before the first byte changes, a small record of
// the write in progress, the verified in-place write, and on a failure the old
// bytes put back. The record lets the next start notice a write that a crash
// or a power loss cut short.
//
// Everything lives in the per-user data folder the window hands over:
//   <data>/backups/<file name>.<YYYYMMDD-HHMMSS-micro>.bak   (UTC, newest 20 per file name)
//   <data>/backups/write-record                                (only while a write runs)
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
    };
    Kind kind = Kind::Written;
    std::string backupPath;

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
    SafeWriter(FileSystem& fs, std::string dataFolder);

    // `file` is open for reading and writing and holds `current` (just read
    // whole). Backs it up, records the write, writes `next` from offset 0,
    // flushes and compares; on a failure puts `current` back the same way.
    WriteResult overwrite(OpenFile& file, const std::vector<uint8_t>& current, const std::vector<uint8_t>& next);

    // A flushed copy of `bytes` named after `target`; older copies of the same
    // name beyond the newest kBackupsKept are removed.
    Status backup(const std::string& target, const std::vector<uint8_t>& bytes, std::string& backupPath);

    std::string backupsFolder() const;
    std::string recordPath() const;
    // The backups of one file name, oldest first.
    std::vector<std::string> backupsOf(const std::string& fileName);

private:
    Status writeRecord(const std::string& target, const std::string& backupPath, const std::vector<uint8_t>& next);
    void removeRecord();

    FileSystem* m_fs;
    std::string m_data;
};

// A write that did not finish: the start-up check found the record, and the
// file holds neither the bytes that were being written nor its old bytes.
struct InterruptedWrite {
    std::string target;
    std::string backupPath;
};

// Looks at the record left by a write. Returns the write to offer for
// restoring, or nothing. A record that needs no restoring (the write ended,
// or never began) is removed here; one that does stays until
// clearInterruptedWrite().
std::optional<InterruptedWrite> findInterruptedWrite(FileSystem& fs, const std::string& dataFolder);

// Puts the backup's bytes back into the target in place, at the backup's
// length (a write that grew the file is undone too), flushed and compared.
Status restoreInterruptedWrite(FileSystem& fs, const InterruptedWrite& write);

// Removes the record, whatever the player chose.
void clearInterruptedWrite(FileSystem& fs, const std::string& dataFolder);

// "<folder><separator><name>", with no doubled separator.
std::string joinPath(const std::string& folder, const std::string& name);

}  // namespace murkova
