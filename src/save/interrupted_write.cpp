// The start-up check: the journal's last write, settled, and the file it
// wrote looked at once more.
#include "save/guard.h"
#include "save/journal.h"
#include "save/safe_write.h"

#include <cerrno>

namespace murkova {

namespace {

// Where an older version of this program kept its record of a write.
constexpr const char* kOldRecordName = "write-record";

// The entry, the file and what it is, read for the start-up check and again
// right before a restore.
struct Found {
    JournalEntry entry;
    std::vector<uint8_t> file;
};

enum class Look { Nothing, Open, Tear, Changed };

Look look(FileSystem& fs, const std::string& dataFolder, Found& out) {
    const std::string folder = backupsFolderIn(dataFolder);
    JournalEntry& e = out.entry;
    bool settled = false;
    bool closed = false;
    if (!Journal(fs, folder).read(e, settled, closed) || closed) return Look::Nothing;
    // An entry that names anything but this program's backups of its file
    // is not acted on, whatever else it says.
    std::vector<uint8_t> goBackTo;
    if (!isBackupOf(folder, e.target, e.backupPath) || !isBackupOf(folder, e.target, e.restorePath) ||
        !readBackup(fs, e.restorePath, goBackTo) || !readWholeFile(fs, e.target, out.file))
        return Look::Open;
    if (out.file == e.old || out.file == writtenOver(e.old, e.next)) return Look::Open;
    return tornBetween(out.file, e.old, e.next) ? Look::Tear : Look::Changed;
}

}  // namespace

std::optional<InterruptedWrite> findInterruptedWrite(FileSystem& fs, const std::string& dataFolder,
                                                     std::string* changedSince) {
    if (dataFolder.empty()) return std::nullopt;
    const std::string folder = backupsFolderIn(dataFolder);
    // An older version's record says nothing this one can act on.
    if (FileStat st; fs.statPath(joinPath(folder, kOldRecordName), st)) {
        std::string unused;
        setAside(fs, joinPath(folder, kOldRecordName), unused);
    }
    // The backup first, so that a tear is offered with its copy at hand;
    // where it cannot be made yet the entry stays as it is for the next try.
    if (!SafeWriter(fs, dataFolder).settle()) return std::nullopt;
    Found found;
    switch (look(fs, dataFolder, found)) {
    case Look::Nothing:
        return std::nullopt;
    case Look::Tear:
        return InterruptedWrite{found.entry.target, found.entry.restorePath};
    case Look::Changed:
        if (changedSince != nullptr) *changedSince = found.entry.target;
        break;
    case Look::Open:
        break;
    }
    Journal(fs, folder).markClosed();
    return std::nullopt;
}

Status restoreInterruptedWrite(FileSystem& fs, const std::string& dataFolder, const InterruptedWrite& write) {
    Found found;
    if (look(fs, dataFolder, found) != Look::Tear || found.entry.target != write.target ||
        found.entry.restorePath != write.backupPath) {
        return Status::failure("「" + fileNameOf(write.target) +
                               "」は、途中で終わった保存のままではなくなったため（ゲームなどが保存したか、"
                               "ファイルがなくなりました）、元に戻していません");
    }
    std::vector<uint8_t> old;
    if (Status st = readBackup(fs, write.backupPath, old); !st) return st;
    OpenFile file;
    if (Status st = OpenFile::open(fs, write.target, file); !st) return st;
    // The bytes about to be replaced, like before every overwrite: only a
    // tear, but the player's all the same. Other writers wait from the last
    // look to the end of the restore, where the system allows; one that
    // keeps the file open is waited for, then refused (the entry stays open,
    // so the next start offers the restore again).
    const WriteGuard held(fs, file.handle(), /*waitForOthers=*/true);
    if (held.heldOpen()) return Status::failure(heldOpenReason(write.target));
    std::vector<uint8_t> now;
    if (Status st = file.readWhole(now); !st) return st;
    if (now != found.file)
        return Status::failure("「" + fileNameOf(write.target) +
                               "」は、確認のあとで書き換えられたため、元に戻していません");
    std::string torn;
    if (Status st = SafeWriter(fs, dataFolder).backup(write.target, now, torn, /*editorTear=*/true); !st) {
        return Status::failure("今の内容のバックアップを作れないため、元に戻していません。" + st.reason, st.err);
    }
    if (Status st = file.restoreWhole(old.data(), old.size()); !st) return st;
    if (Status st = file.close(); !st) return st;
    clearInterruptedWrite(fs, dataFolder);
    return Status::success();
}

void clearInterruptedWrite(FileSystem& fs, const std::string& dataFolder) {
    if (dataFolder.empty()) return;
    Journal journal(fs, backupsFolderIn(dataFolder));
    JournalEntry unused;
    bool settled = false;
    bool closed = false;
    if (journal.read(unused, settled, closed) && !closed) journal.markClosed();
}

}  // namespace murkova
