// The backups store: the names of the copies, their order, how a copy is made
// whole before it takes its name, listing and pruning.
//
//   <data>/backups/<name>.<hash>.<order>.<YYYYMMDD-HHMMSS>.bak   a whole copy
//   <data>/backups/<name>.<hash>.<order>.<YYYYMMDD-HHMMSS>.torn  bytes the editor tore
// <name> is the file's name, shortened where the whole would pass the
// system's limit; <hash> is a short hash of the file's full path, so two files
// of one name in two folders keep apart; <order> counts up per file, so the
// order holds even when the clock went back; the time is UTC and only shown.
// A copy is written as "....tmp" and renamed once it is whole and flushed.
#pragma once

#include "save/file_io.h"
#include "save/file_system.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace murkova {

inline constexpr size_t kBackupsKept = 20;

struct BackupInfo {
    std::string path;         // the backup file, full path (UTF-8)
    int64_t madeAtUtc = 0;    // when it was made, seconds since 1970-01-01 UTC (for showing only; order is by `order`)
    uint64_t order = 0;       // the order made: higher is newer, even when the clock went back
    bool editorTear = false;  // bytes the editor itself tore: not a save to go back to
};

// Reads a backup whole (at most kMaxFileSize), e.g. to show what differs.
Status readBackup(FileSystem& fs, const std::string& backupPath, std::vector<uint8_t>& bytes);

// "<name>.<hash>.": how the backups of `target` begin in `backupsFolder`.
std::string backupKey(const std::string& backupsFolder, const std::string& target);

// "<folder><separator><name>", with no doubled separator.
std::string joinPath(const std::string& folder, const std::string& name);

// "<data>/backups": the store's folder, which holds the journal too.
std::string backupsFolderIn(const std::string& dataFolder);

// Makes the names created or removed in `folder` last; only a flush of a
// folder is optional (some file systems cannot, and say so with EINVAL).
bool flushFolderOk(FileSystem& fs, const std::string& folder);

// A name this store gives is one of its backups of `target`.
bool isBackupOf(const std::string& backupsFolder, const std::string& target, const std::string& backupPath);

// The order the next copy of one file takes, as the last copy made through
// the same owner left it, so that a Save need not read the whole folder (it
// holds the copies of every file the player edits). Only a guess: a name
// taken meanwhile is stepped over in store(), as any taken name is.
struct OrderHint {
    std::string folder;
    std::string key;
    uint64_t next = 0;  // 0: no guess, the folder is read
};

class BackupStore {
public:
    BackupStore(FileSystem& fs, std::string folder, OrderHint* hint = nullptr)
        : m_fs(fs), m_folder(std::move(folder)), m_hint(hint) {}

    const std::string& folder() const { return m_folder; }
    Status makeFolder();

    // The name the next copy of `target` takes: after every copy there is,
    // whatever the clock says.
    std::string nextPath(const std::string& target, bool editorTear);

    // Writes `bytes` as "....tmp", flushes it, gives it the name `path` and
    // flushes the folder, then prunes. Where `path` is taken already by the
    // same bytes (an earlier try got that far), that is success; by other
    // bytes, the next free order is taken and `path` says which.
    Status store(const std::string& target, const std::vector<uint8_t>& bytes, std::string& path);

    // The finished copies of `target`, oldest first (by order).
    std::vector<BackupInfo> list(const std::string& target);

private:
    void prune(const std::string& target, const std::string& made);
    void removeLeftovers(const std::string& target);

    FileSystem& m_fs;
    std::string m_folder;
    OrderHint* m_hint;
};

}  // namespace murkova
