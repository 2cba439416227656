#include "save/journal.h"

#include "save/backups.h"
#include "save/reasons.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

namespace murkova {

namespace {

constexpr const char* kJournalName = "journal";
// The fixed header, then the entry:
//   [0, 16)   kMagic (its last character is the version)
//   [16, 24)  the entry's length
//   [24, 32)  the checksum over [0, 24) and the entry
//   [32, 36)  kSettled once the entry is settled, else 0
//   [36, 40)  kClosed once the entry is closed, else 0
//   [40, 64)  zero
// The entry: the target, the backup's name, the name to go back to (each a
// length and its bytes), the old bytes (the same), the new bytes' length and
// the runs where they differ from the old ones (a count, then each run's
// offset, length and bytes).
// The marks lie outside the checksum: they are written after the entry, in
// place, each as one small write.
constexpr char kMagic[] = "MURKOVA-JOURNAL1";
constexpr size_t kMagicLength = sizeof kMagic - 1;
constexpr size_t kHeaderSize = 64;
constexpr uint64_t kSettledAt = 32;
constexpr uint64_t kClosedAt = 36;
constexpr uint32_t kMarked = 0x4B52414D;  // "MARK"
// Grown with room for half as much again, in whole steps, so a save that
// grows a little does not regrow it each time.
constexpr uint64_t kGrowStep = uint64_t{64} * 1024;
constexpr uint64_t kSmallest = uint64_t{256} * 1024;

uint64_t getU64(const uint8_t* p) {
    uint64_t v = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&v, p, sizeof v);  // one load where the byte order allows
    } else {
        for (int k = 0; k < 8; ++k) v |= static_cast<uint64_t>(p[k]) << (8 * k);
    }
    return v;
}

uint32_t getU32(const uint8_t* p) {
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k) v |= static_cast<uint32_t>(p[k]) << (8 * k);
    return v;
}

// FNV-1a taken eight bytes at a time: a byte at a time it cost as much as
// the flush it guards.
uint64_t checksum(const uint8_t* bytes, size_t size, uint64_t h = 14695981039346656037ULL) {
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        h ^= getU64(bytes + i);
        h *= 1099511628211ULL;
    }
    for (; i < size; ++i) {
        h ^= bytes[i];
        h *= 1099511628211ULL;
    }
    return h;
}

void putU64(std::vector<uint8_t>& out, uint64_t v) {
    for (int k = 0; k < 8; ++k) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
}

void putBytes(std::vector<uint8_t>& out, const uint8_t* p, size_t n) {
    putU64(out, n);
    out.insert(out.end(), p, p + n);
}

