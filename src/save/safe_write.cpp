// The order of a Save, and what the next start does if the machine stops
// after each step ("durable": flushed, it survives a power loss):
//
//  0. The write before is settled, if it is not yet (step 5 of that write):
//     the journal is never used again before its old bytes are a backup.
//     The journal is opened here once, and that handle serves the look at
//     its header, the entry and the closed mark; the save's identity is
//     the one its handle's stat gave when the editor opened it, so each
//     look at its name (steps 2 and 3) asks only about the name.
//  1. The journal entry is written in place over the preallocated journal
//     and flushed (flush 1 of 2): the target, its old bytes, the new bytes,
//     the names of the backup to make and of the copy to go back to, one
//     checksum; not read back (a read from the cache proves nothing, the
//     checksum does). Durable after: the old bytes, and the record that
//     the save is about to be written. Stop before it ends: the entry may
//     be torn; its checksum fails and the next start ignores it. The save
//     is untouched, and the write before is settled already.
//  2. The last comparison with the bytes read before the Save. Stop here:
//     the next start finds the entry and the file holding its old bytes; it
//     settles the entry (the backup is made) and closes it.
//  3. The save is written in place from offset 0 and flushed (flush 2 of 2),
//     then read back. Durable after: the new bytes. Stop during it: the file
//     is a tear between the entry's old and new bytes; the next start
//     settles the entry and offers the tear for restoring from the backup.
//  4. "Written" is returned and the entry is marked closed (unflushed: were
//     the mark lost, the next start finds the new bytes and closes it then).
//  5. settle(), which the window calls right after it says "saved": the old
//     bytes from the journal become "....tmp", flushed, renamed to the
//     backup's name, the folder flushed; the entry is marked settled
//     (unflushed: were it lost, the next settle finds the name already
//     holding the same bytes). Stop before the folder's flush: the name may
//     be gone, a ".tmp" left; the next settle (at the next start, or step 0
//     of the next Save) makes the copy again from the journal. A ".tmp" is
//     never listed and goes with the next copy of that file.
//
// Every outcome but Written (Changed, GameWrote, Mixed, Restored,
// NotRestored) settles before it returns, so its backupPath exists; those
// rare paths keep their own extra flushes (the backup of the game's bytes or
// of a mix). NotRestored leaves the entry open: the next start offers the
// tear it left.
#include "save/safe_write.h"

#include "save/guard.h"
#include "save/journal.h"
#include "save/reasons.h"

#include <algorithm>
#include <cerrno>

