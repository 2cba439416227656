#include "save/safe_write.h"

#include "save/reasons.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace murkova {

namespace {

constexpr const char* kBackupsFolderName = "backups";
constexpr const char* kRecordName = "write-record";
constexpr const char* kBackupSuffix = ".bak";
constexpr size_t kStampLength = 22;  // YYYYMMDD-HHMMSS-uuuuuu
constexpr char kRecordMagic[] = "MURKOVA-WRITE-RECORD 1\n";

int64_t nowMicros() {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

// `value` in `width` decimal digits, zeros in front.
std::string padded(long long value, size_t width) {
    std::string digits = std::to_string(value);
    return digits.size() >= width ? digits : std::string(width - digits.size(), '0') + digits;
}

// UTC, so that the names sort in the order they were made across daylight
// saving and time zones.
std::string stamp(int64_t micros) {
    using namespace std::chrono;
    const sys_time<microseconds> t{microseconds{micros}};
    const auto day = floor<days>(t);
    const year_month_day ymd{day};
    const hh_mm_ss<microseconds> hms{t - day};
    return padded(static_cast<int>(ymd.year()), 4) + padded(static_cast<unsigned>(ymd.month()), 2) +
           padded(static_cast<unsigned>(ymd.day()), 2) + "-" + padded(hms.hours().count(), 2) +
           padded(hms.minutes().count(), 2) + padded(hms.seconds().count(), 2) + "-" +
           padded(hms.subseconds().count(), 6);
}

bool isStamp(std::string_view s) {
    if (s.size() != kStampLength) return false;
    for (size_t i = 0; i < s.size(); ++i) {
        const bool dash = i == 8 || i == 15;
        if (dash ? s[i] != '-' : (s[i] < '0' || s[i] > '9')) return false;
    }
    return true;
}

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

struct Record {
    std::string target;
    std::string backupPath;
    std::vector<uint8_t> next;
};

std::vector<uint8_t> encodeRecord(const std::string& target, const std::string& backupPath,
                                  const std::vector<uint8_t>& next) {
    std::vector<uint8_t> out(kRecordMagic, kRecordMagic + sizeof kRecordMagic - 1);
    putText(out, target);
    putText(out, backupPath);
    putU64(out, next.size());
    out.insert(out.end(), next.begin(), next.end());
    putU64(out, fnv1a(out, out.size()));
    return out;
}

bool decodeRecord(const std::vector<uint8_t>& bytes, Record& out) {
    RecordReader r(bytes);
    return r.magic() && r.text(out.target) && r.text(out.backupPath) && r.bytes(out.next) && r.checksum();
}

// The file holds `bytes` from its start: a file that was longer keeps its
// tail after a write, so only the written range counts.
bool holds(const std::vector<uint8_t>& file, const std::vector<uint8_t>& bytes) {
    return file.size() >= bytes.size() && std::equal(bytes.begin(), bytes.end(), file.begin());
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

std::vector<std::string> SafeWriter::backupsOf(const std::string& fileName) {
    std::vector<std::string> names;
    std::vector<std::string> mine;
    if (!m_fs->listFolder(backupsFolder(), names)) return mine;
    const std::string prefix = fileName + ".";
    const size_t suffix = std::strlen(kBackupSuffix);
    for (const std::string& n : names) {
        if (n.size() != prefix.size() + kStampLength + suffix) continue;
        if (n.compare(0, prefix.size(), prefix) != 0 || n.compare(n.size() - suffix, suffix, kBackupSuffix) != 0)
            continue;
        if (isStamp(std::string_view(n).substr(prefix.size(), kStampLength))) mine.push_back(n);
    }
    std::sort(mine.begin(), mine.end());
    return mine;
}

Status SafeWriter::backup(const std::string& target, const std::vector<uint8_t>& bytes, std::string& backupPath) {
    if (m_data.empty()) return Status::failure("バックアップの保存先が決まっていません");
    const std::string folder = backupsFolder();
    if (!m_fs->createFolders(folder)) {
        const int err = errno;
        return Status::failure(withSystemReason("バックアップのフォルダー " + folder + " を作れません", err), err);
    }
    const std::string name = fileNameOf(target);
    // A name taken already (two saves within the clock's step) moves the
    // stamp on by a microsecond, so names keep the order of the copies.
    int64_t t = nowMicros();
    OpenFile file;
    std::string path;
    for (int tries = 0;; ++tries, ++t) {
        path = joinPath(folder, name + "." + stamp(t) + kBackupSuffix);
        Status st = OpenFile::open(*m_fs, path, file, OpenMode::CreateNew);
        if (st) break;
        if (st.err != EEXIST || tries >= 1000) return st;
    }
    if (Status st = file.writeWhole(bytes.data(), bytes.size(), /*flush=*/true); !st) {
        file.close();
        m_fs->remove(path);  // a partial copy is no backup
        return st;
    }
    if (Status st = file.close(); !st) return st;
    // Its name reaches the disk with the record's, in one flush of the folder.
    backupPath = path;

    // Keep the newest ones; a copy that cannot be removed is no reason to
    // refuse the save. The copy just made stays even if its name sorts first
    // (a clock set back): this save depends on it.
    const std::vector<std::string> mine = backupsOf(name);
    const std::string made = fileNameOf(path);
    for (size_t i = 0; i + kBackupsKept < mine.size(); ++i) {
        if (mine[i] != made) m_fs->remove(joinPath(folder, mine[i]));
    }
    return Status::success();
}

Status SafeWriter::writeRecord(const std::string& target, const std::string& backupPath,
                               const std::vector<uint8_t>& next) {
    const std::string path = recordPath();
    // A record still here belongs to a write the start-up check has dealt with.
    m_fs->remove(path);
    OpenFile file;
    if (Status st = OpenFile::open(*m_fs, path, file, OpenMode::CreateNew); !st) return st;
    const std::vector<uint8_t> bytes = encodeRecord(target, backupPath, next);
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

WriteResult SafeWriter::overwrite(OpenFile& file, const std::vector<uint8_t>& current,
                                  const std::vector<uint8_t>& next) {
    using Kind = WriteResult::Kind;
    std::string backupPath;
    if (Status st = backup(file.path(), current, backupPath); !st) {
        return WriteResult::failed(Kind::NotWritten,
                                   Status::failure("バックアップを作れないため、何も書き込んでいません。" + st.reason));
    }
    if (Status st = writeRecord(file.path(), backupPath, next); !st) {
        return WriteResult::failed(
            Kind::NotWritten, Status::failure("書き込みの記録を作れないため、何も書き込んでいません。" + st.reason),
            backupPath);
    }
    const Status wrote = file.writeWhole(next.data(), next.size(), /*flush=*/true);
    if (wrote) {
        removeRecord();
        return WriteResult::written(backupPath);
    }
    // Put the old bytes back the same way. The record stays until they are
    // back, so that a crash now is still noticed at the next start.
    const Status restored = file.restoreWhole(current.data(), current.size());
    if (restored) {
        removeRecord();
        return WriteResult::failed(Kind::Restored, wrote, backupPath);
    }
    return WriteResult::failed(Kind::NotRestored, Status::failure(wrote.reason + "\n" + restored.reason), backupPath);
}

std::optional<InterruptedWrite> findInterruptedWrite(FileSystem& fs, const std::string& dataFolder) {
    if (dataFolder.empty()) return std::nullopt;
    const std::string path = recordPathIn(dataFolder);
    std::vector<uint8_t> bytes;
    // The record holds a whole save besides two paths.
    if (Status st = readWhole(fs, path, bytes, 2 * kMaxFileSize); !st) {
        if (st.err != ENOENT) fs.remove(path);
        return std::nullopt;
    }
    Record record;
    std::vector<uint8_t> file;
    std::vector<uint8_t> old;
    // Restoring needs the record whole, the file to be there and the backup.
    const bool restorable = decodeRecord(bytes, record) && readWhole(fs, record.target, file) &&
                            !holds(file, record.next) && readWhole(fs, record.backupPath, old) && !holds(file, old);
    if (!restorable) {
        fs.remove(path);
        return std::nullopt;
    }
    return InterruptedWrite{record.target, record.backupPath};
}

Status restoreInterruptedWrite(FileSystem& fs, const InterruptedWrite& write) {
    std::vector<uint8_t> old;
    if (Status st = readWhole(fs, write.backupPath, old); !st) return st;
    OpenFile file;
    if (Status st = OpenFile::open(fs, write.target, file); !st) return st;
    if (Status st = file.restoreWhole(old.data(), old.size()); !st) return st;
    return file.close();
}

void clearInterruptedWrite(FileSystem& fs, const std::string& dataFolder) {
    if (!dataFolder.empty()) fs.remove(recordPathIn(dataFolder));
}

}  // namespace murkova