void putText(std::vector<uint8_t>& out, const std::string& s) {
    putBytes(out, reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

// The new bytes as the runs where they differ from the old ones: a Save
// changes a few fields, and the journal's flush then carries little more
// than the old bytes. Runs closer than kJoin are joined.
constexpr size_t kJoin = 16;

void putChanges(std::vector<uint8_t>& out, const std::vector<uint8_t>& old, const std::vector<uint8_t>& next) {
    putU64(out, next.size());
    const size_t countAt = out.size();
    putU64(out, 0);
    uint64_t count = 0;
    const size_t common = std::min(old.size(), next.size());
    const auto differs = [&](size_t i) { return i >= old.size() || old[i] != next[i]; };
    // The first difference from `from` on: the equal stretches, most of a
    // save, are skipped a block at a time with memcmp, which the library
    // vectorises.
    const auto nextDifference = [&](size_t from) {
        constexpr size_t kBlock = 256;
        while (from + kBlock <= common && std::memcmp(old.data() + from, next.data() + from, kBlock) == 0)
            from += kBlock;
        while (from < common && old[from] == next[from]) ++from;
        return from;
    };
    for (size_t i = nextDifference(0); i < next.size(); i = nextDifference(i)) {
        size_t end = i + 1;
        for (size_t quiet = 0; end < next.size() && quiet < kJoin; ++end) quiet = differs(end) ? 0 : quiet + 1;
        while (end > i + 1 && !differs(end - 1)) --end;
        putU64(out, i);
        putBytes(out, next.data() + i, end - i);
        ++count;
        i = end;
    }
    for (int k = 0; k < 8; ++k) out[countAt + static_cast<size_t>(k)] = static_cast<uint8_t>(count >> (8 * k));
}

std::vector<uint8_t> encode(const JournalRecord& e) {
    std::vector<uint8_t> out(kHeaderSize, 0);
    // Room for the whole entry as a Save's few changes make it.
    out.reserve(kHeaderSize + 8 * sizeof(uint64_t) + e.target.size() + e.backupPath.size() + e.restorePath.size() +
                e.old.size() + e.next.size() / 4);
    std::memcpy(out.data(), kMagic, kMagicLength);
    putText(out, e.target);
    putText(out, e.backupPath);
    putText(out, e.restorePath);
    putBytes(out, e.old.data(), e.old.size());
    putChanges(out, e.old, e.next);
    const uint64_t length = out.size() - kHeaderSize;
    for (int k = 0; k < 8; ++k) out[16 + static_cast<size_t>(k)] = static_cast<uint8_t>(length >> (8 * k));
    const uint64_t sum = checksum(out.data() + kHeaderSize, length, checksum(out.data(), 24));
    for (int k = 0; k < 8; ++k) out[24 + static_cast<size_t>(k)] = static_cast<uint8_t>(sum >> (8 * k));
    return out;
}

// Reads the entry's fields in order; a field that would pass the end makes
// the whole entry unreadable.
class Fields {
public:
    explicit Fields(const std::vector<uint8_t>& b) : m_b(b) {}
    bool bytes(std::vector<uint8_t>& out) {
        if (m_b.size() - m_at < 8) return false;
        const uint64_t n = getU64(m_b.data() + m_at);
        m_at += 8;
        if (n > m_b.size() - m_at) return false;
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
    bool u64(uint64_t& v) {
        if (m_b.size() - m_at < 8) return false;
        v = getU64(m_b.data() + m_at);
        m_at += 8;
        return true;
    }
    // The new bytes from the old ones and the runs that differ.
    bool changes(const std::vector<uint8_t>& old, std::vector<uint8_t>& next) {
        uint64_t size = 0;
        uint64_t count = 0;
        if (!u64(size) || size > kMaxFileSize || !u64(count)) return false;
        next.assign(static_cast<size_t>(size), 0);
        std::copy_n(old.begin(), std::min(old.size(), next.size()), next.begin());
        std::vector<uint8_t> run;
        for (uint64_t k = 0; k < count; ++k) {
            uint64_t at = 0;
            if (!u64(at) || !bytes(run) || at > size || run.size() > size - at) return false;
            std::copy(run.begin(), run.end(), next.begin() + static_cast<std::ptrdiff_t>(at));
        }
        return true;
    }
    bool atEnd() const { return m_at == m_b.size(); }

private:
    const std::vector<uint8_t>& m_b;
    size_t m_at = 0;
};

// Reads exactly `count` bytes at `offset`; false on an error or a short file.
bool readAt(FileSystem& fs, int handle, uint8_t* out, size_t count, uint64_t offset) {
    size_t done = 0;
    while (done < count) {
        const int64_t got = fs.read(handle, out + done, count - done, offset + done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        done += static_cast<size_t>(got);
    }
    return true;
}

// The start of a journal of ours: the magic, or zeros (one made and grown,
// whose first entry was never written).
bool startsOurs(const uint8_t* head, size_t n) {
    return std::memcmp(head, kMagic, n) == 0 || std::all_of(head, head + n, [](uint8_t b) { return b == 0; });
}

bool headerOurs(const uint8_t* header) { return startsOurs(header, kMagicLength); }

bool looksOurs(FileSystem& fs, int handle, uint64_t size) {
    uint8_t head[kMagicLength] = {};
    const size_t n = static_cast<size_t>(std::min<uint64_t>(size, kMagicLength));
    return readAt(fs, handle, head, n, 0) && startsOurs(head, n);
}

}  // namespace

Journal::Journal(FileSystem& fs, const std::string& backupsFolder)
    : m_fs(fs), m_path(joinPath(backupsFolder, kJournalName)) {}

void Journal::attach() {
    if (m_file.isOpen()) return;
    // Looked at by name first: a link in its place is never followed.
    FileStat st;
    OpenFile file;
    if (!m_fs.statPath(m_path, st) || !st.regular || st.size < kHeaderSize || !OpenFile::open(m_fs, m_path, file) ||
        !readAt(m_fs, file.handle(), m_header, kHeaderSize, 0) || !headerOurs(m_header))
        return;
    m_file = std::move(file);
    m_size = st.size;
    m_headerFresh = true;
}

bool Journal::read(JournalEntry& out, bool& settled, bool& closed) {
    OpenFile own;
    int handle = m_file.handle();
    uint64_t size = m_size;
    if (!m_file.isOpen()) {
        FileStat st;
        if (!OpenFile::open(m_fs, m_path, own, OpenMode::ReadExisting) || !m_fs.stat(own.handle(), st)) return false;
        handle = own.handle();
        size = st.size;
    }
    uint8_t header[kHeaderSize];
    if (size < kHeaderSize || !readAt(m_fs, handle, header, kHeaderSize, 0) ||
        std::memcmp(header, kMagic, kMagicLength) != 0)
        return false;
    const uint64_t length = getU64(header + 16);
    if (length > size - kHeaderSize || length > 2 * kMaxFileSize + kGrowStep) return false;
    std::vector<uint8_t> body(static_cast<size_t>(length));
    if (!readAt(m_fs, handle, body.data(), body.size(), kHeaderSize)) return false;
    if (getU64(header + 24) != checksum(body.data(), body.size(), checksum(header, 24))) return false;
    Fields f(body);
    if (!f.text(out.target) || !f.text(out.backupPath) || !f.text(out.restorePath) || !f.bytes(out.old) ||
        !f.changes(out.old, out.next) || !f.atEnd())
        return false;
    settled = getU32(header + kSettledAt) == kMarked;
    closed = getU32(header + kClosedAt) == kMarked;
    return true;
}

bool Journal::mayNeedSettling() {
    uint8_t header[kHeaderSize];
    if (m_headerFresh) {
        std::memcpy(header, m_header, kHeaderSize);
        m_headerFresh = false;
    } else if (m_file.isOpen()) {
        if (!readAt(m_fs, m_file.handle(), header, kHeaderSize, 0)) return false;
    } else {
        OpenFile file;
        if (!OpenFile::open(m_fs, m_path, file, OpenMode::ReadExisting) ||
            !readAt(m_fs, file.handle(), header, kHeaderSize, 0))
            return false;
    }
    return std::memcmp(header, kMagic, kMagicLength) == 0 && getU32(header + kSettledAt) != kMarked;
}

bool setAside(FileSystem& fs, const std::string& path, std::string& note) {
    for (int k = 0; k < 100; ++k) {
        const std::string aside =
            path + "." + std::to_string(fs.nowUtc()) + (k > 0 ? "-" + std::to_string(k) : "") + ".aside";
        if (fs.rename(path, aside)) {
            note = "バックアップのフォルダーにあった、このプログラムのものではない " + fileNameOf(path) + " を " +
                   fileNameOf(aside) + " という名前に変えて残しました";
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

Status Journal::makePlace(uint64_t size, std::string& note) {
    const auto cannot = [this](int err) {
        return Status::failure(withSystemReason("書き込みの記録 " + m_path + " を用意できません", err), err);
    };
    // An attached journal is ours already.
    bool made = m_file.isOpen();
    FileStat st;
    st.size = m_size;
    if (made) {
        if (m_size >= size) return Status::success();
    } else if (!m_fs.statPath(m_path, st)) {
        if (errno != ENOENT) return cannot(errno);
    } else if (st.regular && OpenFile::open(m_fs, m_path, m_file) && m_fs.stat(m_file.handle(), st) &&
               looksOurs(m_fs, m_file.handle(), st.size)) {
        made = true;
    } else {
        // A folder, a link, a file that is no journal or cannot be written:
        // kept as it was, under a name of its own, rather than a reason to
        // refuse every Save.
        m_file.close();
        if (!setAside(m_fs, m_path, note)) return cannot(errno);
    }
    if (!made) {
        if (Status s = OpenFile::open(m_fs, m_path, m_file, OpenMode::CreateNew); !s) return s;
        st.size = 0;
    }
    if (st.size >= size && made) {
        m_size = st.size;
        return Status::success();
    }
    // Grown by writing it whole (a length set alone leaves a hole whose
    // blocks every later write would allocate anew), flushed, and its name
    // made to last. Whatever entry it held was settled before.
    const uint64_t grown = std::max(kSmallest, (size + size / 2 + kGrowStep - 1) / kGrowStep * kGrowStep);
    const std::vector<uint8_t> zeros(static_cast<size_t>(grown), 0);
    if (Status s = m_file.writeWhole(zeros.data(), zeros.size(), /*flush=*/true); !s) return s;
    std::string folder;
    std::string name;
    if (splitPath(m_path, folder, name) && !made && !flushFolderOk(m_fs, folder)) return cannot(errno);
    m_size = grown;
    return Status::success();
}

Status Journal::write(const JournalRecord& entry, std::string& note) {
    const std::vector<uint8_t> bytes = encode(entry);
    m_headerFresh = false;
    Status st = makePlace(bytes.size(), note);
    // Not read back: a read from the cache proves nothing about the disk,
    // and the checksum tells an entry the disk did not keep whole.
    if (st) st = m_file.writeWhole(bytes.data(), bytes.size(), /*flush=*/true, /*readBack=*/false);
    if (!st) m_file.close();
    return st;
}

void Journal::mark(uint64_t offset) {
    m_headerFresh = false;
    OpenFile own;
    int handle = m_file.handle();
    if (!m_file.isOpen()) {
        if (!OpenFile::open(m_fs, m_path, own)) return;
        handle = own.handle();
    }
    uint8_t v[4];
    for (int k = 0; k < 4; ++k) v[k] = static_cast<uint8_t>(kMarked >> (8 * k));
    while (m_fs.write(handle, v, sizeof v, offset) < 0 && errno == EINTR) {}
}

void Journal::markSettled() { mark(kSettledAt); }
void Journal::markClosed() { mark(kClosedAt); }

std::vector<uint8_t> writtenOver(const std::vector<uint8_t>& old, const std::vector<uint8_t>& next) {
    std::vector<uint8_t> out = next;
    if (old.size() > next.size())
        out.insert(out.end(), old.begin() + static_cast<std::ptrdiff_t>(next.size()), old.end());
    return out;
}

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

}  // namespace murkova
