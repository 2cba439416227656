// A Save cut short at every step of its order, by a power loss (what was not
// flushed may be lost) and by a kill (the system keeps what was written):
// the next start finds the old bytes, or the new ones, or a tear it offers
// and puts back; no backup name holds a partial copy; the old bytes are
// always kept once the file no longer holds them; and "Written" is never
// said before the new bytes are on the disk.
#include "save/editor.h"
#include "save/safe_write.h"
#include "save_fixtures.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <map>
#include <set>

namespace murkova::test {
namespace {

// The real files, with every step that changes the disk counted (a write of
// at most kChunk bytes, kSaveChunk for a save so that a cut can fall between
// its edits, a flush, a create, a rename, a removal, a length, a
// flush of a folder). At step `cutAt` the power goes: that step and every
// call after it fail, as on a machine that is off. What the disk held at the
// last flush of each file and of each folder is remembered, so that
// powerLoss() can take back what was not flushed. Flushes themselves do not
// reach the real disk: the loss is played, not waited for.
class PowerCutFs : public FileSystem {
public:
    static constexpr size_t kChunk = 4096;
    static constexpr size_t kSaveChunk = 256;  // the floor at 536, the unit at 918
    int cutAt = -1;
    int steps = 0;
    bool cut = false;
    bool killAtCut = false;  // SIGKILL the process at the cut instead (the child of a kill test)

    int open(const std::string& path, OpenMode mode) override {
        if (cut) return off();
        if (mode == OpenMode::CreateNew) {
            if (!step()) return off();
            const int h = FileSystem::open(path, mode);
            if (h >= 0) {
                m_created.push_back(path);
                m_durable.emplace(path, std::vector<uint8_t>{});
            }
            if (h >= 0) m_paths[h] = path;
            return h;
        }
        const int h = FileSystem::open(path, mode);
        if (h >= 0) m_paths[h] = path;
        return h;
    }
    int64_t read(int h, void* buf, size_t count, uint64_t offset) override {
        return cut ? off() : FileSystem::read(h, buf, count, offset);
    }
    int64_t write(int h, const void* buf, size_t count, uint64_t offset) override {
        if (!step()) return off();
        remember(h);
        const std::string& p = m_paths[h];
        const bool save = p.size() > 4 && p.compare(p.size() - 4, 4, ".QVX") == 0;
        return FileSystem::write(h, buf, std::min(count, save ? kSaveChunk : kChunk), offset);
    }
    bool setLength(int h, uint64_t length) override {
        if (!step()) return off() == 0;
        remember(h);
        return FileSystem::setLength(h, length);
    }
    bool flush(int h) override {
        if (!step()) return off() == 0;
        m_durable[m_paths[h]] = bytesOf(h);
        return true;
    }
    bool rename(const std::string& from, const std::string& to) override {
        if (!step()) return off() == 0;
        if (!FileSystem::rename(from, to)) return false;
        m_renames.emplace_back(from, to);
        if (auto it = m_durable.find(from); it != m_durable.end()) {
            m_durable[to] = it->second;
            m_durable.erase(from);
        }
        return true;
    }
    bool remove(const std::string& path) override {
        if (!step()) return off() == 0;
        m_durable.erase(path);
        return FileSystem::remove(path);
    }
    bool flushFolder(const std::string&) override {
        if (!step()) return off() == 0;
        m_created.clear();
        m_renames.clear();
        return true;
    }
    bool stat(int h, FileStat& out) override { return cut ? off() == 0 : FileSystem::stat(h, out); }
    bool statPath(const std::string& p, FileStat& out) override {
        return cut ? off() == 0 : FileSystem::statPath(p, out);
    }
    bool listFolder(const std::string& p, std::vector<std::string>& names) override {
        return cut ? off() == 0 : FileSystem::listFolder(p, names);
    }

