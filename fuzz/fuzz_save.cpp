// Feeds arbitrary bytes through everything a file reaches: the load and its
// checks, every game-wide value, all twelve characters through the rules,
// StoreChar, both kinds of write, and the CG pass on the same bytes read as a
// system save file. Files live in memory behind the editor's FileSystem seam,
// so a run costs no disk and leaves nothing behind.
//
// Besides crashes and sanitizer reports, the harness stops on a broken
// promise: a refused file must leave nothing loaded, a failed write must leave
// the target file and the image as they were, a successful write must put the
// image into the file without changing its length, the CG pass may change no
// byte but its flags, and every pair's box must show its spinner's value.
#include "save/editor.h"
#include "save/file_io.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace murkova {
namespace {

// Whole files by path; every descriptor reads and writes its file directly.
class MemoryFileSystem : public FileSystem {
public:
    std::map<std::string, std::vector<uint8_t>> files;

    int open(const std::string& path, OpenMode mode) override {
        const bool exists = files.count(path) != 0;
        if (mode == OpenMode::CreateNew ? exists : !exists) {
            errno = exists ? EEXIST : ENOENT;
            return -1;
        }
        files[path];
        const int fd = m_next++;
        m_open[fd] = path;
        return fd;
    }
    bool stat(int fd, FileStat& st) override {
        auto* file = lookup(fd);
        if (file == nullptr) return false;
        st = FileStat{file->size(), true, false, true};
        return true;
    }
    int64_t read(int fd, void* buf, size_t count, uint64_t offset) override {
        auto* file = lookup(fd);
        if (file == nullptr) return -1;
        const auto at = static_cast<size_t>(offset);
        if (at >= file->size()) return 0;
        const size_t n = std::min(count, file->size() - at);
        std::memcpy(buf, file->data() + at, n);
        return static_cast<int64_t>(n);
    }
    int64_t write(int fd, const void* buf, size_t count, uint64_t offset) override {
        auto* file = lookup(fd);
        if (file == nullptr) return -1;
        const auto at = static_cast<size_t>(offset);
        if (file->size() < at + count) file->resize(at + count);
        std::memcpy(file->data() + at, buf, count);
        return static_cast<int64_t>(count);
    }
    bool setLength(int fd, uint64_t length) override {
        auto* file = lookup(fd);
        if (file == nullptr) return false;
        file->resize(static_cast<size_t>(length));
        return true;
    }
    bool flush(int fd) override { return lookup(fd) != nullptr; }
    bool close(int fd) override {
        if (m_open.erase(fd) == 0) {
            errno = EBADF;
            return false;
        }
        return true;
    }
    bool remove(const std::string& path) override {
        if (files.erase(path) == 0) {
            errno = ENOENT;
            return false;
        }
        return true;
    }
    // Folders are implied by the names of the files in them.
    bool createFolders(const std::string&) override { return true; }
    bool listFolder(const std::string& path, std::vector<std::string>& names) override {
        names.clear();
        const std::string prefix = path + "/";
        for (const auto& [name, bytes] : files) {
            if (name.compare(0, prefix.size(), prefix) == 0 && name.find('/', prefix.size()) == std::string::npos)
                names.push_back(name.substr(prefix.size()));
        }
        return true;
    }
    bool flushFolder(const std::string&) override { return true; }
    bool allClosed() const { return m_open.empty(); }

private:
    std::vector<uint8_t>* lookup(int fd) {
        auto it = m_open.find(fd);
        if (it == m_open.end()) {
            errno = EBADF;
            return nullptr;
        }
        return &files[it->second];
    }
    std::map<int, std::string> m_open;
    int m_next = 3;
};

void require(bool holds, const char* promise) {
    if (holds) return;
    std::fprintf(stderr, "broken promise: %s\n", promise);
    std::abort();
}

uint32_t readU32(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
           static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// A spinner and its box agree once a save is open (money lives in its text
// alone, and the EXP cap box is a display).
void requirePairsAgree(const Form& form) {
    for (const PairSpec& spec : kPairTable) {
        if (spec.tag == tag::ExpCap) continue;
        const std::string& text = form.edit(spec.tag).text;
        if (spec.tag == tag::Money) {
            require(form.textValue(spec.tag) >= 0 && form.textValue(spec.tag) <= 65535, "money stays in 0..65535");
            continue;
        }
        const Spinner& s = form.spinner(spec.tag);
        require(s.position >= s.min && s.position <= s.max, "a position stays in its range");
        require(text == std::to_string(s.position), "a box shows its spinner's value");
    }
}

const std::string kSave = "/mem/saves/\xe3\x82\x80\xe3\x82\x8b\xe3\x81\x8b\xe3\x81\xaeS1.QVX";
const std::string kCopy = "/mem/copies/S2.QVX";
const std::string kSystem = "/mem/saves/SZ.QVX";
const std::string kData = "/mem/data";

// One write: on success the file holds the image at its old length; on
// failure neither the file nor the image changed.
void checkedWrite(Editor& editor, MemoryFileSystem& fs, const std::string& path, bool itemCheck) {
    const std::vector<uint8_t> fileBefore = fs.files[path];
    const std::vector<uint8_t> imageBefore = editor.image().bytes();
    const Status st = editor.writeSave(path, itemCheck);
    require(fs.allClosed(), "a write closes its file");
    if (st) {
        require(fs.files[path] == editor.image().bytes(), "a successful write puts the image into the file");
        require(fs.files[path].size() == fileBefore.size(), "a write keeps the file's length");
        require(!editor.form().saveEnabled(), "a successful write disables Save");
    } else {
        require(!st.reason.empty(), "a failed write says why");
        require(fs.files[path] == fileBefore, "a failed write leaves the file as it was");
        require(editor.image().bytes() == imageBefore, "a failed write leaves the image as it was");
    }
}

void runSave(MemoryFileSystem& fs, const std::vector<uint8_t>& bytes) {
    fs.files[kSave] = bytes;
    fs.files[kCopy] = bytes;
    Editor editor(fs);
    editor.setDataFolder(kData);
    const Status opened = editor.open(kSave);
    require(fs.allClosed(), "an open closes its file");
    if (!opened) {
        require(!opened.reason.empty(), "a refused file says why");
        require(!editor.loaded() && editor.image().empty(), "a refused file loads nothing");
        require(editor.writeSave(kCopy, true).ok == false, "nothing is written without a loaded save");
        require(fs.files[kCopy] == bytes, "nothing is written without a loaded save");
        return;
    }
    require(editor.image().bytes() == bytes, "the load is byte for byte");
    requirePairsAgree(editor.form());

    // Every character through ShowChar, the rules and StoreChar, then back to
    // the protagonist so that the next switch stores an edited character.
    for (int c = 0; c < kCharCount; ++c) {
        editor.comboBoxChange(c);
        requirePairsAgree(editor.form());
    }
    editor.comboBoxChange(0);

    // Every arrow the user can reach once each way, then the quick-fill buttons.
    for (const PairSpec& spec : kPairTable) {
        if (!spec.spinnerVisible) continue;
        editor.form().clickSpinner(spec.tag, +1);
        editor.form().clickSpinner(spec.tag, -1);
    }
    requirePairsAgree(editor.form());
    editor.form().button1Click();
    editor.form().button2Click();
    requirePairsAgree(editor.form());
    editor.storeChar(editor.currentChar());

    checkedWrite(editor, fs, kCopy, /*itemCheck=*/true);
    checkedWrite(editor, fs, kSave, /*itemCheck=*/false);

    // A file the open refuses leaves the previous save loaded.
    const std::vector<uint8_t> image = editor.image().bytes();
    fs.files[kCopy] = {};
    require(!editor.open(kCopy), "an empty file is refused");
    require(editor.loaded() && editor.image().bytes() == image, "a refused file keeps the loaded save");
}

void runSystem(MemoryFileSystem& fs, const std::vector<uint8_t>& bytes) {
    for (uint8_t mode : {uint8_t{1}, uint8_t{0}}) {
        fs.files[kSystem] = bytes;
        Editor editor(fs);
        editor.setDataFolder(kData);
        const Status st = editor.setCgFlags(kSystem, mode);
        require(fs.allClosed(), "the CG pass closes its file");
        const std::vector<uint8_t>& after = fs.files[kSystem];
        if (!st) {
            require(after == bytes, "a refused system file is left as it was");
            continue;
        }
        require(after.size() == bytes.size(), "the CG pass keeps the file's length");
        // Only the flag bytes and the state mark may change; both starts come
        // from the header as it was read.
        const uint64_t s = readU32(bytes, layout::kStateOffsetAt);
        const uint64_t g = readU32(bytes, layout::kCgOffsetAt);
        std::set<uint64_t> flags = {s + layout::kCgSeen, g + layout::kCgAlwaysOn};
        for (const layout::CgRun& run : layout::kCgRuns) {
            for (int k = 0; k < run.count; ++k) flags.insert(g + run.first + 2 * static_cast<uint64_t>(k));
        }
        for (size_t i = 0; i < bytes.size(); ++i) {
            if (flags.count(i) == 0) require(after[i] == bytes[i], "the CG pass changes its flags only");
        }
        require(after[g + layout::kCgAlwaysOn] == 1, "the always-on flag ends at 1");
    }
}

}  // namespace
}  // namespace murkova

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    murkova::MemoryFileSystem fs;
    murkova::runSave(fs, bytes);
    murkova::runSystem(fs, bytes);
    return 0;
}
