#include "save/backups.h"

#include "save/reasons.h"
#include "save/save_image.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string_view>

namespace murkova {

namespace {

constexpr const char* kBackupsFolderName = "backups";
constexpr const char* kWholeSuffix = ".bak";
constexpr const char* kTearSuffix = ".torn";
constexpr const char* kTemporarySuffix = ".tmp";
constexpr size_t kHashLength = 8;    // hex digits
constexpr size_t kOrderLength = 10;  // decimal digits
constexpr size_t kStampLength = 15;  // YYYYMMDD-HHMMSS
// Orders this program reaches stay far below these: one backup of one file a
// second for 250 years. A name with a larger order was put there by someone
// else; were it continued from, the orders after it would outgrow ten digits
// and never be read again. From kOrderIgnored up a name is no backup of ours
// (not listed, pruned or continued from); a name just below it is not
// continued from either: the next backup then takes the first free order
// above those below kOrderContinued.
constexpr uint64_t kOrderIgnored = 9'000'000'000;
constexpr uint64_t kOrderContinued = 8'000'000'000;
// The longest name most file systems allow: 255 bytes, and on Windows 255
// UTF-16 units.
constexpr size_t kNameLimit = 255;
#ifdef _WIN32
constexpr size_t kPathLimit = 259;  // MAX_PATH less the terminating zero
#endif

// The part after <name> with the longest suffix: ".<hash>.<order>.<stamp>.torn".
constexpr size_t kTailLength = 1 + kHashLength + 1 + kOrderLength + 1 + kStampLength + 5;

uint32_t pathHash(const std::string& path) {
    uint32_t h = 2166136261u;
    for (const char c : path) {
        h ^= static_cast<uint8_t>(c);
        h *= 16777619u;
    }
    return h;
}

std::string hex(uint32_t v) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out(kHashLength, '0');
    for (size_t i = kHashLength; i-- > 0; v >>= 4) out[i] = kDigits[v & 0xF];
    return out;
}

std::string padded(uint64_t value, size_t width) {
    std::string digits = std::to_string(value);
    return digits.size() >= width ? digits : std::string(width - digits.size(), '0') + digits;
}

// UTC; a clock before 1970 or past 9999 shows as the nearest end.
std::string stamp(int64_t seconds) {
    using namespace std::chrono;
    constexpr int64_t kLast = 253402300799;  // 9999-12-31 23:59:59
    const sys_seconds t{std::chrono::seconds{std::clamp<int64_t>(seconds, 0, kLast)}};
    const auto day = floor<days>(t);
    const year_month_day ymd{day};
    const hh_mm_ss<std::chrono::seconds> hms{t - day};
    return padded(static_cast<unsigned>(static_cast<int>(ymd.year())), 4) +
           padded(static_cast<unsigned>(ymd.month()), 2) + padded(static_cast<unsigned>(ymd.day()), 2) + "-" +
           padded(static_cast<uint64_t>(hms.hours().count()), 2) +
           padded(static_cast<uint64_t>(hms.minutes().count()), 2) +
           padded(static_cast<uint64_t>(hms.seconds().count()), 2);
}

bool digitsOnly(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

uint64_t number(std::string_view s) {
    uint64_t v = 0;
    for (const char c : s) v = v * 10 + static_cast<uint64_t>(c - '0');
    return v;
}

bool parseStamp(std::string_view s, int64_t& seconds) {
    if (s.size() != kStampLength || s[8] != '-' || !digitsOnly(s.substr(0, 8)) || !digitsOnly(s.substr(9))) {
        return false;
    }
    using namespace std::chrono;
    const year_month_day ymd{year{static_cast<int>(number(s.substr(0, 4)))},
                             month{static_cast<unsigned>(number(s.substr(4, 2)))},
                             day{static_cast<unsigned>(number(s.substr(6, 2)))}};
    if (!ymd.ok()) return false;
    seconds =
        duration_cast<std::chrono::seconds>(sys_days{ymd}.time_since_epoch()).count() +
        static_cast<int64_t>(number(s.substr(9, 2)) * 3600 + number(s.substr(11, 2)) * 60 + number(s.substr(13, 2)));
    return true;
}

// A character's length where a UTF-8 sequence starts with `lead`: bytes, and
// UTF-16 units (Windows counts its limits in those).
size_t utf8Length(uint8_t lead) { return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1; }
size_t utf16Units(uint8_t lead) { return lead >= 0xF0 ? 2 : 1; }

#ifdef _WIN32
size_t unitsOf(const std::string& s) {
    size_t units = 0;
    for (size_t i = 0; i < s.size(); i += utf8Length(static_cast<uint8_t>(s[i])))
        units += utf16Units(static_cast<uint8_t>(s[i]));
    return units;
}
#endif

// `name` cut at a character's start to at most `bytes` bytes and `units`
// UTF-16 units, so the shortened name still reads as the file's.
std::string shortened(const std::string& name, size_t bytes, size_t units) {
    size_t end = 0;
    size_t used = 0;
    while (end < name.size()) {
        const auto lead = static_cast<uint8_t>(name[end]);
        const size_t next = std::min(name.size(), end + utf8Length(lead));
        if (next > bytes || used + utf16Units(lead) > units) break;
        used += utf16Units(lead);
        end = next;
    }
    return name.substr(0, end);
}

enum class Suffix { Whole, Tear, Temporary };

struct ParsedName {
    std::string key;  // "<name>.<hash>."
    uint64_t order = 0;
    int64_t madeAtUtc = 0;
    Suffix suffix = Suffix::Whole;
};

bool endsWith(std::string_view s, std::string_view end) {
    return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

// "<name>.<hash>.<order>.<stamp><suffix>"; anything else is not a backup of
// this program's making and is left alone.
bool parseName(std::string_view n, ParsedName& out) {
    if (endsWith(n, kWholeSuffix)) {
        out.suffix = Suffix::Whole;
        n.remove_suffix(std::strlen(kWholeSuffix));
    } else if (endsWith(n, kTearSuffix)) {
        out.suffix = Suffix::Tear;
        n.remove_suffix(std::strlen(kTearSuffix));
    } else if (endsWith(n, kTemporarySuffix)) {
        out.suffix = Suffix::Temporary;
        n.remove_suffix(std::strlen(kTemporarySuffix));
    } else {
        return false;
    }
    const size_t fixed = 1 + kHashLength + 1 + kOrderLength + 1 + kStampLength;
    if (n.size() <= fixed) return false;
    const std::string_view tail = n.substr(n.size() - fixed);
    if (tail[0] != '.' || tail[1 + kHashLength] != '.' || tail[2 + kHashLength + kOrderLength] != '.') return false;
    const std::string_view order = tail.substr(2 + kHashLength, kOrderLength);
    if (!digitsOnly(order) || !parseStamp(tail.substr(3 + kHashLength + kOrderLength), out.madeAtUtc)) return false;
    out.order = number(order);
    if (out.order >= kOrderIgnored) return false;
    out.key = std::string(n.substr(0, n.size() - fixed + 1 + kHashLength + 1));
    return true;
}

// Whether a backup holds a save or a system save this program can read.
bool validSave(const std::vector<uint8_t>& bytes) {
    SaveImage image(bytes);
    return image.checkSaveLayout().ok || image.checkSystemLayout().ok;
}

struct Entry {
    std::string name;
    ParsedName parsed;
};

}  // namespace

std::string backupKey(const std::string& backupsFolder, const std::string& target) {
    const size_t bytes = kNameLimit - kTailLength;
    size_t units = kNameLimit - kTailLength;
#ifdef _WIN32
    // Windows counts a name's and a path's limits in UTF-16 units, and the
    // whole path of a copy has to fit as well. The byte limit stays: under
    // Wine the name lands on a file system that counts bytes.
    const size_t used = unitsOf(backupsFolder) + 1 + kTailLength;
    units = used >= kPathLimit ? 1 : std::min(units, kPathLimit - used);
#else
    (void)backupsFolder;
#endif
    std::string name = shortened(fileNameOf(target), bytes, units);
    if (name.empty()) name.push_back('_');
    return name + "." + hex(pathHash(target)) + ".";
}

Status readBackup(FileSystem& fs, const std::string& backupPath, std::vector<uint8_t>& bytes) {
    OpenFile file;
    if (Status st = OpenFile::open(fs, backupPath, file, OpenMode::ReadExisting); !st) return st;
    return file.readWholeAsOpened(bytes, kMaxFileSize);
}

namespace {

// Every name in the folder that belongs to the file with `key`, by order.
std::vector<Entry> entriesOf(FileSystem& fs, const std::string& folder, const std::string& key) {
    std::vector<std::string> names;
    std::vector<Entry> mine;
    if (!fs.listFolder(folder, names)) return mine;
    for (std::string& n : names) {
        ParsedName p;
        if (parseName(n, p) && p.key == key) mine.push_back({std::move(n), std::move(p)});
    }
    std::sort(mine.begin(), mine.end(), [](const Entry& a, const Entry& b) {
        return a.parsed.order != b.parsed.order ? a.parsed.order < b.parsed.order : a.name < b.name;
    });
    return mine;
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

std::string backupsFolderIn(const std::string& dataFolder) { return joinPath(dataFolder, kBackupsFolderName); }

bool flushFolderOk(FileSystem& fs, const std::string& folder) { return fs.flushFolder(folder) || errno == EINVAL; }

bool isBackupOf(const std::string& backupsFolder, const std::string& target, const std::string& backupPath) {
    const std::string name = fileNameOf(backupPath);
    ParsedName parsed;
    return joinPath(backupsFolder, name) == backupPath && parseName(name, parsed) &&
           parsed.suffix != Suffix::Temporary && parsed.key == backupKey(backupsFolder, target);
}

Status BackupStore::makeFolder() {
    if (m_fs.createFolders(m_folder)) return Status::success();
    const int err = errno;
    return Status::failure(withSystemReason("バックアップのフォルダー " + m_folder + " を作れません", err), err);
}

std::vector<BackupInfo> BackupStore::list(const std::string& target) {
    std::vector<BackupInfo> out;
    for (const Entry& e : entriesOf(m_fs, m_folder, backupKey(m_folder, target))) {
        if (e.parsed.suffix == Suffix::Temporary) continue;
        out.push_back(
            {joinPath(m_folder, e.name), e.parsed.madeAtUtc, e.parsed.order, e.parsed.suffix == Suffix::Tear});
    }
    return out;
}

void BackupStore::removeLeftovers(const std::string& target) {
    for (const Entry& e : entriesOf(m_fs, m_folder, backupKey(m_folder, target))) {
        if (e.parsed.suffix == Suffix::Temporary) m_fs.remove(joinPath(m_folder, e.name));
    }
}

namespace {

std::string nameOf(const std::string& key, uint64_t order, int64_t madeAt, Suffix suffix) {
    const char* end = suffix == Suffix::Whole ? kWholeSuffix : suffix == Suffix::Tear ? kTearSuffix : kTemporarySuffix;
    return key + padded(order, kOrderLength) + "." + stamp(madeAt) + end;
}

bool sameBytes(FileSystem& fs, const std::string& path, const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> there;
    return readBackup(fs, path, there) && there == bytes;
}

}  // namespace

namespace {

// After every copy there is, whatever the clock says.
uint64_t orderAfter(const std::vector<Entry>& entries) {
    uint64_t order = 1;
    uint64_t below = 1;
    for (const Entry& e : entries) {
        order = std::max(order, e.parsed.order + 1);
        if (e.parsed.order < kOrderContinued) below = std::max(below, e.parsed.order + 1);
    }
    return order >= kOrderIgnored ? below : order;  // taken orders are stepped over in store()
}

}  // namespace

std::string BackupStore::nextPath(const std::string& target, bool editorTear) {
    const std::string key = backupKey(m_folder, target);
    const bool guessed = m_hint != nullptr && m_hint->next != 0 && m_hint->folder == m_folder && m_hint->key == key;
    const uint64_t order = guessed ? m_hint->next : orderAfter(entriesOf(m_fs, m_folder, key));
    return joinPath(m_folder, nameOf(key, order, m_fs.nowUtc(), editorTear ? Suffix::Tear : Suffix::Whole));
}

Status BackupStore::store(const std::string& target, const std::vector<uint8_t>& bytes, std::string& path) {
    ParsedName planned;
    if (!isBackupOf(m_folder, target, path) || !parseName(fileNameOf(path), planned))
        return Status::failure("バックアップの名前 " + path + " が正しくありません");
    if (m_hint != nullptr) m_hint->next = 0;  // until this copy has its name
    if (Status st = makeFolder(); !st) return st;
    removeLeftovers(target);
    const std::string temporary =
        joinPath(m_folder, nameOf(planned.key, planned.order, planned.madeAtUtc, Suffix::Temporary));
    OpenFile file;
    if (Status st = OpenFile::open(m_fs, temporary, file, OpenMode::CreateNew); !st) return st;
    Status st = file.writeWhole(bytes.data(), bytes.size(), /*flush=*/true);
    if (st) st = file.close();
    if (!st) {
        file.close();
        m_fs.remove(temporary);  // a partial copy is no backup
        return st;
    }
    // Only a whole copy ever carries a backup's name.
    uint64_t order = planned.order;
    for (int tries = 0;; ++tries, ++order) {
        const std::string name = nameOf(planned.key, order, planned.madeAtUtc, planned.suffix);
        if (m_fs.rename(temporary, joinPath(m_folder, name))) {
            path = joinPath(m_folder, name);
            break;
        }
        const int err = errno;
        if (err == EEXIST && sameBytes(m_fs, joinPath(m_folder, name), bytes)) {
            // An earlier try made this very copy and was cut off after.
            m_fs.remove(temporary);
            path = joinPath(m_folder, name);
            break;
        }
        if (err != EEXIST || tries >= 100) {
            m_fs.remove(temporary);
            return Status::failure(withSystemReason("バックアップ " + name + " に名前を付けられません", err), err);
        }
    }
    if (!flushFolderOk(m_fs, m_folder)) {
        const int err = errno;
        return Status::failure(
            withSystemReason("バックアップのフォルダー " + m_folder + " をディスクに書き出せません", err), err);
    }
    prune(target, path);
    return Status::success();
}

// Keeps the newest kBackupsKept whole copies and as many torn ones, and the
// newest copy of a valid save even when it is older than those. A copy that
// cannot be removed is no reason to refuse the save.
void BackupStore::prune(const std::string& target, const std::string& made) {
    const std::string key = backupKey(m_folder, target);
    std::vector<Entry> entries = entriesOf(m_fs, m_folder, key);
    // Pruning takes the oldest only, so the order after these stays right.
    if (m_hint != nullptr) *m_hint = {m_folder, key, orderAfter(entries)};
    std::vector<Entry> whole;
    std::vector<Entry> torn;
    for (Entry& e : entries) {
        if (e.parsed.suffix == Suffix::Whole) {
            whole.push_back(std::move(e));
        } else if (e.parsed.suffix == Suffix::Tear) {
            torn.push_back(std::move(e));
        }
    }
    const auto path = [&](const Entry& e) { return joinPath(m_folder, e.name); };
    if (torn.size() > kBackupsKept) {
        for (size_t i = 0; i + kBackupsKept < torn.size(); ++i) {
            if (path(torn[i]) != made) m_fs.remove(path(torn[i]));
        }
    }
    if (whole.size() <= kBackupsKept) return;
    // The newest copy of a valid save, looked for from the newest down:
    // usually the first one read.
    std::string spared;
    for (size_t i = whole.size(); i-- > 0;) {
        std::vector<uint8_t> bytes;
        if (readBackup(m_fs, path(whole[i]), bytes) && validSave(bytes)) {
            spared = path(whole[i]);
            break;
        }
    }
    for (size_t i = 0; i + kBackupsKept < whole.size(); ++i) {
        const std::string p = path(whole[i]);
        if (p != made && p != spared) m_fs.remove(p);
    }
}

}  // namespace murkova