    // What the disk holds after the power came back: where `dataLost`, every
    // file as it was at its last flush; where `namesLost`, every create and
    // rename since the last flush of a folder undone.
    void powerLoss(bool dataLost, bool namesLost) {
        if (dataLost) {
            for (const auto& [path, bytes] : m_durable) {
                if (fs::exists(path)) writeFile(path, bytes);
            }
        }
        if (namesLost) {
            for (auto it = m_renames.rbegin(); it != m_renames.rend(); ++it) fs::rename(it->second, it->first);
            for (const std::string& p : m_created) fs::remove(p);
        }
    }

private:
    bool step() {
        if (cut) return false;
        if (steps++ == cutAt) {
            cut = true;
#ifndef _WIN32
            if (killAtCut) ::kill(::getpid(), SIGKILL);
#endif
            return false;
        }
        return true;
    }
    static int off() {
        errno = EIO;
        return -1;
    }
    // Through the handle: the file may be held off for the Save (a lease),
    // and an open by name would wait for it.
    std::vector<uint8_t> bytesOf(int h) {
        FileStat st;
        std::vector<uint8_t> out;
        if (!FileSystem::stat(h, st)) return out;
        out.resize(static_cast<size_t>(st.size));
        size_t done = 0;
        while (done < out.size()) {
            const int64_t got = FileSystem::read(h, out.data() + done, out.size() - done, done);
            if (got <= 0) break;
            done += static_cast<size_t>(got);
        }
        return out;
    }
    void remember(int h) {
        if (m_durable.count(m_paths[h]) == 0) m_durable[m_paths[h]] = bytesOf(h);
    }

    std::map<int, std::string> m_paths;
    std::map<std::string, std::vector<uint8_t>> m_durable;
    std::vector<std::pair<std::string, std::string>> m_renames;
    std::vector<std::string> m_created;
};

// One Save of `next` over `old`, with or without a Save before it (the
// journal made already, a backup there): the files, and what the next start
// must find.
struct Scene {
    TempDir dir;
    std::string data = dir.file("data");
    std::string path = dir.file("S.QVX");
    std::vector<uint8_t> first;  // what the Save before replaced
    std::vector<uint8_t> old;
    std::vector<uint8_t> next;

    static void edit(Editor& e) {
        e.form().userEdited(tag::Unit, "321");
        e.form().userEdited(tag::Floor, "8");
    }

    // The file and the Save before, through the real calls; and the bytes
    // the Save will write, from the same edits saved in a copy.
    void prepare(bool saveBefore) {
        ImageBuilder b({}, 3);
        b.plausible();
        first = b.bytes();
        writeFile(path, first);
        if (saveBefore) {
            Editor e;
            e.setDataFolder(data);
            ASSERT_TRUE(e.open(path).ok);
            e.form().userEdited(tag::Floor, "7");
            ASSERT_TRUE(e.save(false).ok);
            ASSERT_TRUE(e.settleBackups().ok);
        }
        old = readFile(path);
        const std::string copy = dir.file("copy.QVX");
        writeFile(copy, old);
        Editor e;
        e.setDataFolder(dir.file("elsewhere"));
        ASSERT_TRUE(e.open(copy).ok);
        edit(e);
        ASSERT_TRUE(e.save(false).ok);
        next = readFile(copy);
        ASSERT_NE(next, old);
    }

    // The Save and the settling after it through `fs`, up to its cut.
    static WriteResult::Kind save(PowerCutFs& fs, const std::string& data, const std::string& path) {
        Editor e(fs);
        e.setDataFolder(data);
        EXPECT_TRUE(e.open(path).ok);
        edit(e);
        const WriteResult r = e.save(false);
        if (r.ok) e.settleBackups();
        return r.kind;
    }

    // The steps of a whole Save and its settling, counted once, uncut.
    static int stepsOfAWholeSave(bool saveBefore) {
        Scene s;
        s.prepare(saveBefore);
        PowerCutFs fs;
        EXPECT_EQ(save(fs, s.data, s.path), WriteResult::Kind::Written);
        return fs.steps;
    }

    std::vector<std::string> backupNames() const {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(fs::path(data) / "backups", ec)) {
            const std::string n = e.path().filename().string();
            if (n.size() > 4 && n.compare(n.size() - 4, 4, ".bak") == 0) names.push_back(utf8Of(e.path()));
        }
        return names;
    }

