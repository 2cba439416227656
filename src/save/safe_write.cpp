#include "save/safe_write.h"

#include "save/guard.h"
#include "save/reasons.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace murkova {

namespace {

constexpr const char* kBackupsFolderName = "backups";
constexpr const char* kRecordName = "write-record";
constexpr char kRecordMagic[] = "MURKOVA-WRITE-RECORD 2\n";

// Only a flush of the folder itself is optional: some file systems cannot
// flush a folder and say so with EINVAL; the file's own data is flushed.
bool flushFolderOk(FileSystem& fs, const std::string& folder) { return fs.flushFolder(folder) || errno == EINVAL; }

uint64_t fnv1a(const std::vector<uint8_t>& bytes, size_t end) {
    uint64_t h = 14695981039346656037ULL;
    for (size_t i = 0; i < end; ++i) {
        h ^= bytes[i];
        h *= 1099511628211ULL;
    }
    return h;
}

void putU64(std::vector<uint8_t>& out, uint64_t v) {
    for (int k = 0; k < 8; ++k) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
}

void putText(std::vector<uint8_t>& out, const std::string& s) {
    putU64(out, s.size());
    out.insert(out.end(), s.begin(), s.end());
}

// Reads the record's fields in order; any field that would pass the end, or
// a checksum that does not match (a record torn by a crash while it was being
// written, before the save began), makes the whole record unreadable.
class RecordReader {
public:
    explicit RecordReader(const std::vector<uint8_t>& b) : m_b(b) {}
    bool magic() {
        const size_t n = sizeof kRecordMagic - 1;
        if (m_b.size() < n || std::memcmp(m_b.data(), kRecordMagic, n) != 0) return false;
        m_at = n;
        return true;
    }
    bool u64(uint64_t& v) {
        if (m_b.size() - m_at < 8) return false;
        v = 0;
        for (int k = 0; k < 8; ++k) v |= static_cast<uint64_t>(m_b[m_at + static_cast<size_t>(k)]) << (8 * k);
        m_at += 8;
        return true;
    }
    bool bytes(std::vector<uint8_t>& out) {
        uint64_t n = 0;
        if (!u64(n) || n > m_b.size() - m_at) return false;
        out.assign(m_b.begin() + static_cast<std::ptrdiff_t>(m_at),
                   m_b.begin() + static_cast<std::ptrdiff_t>(m_at + n));
        m_at += static_cast<size_t>(n);
        return true;
    }
    bool text(std::string& out) {
        std::vector<uint8_t> b;
        if (!bytes(b)) return false;
        out.assign(b.begin(), b.end());
        return true;
    }
    bool checksum() {
        const size_t end = m_at;
        uint64_t sum = 0;
        return u64(sum) && sum == fnv1a(m_b, end) && m_at == m_b.size();
    }

private:
    const std::vector<uint8_t>& m_b;
    size_t m_at = 0;
};

}  // namespace

// `backupPath` holds the bytes the write replaced (what a tear is made of);
// `restorePath` the copy to go back to: the same, unless those bytes were a
// tear of the editor's own.
struct WriteRecord {
    std::string target;
    std::string backupPath;
    std::string restorePath;
    std::vector<uint8_t> next;
};