namespace murkova {

namespace {

// An edit of this write survives outside the span that another program
// rewrote after it (see SafeWriter::readBack for why that is the test).
bool editOutsideTheirs(const std::vector<uint8_t>& file, const std::vector<uint8_t>& old,
                       const std::vector<uint8_t>& next) {
    const size_t end = std::min(file.size(), next.size());
    size_t first = end;
    size_t last = 0;
    for (size_t i = 0; i < end; ++i) {
        if (file[i] != next[i]) {
            first = std::min(first, i);
            last = i;
        }
    }
    for (size_t i = 0; i < end; ++i) {
        const bool edited = i >= old.size() || next[i] != old[i];
        const bool theirs = first < end && i >= first && i <= last;
        if (edited && !theirs) return true;
    }
    return false;
}

// The file's folder can take a second copy of `size` bytes and the margin.
// Where the system cannot say, the write goes ahead: its own errors remain.
Status checkRoom(FileSystem& fs, const std::string& target, uint64_t size) {
    std::string folder;
    std::string name;
    if (!splitPath(target, folder, name)) folder.push_back('.');
    uint64_t available = 0;
    if (!fs.freeSpace(folder, available)) return Status::success();
    const uint64_t need = size + kRoomMargin;
    if (available >= need) return Status::success();
    return Status::failure("空き容量が足りません（「" + fileNameOf(target) + "」のあるドライブの空きは " +
                               byteCount(available) + "、書き込むには " + byteCount(need) + "が必要です）",
                           ENOSPC);
}

}  // namespace

SafeWriter::SafeWriter(FileSystem& fs, std::string dataFolder, OrderHint* hint)
    : m_fs(&fs), m_data(std::move(dataFolder)), m_hint(hint) {}

std::string SafeWriter::backupsFolder() const { return backupsFolderIn(m_data); }

std::string SafeWriter::journalPath() const { return Journal(*m_fs, backupsFolder()).path(); }

Status SafeWriter::settle() {
    if (m_data.empty()) return Status::success();
    Journal journal(*m_fs, backupsFolder());
    return settle(journal);
}

Status SafeWriter::settle(Journal& journal) {
    const std::string folder = backupsFolder();
    JournalEntry e;
    bool settled = false;
    bool closed = false;
    if (!journal.mayNeedSettling() || !journal.read(e, settled, closed) || settled) return Status::success();
    // An entry that names anything but this program's backups of its file
    // is not acted on, whatever else it says.
    if (isBackupOf(folder, e.target, e.backupPath)) {
        std::string made = e.backupPath;
        if (Status st = BackupStore(*m_fs, folder, m_hint).store(e.target, e.old, made); !st) return st;
    }
    journal.markSettled();
    return Status::success();
}

Status SafeWriter::backup(const std::string& target, const std::vector<uint8_t>& bytes, std::string& backupPath,
                          bool editorTear) {
    if (m_data.empty()) return Status::failure("バックアップの保存先が決まっていません");
    if (Status st = settle(); !st) return st;
    BackupStore store(*m_fs, backupsFolder(), m_hint);
    if (Status st = store.makeFolder(); !st) return st;
    backupPath = store.nextPath(target, editorTear);
    return store.store(target, bytes, backupPath);
}

std::vector<BackupInfo> SafeWriter::listBackups(const std::string& targetPath) {
    if (m_data.empty()) return {};
    settle();  // a copy it cannot make yet is not listed: its bytes stay in the journal
    return BackupStore(*m_fs, backupsFolder(), m_hint).list(targetPath);
}

WriteResult SafeWriter::overwrite(OpenFile& file, const std::vector<uint8_t>& current, const std::vector<uint8_t>& next,
                                  const Options& options) {
    using Kind = WriteResult::Kind;
    const std::string& target = file.path();
    const std::string name = "「" + fileNameOf(target) + "」";
    if (m_data.empty()) {
        return WriteResult::failed(
            Kind::NotWritten,
            Status::failure(
                "バックアップを作れないため、何も書き込んでいません。バックアップの保存先が決まっていません"));
    }
    if (Status st = checkRoom(*m_fs, target, std::max(current.size(), next.size())); !st)
        return WriteResult::failed(Kind::NotWritten, Status::failure(st.reason + "。何も書き込んでいません", st.err));
    // Other programs are kept out from here to the end of the read-back: a
    // game that opens the file meanwhile waits, and one that has it open
    // already is waited for. While it keeps the file open nothing is
    // written, not even the journal, unless the player said to go ahead.
    WriteGuard held(*m_fs, file.handle(), !options.overwriteHeldOpen);
    if (held.heldOpen()) return WriteResult::failed(Kind::HeldOpen, Status::failure(heldOpenReason(target)));
    // Step 0. One handle on the journal serves the whole Save; where it
    // opens, its folder is there already.
    Journal journal(*m_fs, backupsFolder());
    journal.attach();
    BackupStore store(*m_fs, backupsFolder(), m_hint);
    Status ready = settle(journal);
    if (ready && !journal.attached()) ready = store.makeFolder();
    if (!ready) {
        return WriteResult::failed(
            Kind::NotWritten, Status::failure("バックアップを作れないため、何も書き込んでいません。" + ready.reason));
    }
    std::string backupPath = store.nextPath(target, options.currentIsTear);
    const std::string goBackTo =
        options.currentIsTear && !options.wholeBackup.empty() ? options.wholeBackup : backupPath;
    std::string note;
    // Every outcome but Written makes its backup before it returns.
    const auto finish = [&](WriteResult r, bool close) {
        if (Status st = settle(journal); !st) {
            if (r.backupPath == backupPath) r.backupPath.clear();
            r.reason +=
                "\n保存前の内容のバックアップは、まだ作れていません（次に保存するときか次の起動時に作ります）: " +
                st.reason;
        }
        if (close) journal.markClosed();
        r.note = note;
        return r;
    };

    // Step 1.
    if (Status st = journal.write({target, backupPath, goBackTo, current, next}, note); !st) {
        WriteResult r = WriteResult::failed(
            Kind::NotWritten, Status::failure("書き込みの記録を作れないため、何も書き込んでいません。" + st.reason));
        r.note = note;
        return r;
    }

    // Step 2, the last look, with the journal on the disk: from here to the
    // first byte nothing else is done, so where other programs could not be
    // held off only the write itself is left unguarded.
    std::vector<uint8_t> now;
    if (Status st = file.readWhole(now); !st) {
        return finish(WriteResult::failed(Kind::NotWritten,
                                          Status::failure(st.reason + "。何も書き込んでいません", st.err), backupPath),
                      true);
    }
    bool same = true;
    const bool looked = m_fs->sameFile(file.opened(), target, same);
    if (now != current || (!looked && errno == ENOENT) || !same) {
        held.release();
        return finish(
            WriteResult::failed(
                Kind::Changed,
                Status::failure(
                    name + "は、保存の直前にほかのプログラム（ゲームなど）が書き換えました。何も書き込んでいません"),
                backupPath),
            true);
    }

    // Step 3.
    const Status wrote = file.writeWhole(next.data(), next.size(), /*flush=*/true);
    same = true;
    const bool lookedAfter = m_fs->sameFile(file.opened(), target, same);
    const bool replaced = !same || (!lookedAfter && errno == ENOENT);
    if (wrote && !replaced) {
        // Step 4; step 5 is the caller's.
        held.release();
        journal.markClosed();
        WriteResult r = WriteResult::written(backupPath);
        r.note = note;
        return r;
    }
    if (replaced) {
        // The game saved by putting a new file in its place: the edits went
        // into the file it replaced. The new one is the game's; it is not
        // written into unasked.
        held.release();
        return finish(WriteResult::failed(
                          Kind::GameWrote,
                          Status::failure(name + "は、保存の途中でほかのプログラム（ゲームなど）が新しいファイルに"
                                                 "置き換えました。そのファイルには何も書き込んでいません"),
                          backupPath),
                      true);
    }
    // The backup of the bytes before comes first, so that a copy of the
    // game's bytes or of a mix is the newer one.
    if (Status st = settle(journal); !st) backupPath.clear();
    WriteResult r = readBack(file, current, next, wrote, backupPath);
    held.release();
    if (r.kind == Kind::NotRestored) {
        r.backupPath = goBackTo;
        return finish(r, false);
    }
    return finish(r, true);
}

// What the read-back proves, from the old bytes, the new ones and the file,
// once it holds neither exactly what the write leaves nor a tear of the
// editor's own (every byte the old or the new one: put back):
// - a byte that differs from the new one at its offset was put there by
//   another program after the editor's write reached it. A program writes its
//   save front to back, so everything from the first such byte to the last
//   is its (a byte in there that equals the new one is its too, by chance:
//   two saves of one game share most of their bytes);
// - outside that span every byte equals the new one: the editor's, or the
//   other program's where its save agrees. An edit there (a byte where the
//   new differs from the old) means the file holds the editor's bytes beside
//   the other program's: a mix, neither save whole, and the player is never
//   told that the game's save was kept. A whole save of the game that agrees
//   with an edit right up to the file's start or end is called a mix too; the
//   player is then asked to save again in the game, which costs nothing.
// - no edit outside: the other program's bytes, left as they are. Even then
//   the game's first piece may have been overwritten by bytes equal to the
//   old ones; the bytes cannot tell, so the message asks to save again in the
//   game to be sure.
WriteResult SafeWriter::readBack(OpenFile& file, const std::vector<uint8_t>& current, const std::vector<uint8_t>& next,
                                 const Status& wrote, const std::string& backupPath) {
    using Kind = WriteResult::Kind;
    const std::string& target = file.path();
    const std::string name = "「" + fileNameOf(target) + "」";
    std::vector<uint8_t> after;
    if (file.readWhole(after) && !tornBetween(after, current, next)) {
        const bool mixed = editOutsideTheirs(after, current, next);
        std::string kept;
        // A mix is no save to go back to: it is kept for inspection only.
        const Status saved = backup(target, after, kept, /*editorTear=*/mixed);
        std::string why = wrote ? std::string() : wrote.reason + "\n";
        if (mixed) {
            why += name +
                   "には、保存の途中でほかのプログラム（ゲームなど）も書き込みました。今のファイルは編集した内容と"
                   "その書き込みが混ざったもので、どちらのセーブデータでもありません（ファイルはそのままです）";
            if (!saved) why += "。混ざった内容のバックアップは作れませんでした: " + saved.reason;
            why +=
                "。ゲームがまだ動いていれば、ゲームでもう一度保存してください。そうでなければ、"
                "「ファイル」メニューの「バックアップから復元」で保存前のバックアップに戻してください";
            WriteResult r = WriteResult::failed(Kind::Mixed, Status::failure(why), backupPath);
            if (saved) r.mixPath = kept;
            return r;
        }
        why += name +
               "には、保存の途中でほかのプログラム（ゲームなど）が書き込みました。その内容はそのまま残し、"
               "編集した内容は書き込んでいません（念のため、ゲームでもう一度保存してください）";
        why +=
            saved ? "。その内容のバックアップ: " + kept : "。その内容のバックアップは作れませんでした: " + saved.reason;
        return WriteResult::failed(Kind::GameWrote, Status::failure(why), saved ? kept : backupPath);
    }
    // Put the old bytes back the same way. The entry stays open until they are
    // back, so that a crash now is still noticed at the next start.
    const Status restored = file.restoreWhole(current.data(), current.size());
    if (restored) return WriteResult::failed(Kind::Restored, wrote, backupPath);
    return WriteResult::failed(Kind::NotRestored, Status::failure(wrote.reason + "\n" + restored.reason), backupPath);
}

}  // namespace murkova