    // The next start, and everything it must leave; whether it found a tear
    // to put back.
    bool expectTheNextStartRight(bool saidWritten) {
        const std::vector<uint8_t> found = readFile(path);
        if (saidWritten) {
            EXPECT_EQ(found, next) << "Written was said before the new bytes were on the disk";
        }
        const std::optional<InterruptedWrite> w = findInterruptedWrite(FileSystem::system(), data);
        if (w) {
            EXPECT_NE(found, old);
            EXPECT_NE(found, next);
            EXPECT_TRUE(restoreInterruptedWrite(FileSystem::system(), data, *w).ok);
            clearInterruptedWrite(FileSystem::system(), data);
            EXPECT_EQ(readFile(path), old);
        } else {
            EXPECT_TRUE(found == old || found == next) << "a tear that is not offered";
        }
        // Every backup name holds a whole save of this file's history, and
        // the old bytes are kept wherever the file no longer holds them.
        bool oldKept = false;
        for (const std::string& b : backupNames()) {
            const std::vector<uint8_t> bytes = readFile(b);
            EXPECT_TRUE(bytes == first || bytes == old) << "a partial copy under " << b;
            oldKept = oldKept || bytes == old;
        }
        if (found != old) {
            EXPECT_TRUE(oldKept) << "the old bytes are gone";
        }
        EXPECT_FALSE(findInterruptedWrite(FileSystem::system(), data).has_value());
        return w.has_value();
    }
};

TEST(PowerCutTest, EveryStepOfASaveSurvivesAPowerLoss) {
    struct Loss {
        const char* what;
        bool dataLost;
        bool namesLost;
    };
    const Loss losses[] = {
        {"nothing unflushed reached the disk", true, true},
        {"the unflushed bytes did, the names did not", false, true},
        {"the names did, the unflushed bytes did not", true, false},
        {"everything written reached the disk", false, false},
    };
    int tears = 0;
    for (const bool saveBefore : {false, true}) {
        const int total = Scene::stepsOfAWholeSave(saveBefore);
        ASSERT_FALSE(::testing::Test::HasFailure());
        ASSERT_GT(total, 6);
        for (int n = 0; n <= total; ++n) {
            for (const Loss& l : losses) {
                SCOPED_TRACE(std::string(saveBefore ? "a later Save" : "the first Save") + ", cut at step " +
                             std::to_string(n) + " of " + std::to_string(total) + ", " + l.what);
                Scene s;
                s.prepare(saveBefore);
                PowerCutFs fs;
                fs.cutAt = n;
                const WriteResult::Kind kind = Scene::save(fs, s.data, s.path);
                EXPECT_EQ(fs.cut, n < total);
                fs.powerLoss(l.dataLost, l.namesLost);
                tears += s.expectTheNextStartRight(kind == WriteResult::Kind::Written) ? 1 : 0;
                if (::testing::Test::HasFailure()) return;
            }
        }
    }
    EXPECT_GT(tears, 0);  // some cuts did tear the save, and it was put back
}

#ifndef _WIN32
// The same Save in a child that is killed at every step in turn: a kill loses
// nothing the system was given, so the next start must find the old bytes,
// the new ones, or a tear of its own that it puts back.
TEST(PowerCutTest, AKillAtEveryStepOfASaveLosesNothing) {
    const int total = Scene::stepsOfAWholeSave(true);
    ASSERT_FALSE(::testing::Test::HasFailure());
    int killed = 0;
    int tears = 0;
    for (int n = 0; n <= total; ++n) {
        SCOPED_TRACE("killed at step " + std::to_string(n) + " of " + std::to_string(total));
        Scene s;
        s.prepare(true);
        const pid_t pid = fork();
        if (pid == 0) {
            PowerCutFs fs;
            fs.cutAt = n;
            fs.killAtCut = true;
            _exit(Scene::save(fs, s.data, s.path) == WriteResult::Kind::Written ? 0 : 1);
        }
        ASSERT_GT(pid, 0);
        int status = 0;
        waitpid(pid, &status, 0);
        const bool wasKilled = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        killed += wasKilled ? 1 : 0;
        tears += s.expectTheNextStartRight(WIFEXITED(status) && WEXITSTATUS(status) == 0) ? 1 : 0;
        if (::testing::Test::HasFailure()) return;
    }
    EXPECT_EQ(killed, total);  // every step but the end
    EXPECT_GT(tears, 0);       // some kills did tear the save, and it was put back
}
#endif

}  // namespace
}  // namespace murkova::test
