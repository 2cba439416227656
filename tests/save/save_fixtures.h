// Test fixtures for the save room: a synthetic image builder with chosen
// section offsets and values, a temporary folder, file helpers, a file system
// that fails on purpose, and snapshots of the editor's visible state.
#pragma once

#include "rules/form.h"
#include "save/editor.h"
#include "save/file_io.h"
#include "save/save_image.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>  // chmod (on Windows through io.h: the read-only attribute)

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace murkova::test {

namespace fs = std::filesystem;

// Section layout of a synthetic save; the defaults keep the sections apart:
// state 100..919, items 1000..1030, held items 1100..1107 with marks at
// 1221..1279, header 2160..2243, characters 2300..4059.
struct Layout {
    uint32_t size = 4200;
    uint32_t S = 100;
    uint32_t C = 2300;
    uint32_t I = 1000;
    uint32_t H = 1100;
    uint32_t V = 20;
    uint32_t G = 0;
};

class ImageBuilder {
public:
    // Every byte random (seeded), so that an untouched byte is recognisable.
    explicit ImageBuilder(Layout l = {}, uint32_t seed = 1) : m_layout(l), m_bytes(l.size) {
        std::mt19937 rng(seed);
        for (auto& b : m_bytes) b = static_cast<uint8_t>(rng());
        setU32(layout::kStateOffsetAt, l.S);
        setU32(layout::kCharOffsetAt, l.C);
        setU32(layout::kItemOffsetAt, l.I);
        setU32(layout::kHeldItemOffsetAt, l.H);
        if (l.size >= layout::kSystemHeaderEnd) setU32(layout::kCgOffsetAt, l.G);
        if (uint64_t{l.H} + 8 <= l.size) setU32(uint64_t{l.H} + layout::kHeldV, l.V);
    }

    const Layout& layoutSpec() const { return m_layout; }
    std::vector<uint8_t>& bytes() { return m_bytes; }
    const std::vector<uint8_t>& bytes() const { return m_bytes; }

    ImageBuilder& setU8(uint64_t at, uint8_t v) {
        m_bytes.at(at) = v;
        return *this;
    }
    ImageBuilder& setU16(uint64_t at, uint16_t v) {
        m_bytes.at(at) = static_cast<uint8_t>(v);
        m_bytes.at(at + 1) = static_cast<uint8_t>(v >> 8);
        return *this;
    }
    ImageBuilder& setU32(uint64_t at, uint32_t v) {
        for (int k = 0; k < 4; ++k) m_bytes.at(at + k) = static_cast<uint8_t>(v >> (8 * k));
        return *this;
    }
    uint16_t u16(uint64_t at) const { return static_cast<uint16_t>(m_bytes.at(at) | (m_bytes.at(at + 1) << 8)); }

    uint64_t paramAt(int c, int p) const { return uint64_t{m_layout.C} + 16 + 40 * uint64_t(p) + 2 * uint64_t(c); }
    uint64_t slotAt(int c, int k) const { return paramAt(c, kSlotParameter[static_cast<size_t>(k)]); }
    ImageBuilder& slot(int c, int k, uint16_t v) { return setU16(slotAt(c, k), v); }
    ImageBuilder& state8(uint64_t off, uint8_t v) { return setU8(m_layout.S + off, v); }
    ImageBuilder& state16(uint64_t off, uint16_t v) { return setU16(m_layout.S + off, v); }
    ImageBuilder& item(int k, uint8_t v) { return setU8(m_layout.I + layout::kItemCounts + 2 * uint64_t(k), v); }

    // Values inside every pair's range, so that an open shows them as stored.
    ImageBuilder& plausible() {
        state8(layout::kMonth, 4).state8(layout::kDay, 15).state8(layout::kHour, 3).state8(layout::kMinute, 30);
        state16(layout::kMoney, 1234).state16(layout::kUnit, 56).state16(layout::kFloor, 7);
        for (int k = 0; k < 7; ++k) item(k, static_cast<uint8_t>(10 + k));
        for (int c = 0; c < kCharCount; ++c) plausibleChar(c, c);
        return *this;
    }
    // Character c with values derived from `v` (0..11), all in range.
    ImageBuilder& plausibleChar(int c, int v) {
        const auto u = static_cast<uint16_t>(v);
        slot(c, 0, static_cast<uint16_t>(10 + u));                                              // level
        slot(c, 2, static_cast<uint16_t>(200 + u)).slot(c, 1, static_cast<uint16_t>(150 + u));  // HP
        slot(c, 4, static_cast<uint16_t>(300 + u)).slot(c, 3, static_cast<uint16_t>(250 + u));  // TP
        slot(c, 6, static_cast<uint16_t>(400 + u)).slot(c, 5, static_cast<uint16_t>(350 + u));  // MP
        for (int k = 7; k <= 10; ++k) slot(c, k, static_cast<uint16_t>((u + k) % 10));
        for (int k = 11; k <= 22; ++k) slot(c, k, static_cast<uint16_t>(100 + 10 * u + k));
        for (int k = 23; k <= 25; ++k) slot(c, k, static_cast<uint16_t>(1 + (u + k) % 9));
        slot(c, 26, static_cast<uint16_t>(20 + u));  // EXP, below the cap of level 10
        return *this;
    }

private:
    Layout m_layout;
    std::vector<uint8_t> m_bytes;
};

// UTF-8 text to a path and back. A plain std::string would be read in the
// system's code page on Windows, and a Japanese name would not survive.
inline fs::path pathOf(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }
inline std::string utf8Of(const fs::path& p) {
    const std::u8string u = p.u8string();
    return std::string(u.begin(), u.end());
}

class TempDir {
public:
    TempDir() {
        // A fresh name that nobody else holds: create_directory says whether
        // this call made it (mkdtemp is not on every platform).
        std::random_device seed;
        std::mt19937_64 rng(seed());
        for (int attempt = 0; attempt < 100; ++attempt) {
            fs::path p = fs::temp_directory_path() / ("murkova-save-" + std::to_string(rng() % 1000000000));
            if (fs::create_directory(p)) {
                m_path = p;
                return;
            }
        }
        throw std::runtime_error("cannot make a temporary folder");
    }
    ~TempDir() {
        std::error_code ec;
        // Make everything removable again (tests take write bits away).
        for (auto& e : fs::recursive_directory_iterator(m_path, ec))
            fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(m_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    // Names and paths are UTF-8, as the core takes them.
    std::string file(const std::string& name) const { return utf8Of(m_path / pathOf(name)); }
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

inline void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(pathOf(path), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write fixture " + path);
}

inline std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(pathOf(path), std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::string dataFile(const std::string& name) { return std::string(MURKOVA_TEST_DATA) + "/" + name; }

// The real calls, with faults on request. The faults (and the counts) hit the
// game's files (*.QVX) only, so that a backup or the write record is made as
// usual. With `oneShot`, the first fault that
// strikes clears them all: the write fails, and what follows (putting the old
// bytes back, a retry) runs on a healthy system.
class FaultyFs : public FileSystem {
public:
    size_t writeChunk = std::numeric_limits<size_t>::max();  // partial writes of at most this
    int eintrBeforeEachWrite = 0;                            // EINTR this many times before each write
    int64_t failWriteAfter = -1;  // after this many bytes of one write run, write fails with `writeErrno`
    int writeErrno = ENOSPC;
    bool failFsync = false;
    bool corruptReadBack = false;  // the first byte read back after a write differs
    int64_t readLimit = -1;        // read sees end of file here (a short read)
    bool zeroWrite = false;        // write returns 0
    int openErrno = 0;             // open fails with this
    bool oneShot = false;
    std::function<void(FaultyFs&)> onStrike;  // runs once, when the first fault strikes
    int64_t clock = -1;                       // what nowUtc() says where set
    int64_t freeBytes = -1;                   // what freeSpace() says where set

    int writes = 0;
    int fsyncs = 0;
    int reads = 0;

    int open(const std::string& path, OpenMode mode) override {
        const bool game = path.size() >= 4 && path.compare(path.size() - 4, 4, ".QVX") == 0;
        if (openErrno != 0 && game) {
            errno = openErrno;
            return -1;
        }
        const int fd = FileSystem::open(path, mode);
        if (fd >= 0) {
            m_written.erase(fd);
            if (game) {
                m_faultable.insert(fd);
            } else {
                m_faultable.erase(fd);
            }
        }
        return fd;
    }
    int64_t write(int fd, const void* buf, size_t count, uint64_t offset) override {
        if (m_faultable.count(fd) == 0) return FileSystem::write(fd, buf, count, offset);
        if (m_eintrLeft > 0) {
            --m_eintrLeft;
            errno = EINTR;
            return -1;
        }
        m_eintrLeft = eintrBeforeEachWrite;
        m_written.insert(fd);
        if (zeroWrite) {
            struck();
            return 0;
        }
        if (failWriteAfter >= 0 && offset >= static_cast<uint64_t>(failWriteAfter)) {
            struck();
            errno = writeErrno;
            return -1;
        }
        size_t n = std::min(count, writeChunk);
        if (failWriteAfter >= 0)
            n = std::min<size_t>(n, static_cast<size_t>(static_cast<uint64_t>(failWriteAfter) - offset));
        ++writes;
        return FileSystem::write(fd, buf, n, offset);
    }
    bool flush(int fd) override {
        if (m_faultable.count(fd) == 0) return FileSystem::flush(fd);
        ++fsyncs;
        if (failFsync) {
            struck();
            errno = EIO;
            return false;
        }
        return FileSystem::flush(fd);
    }
    int64_t nowUtc() override { return clock >= 0 ? clock : FileSystem::nowUtc(); }
    bool freeSpace(const std::string& path, uint64_t& bytes) override {
        if (freeBytes < 0) return FileSystem::freeSpace(path, bytes);
        bytes = static_cast<uint64_t>(freeBytes);
        return true;
    }
    int64_t read(int fd, void* buf, size_t count, uint64_t offset) override {
        if (m_faultable.count(fd) == 0) return FileSystem::read(fd, buf, count, offset);
        ++reads;
        if (readLimit >= 0) {
            if (offset >= static_cast<uint64_t>(readLimit)) return 0;
            count = std::min<size_t>(count, static_cast<size_t>(static_cast<uint64_t>(readLimit) - offset));
        }
        const int64_t got = FileSystem::read(fd, buf, count, offset);
        if (got > 0 && corruptReadBack && m_written.count(fd) != 0) {
            static_cast<uint8_t*>(buf)[0] ^= 0x5A;
            struck();
        }
        return got;
    }

private:
    void struck() {
        if (oneShot) {
            writeChunk = std::numeric_limits<size_t>::max();
            failWriteAfter = -1;
            failFsync = corruptReadBack = zeroWrite = false;
            readLimit = -1;
        }
        if (onStrike) std::exchange(onStrike, nullptr)(*this);
    }

    std::set<int> m_faultable;
    std::set<int> m_written;  // handles written since they were opened
    int m_eintrLeft = 0;
};

// Everything of the editor that a refused or failed command must leave alone.
struct EditorSnapshot {
    std::vector<uint8_t> image;
    std::string loadedPath, folder, saveName;
    std::vector<std::string> texts;
    std::vector<int> positions, maxima;
    bool k1 = false, ks1 = false;
    int currentChar = 0;
    std::optional<int> selected;
    uint16_t weekday = 0;

    static EditorSnapshot of(const Editor& e) {
        EditorSnapshot s;
        s.image = e.image().bytes();
        s.loadedPath = e.loadedPath();
        s.folder = e.folder();
        s.saveName = e.saveName();
        for (const PairSpec& p : kPairTable) {
            s.texts.push_back(e.form().edit(p.tag).text);
            s.positions.push_back(e.form().spinner(p.tag).position);
            s.maxima.push_back(e.form().spinner(p.tag).max);
        }
        s.k1 = e.form().saveEnabled();
        s.ks1 = e.form().saveAsEnabled();
        s.currentChar = e.currentChar();
        s.selected = e.selectedChar();
        s.weekday = e.form().weekday();
        return s;
    }
    bool operator==(const EditorSnapshot&) const = default;
};

// An editor over a file system that behaves like the real one until a test
// asks it to fail, with a scratch folder for its files.
class EditorTest : public ::testing::Test {
protected:
    EditorTest() { editor.setDataFolder(data.path().string()); }

    std::string put(const std::string& name, const ImageBuilder& b) {
        const std::string path = dir.file(name);
        writeFile(path, b.bytes());
        return path;
    }
    std::string text(int tag) const { return editor.form().edit(tag).text; }
    int pos(int tag) const { return editor.form().spinner(tag).position; }

    TempDir dir;
    TempDir data;  // backups and the write record
    FaultyFs faulty;
    Editor editor{faulty};
};

}  // namespace murkova::test