namespace {

std::vector<uint8_t> encodeRecord(const WriteRecord& r) {
    const std::vector<uint8_t>& next = r.next;
    std::vector<uint8_t> out(kRecordMagic, kRecordMagic + sizeof kRecordMagic - 1);
    putText(out, r.target);
    putText(out, r.backupPath);
    putText(out, r.restorePath);
    putU64(out, next.size());
    out.insert(out.end(), next.begin(), next.end());
    putU64(out, fnv1a(out, out.size()));
    return out;
}

bool decodeRecord(const std::vector<uint8_t>& bytes, WriteRecord& out) {
    RecordReader r(bytes);
    return r.magic() && r.text(out.target) && r.text(out.backupPath) && r.text(out.restorePath) && r.bytes(out.next) &&
           r.checksum();
}

// What a whole write of `next` over `old` leaves: a longer old file keeps its
// tail.
std::vector<uint8_t> written(const std::vector<uint8_t>& old, const std::vector<uint8_t>& next) {
    std::vector<uint8_t> out = next;
    if (old.size() > next.size())
        out.insert(out.end(), old.begin() + static_cast<std::ptrdiff_t>(next.size()), old.end());
    return out;
}

// Every byte of `file` is the old or the new byte at its offset and its
// length lies between theirs: what a write of `next` over `old` can leave
// when it stops part-way, or when putting `old` back stops part-way. Bytes of
// any other program's making are not.
bool tornBetween(const std::vector<uint8_t>& file, const std::vector<uint8_t>& old, const std::vector<uint8_t>& next) {
    if (file.size() < std::min(old.size(), next.size()) || file.size() > std::max(old.size(), next.size()))
        return false;
    for (size_t i = 0; i < file.size(); ++i) {
        const bool isOld = i < old.size() && file[i] == old[i];
        const bool isNew = i < next.size() && file[i] == next[i];
        if (!isOld && !isNew) return false;
    }
    return true;
}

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

// A name the record gives is one of this program's backups of the target.
bool backupOf(const std::string& backupsFolder, const std::string& target, const std::string& backupPath) {
    const std::string name = fileNameOf(backupPath);
    return joinPath(backupsFolder, name) == backupPath && name.rfind(backupKey(backupsFolder, target), 0) == 0;
}

Status readWhole(FileSystem& fs, const std::string& path, std::vector<uint8_t>& out, uint64_t limit = kMaxFileSize) {
    OpenFile file;
    if (Status st = OpenFile::open(fs, path, file, OpenMode::ReadExisting); !st) return st;
    return file.readWhole(out, limit);
}

// Beside the backups, so that one flush of their folder makes the names of
// both last.
std::string recordPathIn(const std::string& dataFolder) {
    return joinPath(joinPath(dataFolder, kBackupsFolderName), kRecordName);
}

// Empties the record's place: a record of ours is removed; anything else
// there is renamed to "write-record.<stamp>.aside" beside it, and `note`
// says so. False (with errno) only where neither works.
bool clearRecordPlace(FileSystem& fs, const std::string& path, std::string& note) {
    FileStat st;
    if (!fs.statPath(path, st)) return errno == ENOENT;
    if (st.regular) {
        std::vector<uint8_t> bytes;
        WriteRecord unused;
        if (readWhole(fs, path, bytes, 2 * kMaxFileSize) && decodeRecord(bytes, unused)) return fs.remove(path);
    }
    for (int k = 0; k < 100; ++k) {
        const std::string aside =
            path + "." + std::to_string(fs.nowUtc()) + (k > 0 ? "-" + std::to_string(k) : "") + ".aside";
        if (fs.rename(path, aside)) {
            note = "書き込みの記録の場所にあった、このプログラムのものではない " + fileNameOf(path) + " を " +
                   fileNameOf(aside) + " という名前に変えて残しました";
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

}  // namespace

std::string joinPath(const std::string& folder, const std::string& name) {
    if (folder.empty() || isFolderSeparator(folder.back())) return folder + name;
#ifdef _WIN32
    return folder + '\\' + name;
#else
    return folder + '/' + name;
#endif
}

SafeWriter::SafeWriter(FileSystem& fs, std::string dataFolder) : m_fs(&fs), m_data(std::move(dataFolder)) {}

std::string SafeWriter::backupsFolder() const { return joinPath(m_data, kBackupsFolderName); }

std::string SafeWriter::recordPath() const { return recordPathIn(m_data); }
Status SafeWriter::writeRecord(const WriteRecord& record, std::string& note) {
    const std::string path = recordPath();
    // A record still here belongs to a write the start-up check has dealt
    // with. Anything else in its place (a folder, a link, a file that is no
    // record of ours) is set aside rather than a reason to refuse every Save.
    if (!clearRecordPlace(*m_fs, path, note)) {
        const int err = errno;
        return Status::failure(withSystemReason("書き込みの記録の場所 " + path + " を空けられません", err), err);
    }
    OpenFile file;
    if (Status st = OpenFile::open(*m_fs, path, file, OpenMode::CreateNew); !st) return st;
    const std::vector<uint8_t> bytes = encodeRecord(record);
    if (Status st = file.writeWhole(bytes.data(), bytes.size(), /*flush=*/true); !st) {
        file.close();
        m_fs->remove(path);
        return st;
    }
    if (Status st = file.close(); !st) return st;
    // The names of the record and of the backup beside it.
    if (const std::string folder = backupsFolder(); !flushFolderOk(*m_fs, folder)) {
        const int err = errno;
        return Status::failure(
            withSystemReason("バックアップのフォルダー " + folder + " をディスクに書き出せません", err), err);
    }
    return Status::success();
}

// Whether the removal reaches the disk does not matter: a record found at the
// next start beside a file that holds the new bytes is removed quietly.
void SafeWriter::removeRecord() { m_fs->remove(recordPath()); }

WriteResult SafeWriter::overwrite(OpenFile& file, const std::vector<uint8_t>& current, const std::vector<uint8_t>& next,
                                  const Options& options) {
    using Kind = WriteResult::Kind;
    const std::string& target = file.path();
    const std::string name = "「" + fileNameOf(target) + "」";
    if (Status st = checkRoom(*m_fs, target, std::max(current.size(), next.size())); !st)
        return WriteResult::failed(Kind::NotWritten, Status::failure(st.reason + "。何も書き込んでいません", st.err));
    // Other programs are kept out from here to the end of the read-back: a
    // game that opens the file meanwhile waits, and one that has it open
    // already is waited for. While it keeps the file open nothing is
    // written, not even a backup, unless the player said to go ahead.
    WriteGuard held(*m_fs, file.handle(), !options.overwriteHeldOpen);
    if (held.heldOpen()) return WriteResult::failed(Kind::HeldOpen, Status::failure(heldOpenReason(target)));
    std::string backupPath;
    if (Status st = backup(target, current, backupPath, options.currentIsTear); !st) {
        return WriteResult::failed(Kind::NotWritten,
                                   Status::failure("バックアップを作れないため、何も書き込んでいません。" + st.reason));
    }
    const std::string goBackTo =
        options.currentIsTear && !options.wholeBackup.empty() ? options.wholeBackup : backupPath;
    std::string note;
    const auto noted = [&note](WriteResult r) {
        r.note = note;
        return r;
    };
    if (Status st = writeRecord({target, backupPath, goBackTo, next}, note); !st) {
        return noted(WriteResult::failed(
            Kind::NotWritten, Status::failure("書き込みの記録を作れないため、何も書き込んでいません。" + st.reason),
            backupPath));
    }

    // The last look, with the backup and the record on the disk: from here to
    // the first byte nothing else is done, so where other programs could not
    // be held off only the write itself is left unguarded.
    std::vector<uint8_t> now;
    if (Status st = file.readWhole(now); !st) {
        removeRecord();
        return noted(WriteResult::failed(Kind::NotWritten,
                                         Status::failure(st.reason + "。何も書き込んでいません", st.err), backupPath));
    }
    bool same = true;
    const bool looked = m_fs->sameFile(file.handle(), target, same);
    if (now != current || (!looked && errno == ENOENT) || !same) {
        held.release();
        removeRecord();
        return noted(WriteResult::failed(
            Kind::Changed,
            Status::failure(name +
                            "は、保存の直前にほかのプログラム（ゲームなど）が書き換えました。何も書き込んでいません"),
            backupPath));
    }

    const Status wrote = file.writeWhole(next.data(), next.size(), /*flush=*/true);
    same = true;
    const bool lookedAfter = m_fs->sameFile(file.handle(), target, same);
    const bool replaced = !same || (!lookedAfter && errno == ENOENT);
    if (wrote && !replaced) {
        held.release();
        removeRecord();
        return noted(WriteResult::written(backupPath));
    }
    if (replaced) {
        // The game saved by putting a new file in its place: the edits went
        // into the file it replaced. The new one is the game's; it is not
        // written into unasked.
        held.release();
        removeRecord();
        return noted(WriteResult::failed(
            Kind::GameWrote,
            Status::failure(name + "は、保存の途中でほかのプログラム（ゲームなど）が新しいファイルに"
                                   "置き換えました。そのファイルには何も書き込んでいません"),
            backupPath));
    }
    WriteResult r = readBack(file, current, next, wrote, backupPath);
    held.release();
    if (r.kind == Kind::NotRestored) {
        r.backupPath = goBackTo;
    } else {
        removeRecord();
    }
    return noted(r);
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
    // Put the old bytes back the same way. The record stays until they are
    // back, so that a crash now is still noticed at the next start.
    const Status restored = file.restoreWhole(current.data(), current.size());
    if (restored) return WriteResult::failed(Kind::Restored, wrote, backupPath);
    return WriteResult::failed(Kind::NotRestored, Status::failure(wrote.reason + "\n" + restored.reason), backupPath);
}

namespace {

// The record, the file and the bytes the write replaced, read for the
// start-up check and again right before a restore.
struct Found {
    WriteRecord record;
    std::vector<uint8_t> file;
    std::vector<uint8_t> old;
};

enum class Look { Nothing, Tear, Changed };

Look look(FileSystem& fs, const std::string& dataFolder, Found& out) {
    std::vector<uint8_t> bytes;
    // The record holds a whole save besides three paths.
    if (!readWhole(fs, recordPathIn(dataFolder), bytes, 2 * kMaxFileSize)) return Look::Nothing;
    WriteRecord& r = out.record;
    const std::string folder = joinPath(dataFolder, kBackupsFolderName);
    // A record that names anything but this program's backups of its file is
    // not acted on, whatever else it says.
    if (!decodeRecord(bytes, r) || !backupOf(folder, r.target, r.backupPath) ||
        !backupOf(folder, r.target, r.restorePath))
        return Look::Nothing;
    if (!readWhole(fs, r.backupPath, out.old)) return Look::Nothing;
    if (!readWhole(fs, r.target, out.file)) return Look::Nothing;
    if (out.file == out.old || out.file == written(out.old, r.next)) return Look::Nothing;
    return tornBetween(out.file, out.old, r.next) ? Look::Tear : Look::Changed;
}

}  // namespace

std::optional<InterruptedWrite> findInterruptedWrite(FileSystem& fs, const std::string& dataFolder,
                                                     std::string* changedSince) {
    if (dataFolder.empty()) return std::nullopt;
    const std::string path = recordPathIn(dataFolder);
    Found found;
    switch (look(fs, dataFolder, found)) {
    case Look::Tear:
        return InterruptedWrite{found.record.target, found.record.restorePath};
    case Look::Changed:
        if (changedSince != nullptr) *changedSince = found.record.target;
        break;
    case Look::Nothing:
        break;
    }
    fs.remove(path);
    return std::nullopt;
}

Status restoreInterruptedWrite(FileSystem& fs, const std::string& dataFolder, const InterruptedWrite& write) {
    Found found;
    if (look(fs, dataFolder, found) != Look::Tear || found.record.target != write.target ||
        found.record.restorePath != write.backupPath) {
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
    // keeps the file open is waited for, then refused (the record stays, so
    // the next start offers the restore again).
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
    if (!dataFolder.empty()) fs.remove(recordPathIn(dataFolder));
}

}  // namespace murkova
