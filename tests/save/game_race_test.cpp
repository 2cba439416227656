// The game saving at the moments that hurt a Save: a real second process (the
// stand-in in game_stand_in.cpp) writes its newer save in place or by rename
// when Save's backup appears, between the last comparison and the first byte,
// and while the editor's bytes are on their way; or it holds the file open
// while the editor saves, or writes its save in two pieces around the
// editor's write. Whatever the moment, the game's bytes end up in the file
// (or, where they could not stay, in a backup), a mix is called a mix, the
// player is told, and nothing is called saved that is not on the disk.
#include "save/file_io.h"
#include "save/safe_write.h"
#include "save_fixtures.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <thread>

extern char** environ;

namespace murkova::test {
namespace {

using Kind = WriteResult::Kind;

// The stand-in, started and waited for.
class Game {
public:
    // Saves `bytes` over `save` in `mode`, at once or when a name holding
    // `part` appears in `folder`; returns once the process is watching.
    Game(const std::string& mode, const std::string& save, const std::vector<uint8_t>& bytes,
         const std::string& bytesFile, const std::string& folder = {}, const std::string& part = {})
        : Game(mode, save, bytes, bytesFile,
               folder.empty() ? std::vector<std::string>{} : std::vector<std::string>{folder, part}) {}
    // The stand-in's other modes, with their own arguments after the bytes.
    Game(const std::string& mode, const std::string& save, const std::vector<uint8_t>& bytes,
         const std::string& bytesFile, const std::vector<std::string>& extra) {
        writeFile(bytesFile, bytes);
        std::vector<std::string> args = {MURKOVA_GAME_STAND_IN, mode, save, bytesFile};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int out[2];
        if (::pipe(out) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const int err = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (err != 0) throw std::runtime_error("cannot start the game's stand-in");
        char ready = 0;
        const bool heard = ::read(out[0], &ready, 1) == 1;
        ::close(out[0]);
        if (!heard) throw std::runtime_error("the game's stand-in did not start");
    }
    Game(const Game&) = delete;
    Game& operator=(const Game&) = delete;
    ~Game() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            finish();
        }
    }

    // The exit status once it has saved (0) or failed.
    int finish() {
        int status = 0;
        if (m_pid > 0 && ::waitpid(m_pid, &status, 0) == m_pid) m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    }

    // Whether the process waits in its open for a lease holder to let go.
    bool heldOff() const {
        std::ifstream wchan("/proc/" + std::to_string(m_pid) + "/wchan");
        std::string where;
        std::getline(wchan, where);
        return where.find("lease") != std::string::npos;
    }
    bool running() const {
        int status = 0;
        return ::waitpid(m_pid, &status, WNOHANG) == 0;
    }

private:
    pid_t m_pid = -1;
};

// Runs a hook once, at the editor's first write to the save or right after
// it, and can refuse the lease as the system does while the game holds the
// file open (the player then chooses to overwrite anyway).
class HookFs : public FileSystem {
public:
    std::string save;
    std::function<void()> beforeWrite;
    std::function<void()> afterWrite;
    bool lease = true;
    bool leaseHeld = false;
    uint32_t waitMs = 2000;

    int open(const std::string& path, OpenMode mode) override {
        const int h = FileSystem::open(path, mode);
        if (h >= 0 && path == save) m_handle = h;
        return h;
    }
    bool holdOthersOff(int handle) override {
        leaseHeld = lease && FileSystem::holdOthersOff(handle);
        if (!lease) errno = EAGAIN;
        return leaseHeld;
    }
    uint32_t heldOpenWaitMs() override { return waitMs; }
    int64_t write(int h, const void* buf, size_t count, uint64_t offset) override {
        if (h == m_handle && beforeWrite) std::exchange(beforeWrite, nullptr)();
        const int64_t put = FileSystem::write(h, buf, count, offset);
        if (h == m_handle && afterWrite) std::exchange(afterWrite, nullptr)();
        return put;
    }

private:
    int m_handle = -1;
};

class GameRaceTest : public ::testing::Test {
protected:
    // A loaded save with an edit waiting; the game's newer save differs from
    // both the file and the edit in every section.
    void SetUp() override {
        ImageBuilder b({}, 3);
        b.plausible();
        old = b.bytes();
        path = dir.file("S.QVX");
        writeFile(path, old);
        ImageBuilder g({}, 4);
        g.plausible();
        game = g.bytes();
        hooked.save = path;
        editor.setDataFolder(data.path().string());
        ASSERT_TRUE(editor.open(path).ok);
        editor.form().userEdited(tag::Floor, "9");
    }

    std::string backupsFolder() const { return utf8Of(data.path() / "backups"); }

    // Some backup holds exactly `bytes`.
    bool backedUp(const std::vector<uint8_t>& bytes) const {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(backupsFolder(), ec)) {
            if (readFile(utf8Of(e.path())) == bytes) return true;
        }
        return false;
    }

    // What every moment must leave: the game's save in the file, an honest
    // result, no record, and a guard that asks before the next Save.
    void expectTheGamesSaveKept(const WriteResult& r) {
        const std::vector<uint8_t> now = readFile(path);
        EXPECT_EQ(now, game) << "kind " << static_cast<int>(r.kind) << ": " << r.reason;
        EXPECT_TRUE(r.kind == Kind::Written || r.kind == Kind::Changed || r.kind == Kind::GameWrote ||
                    r.kind == Kind::HeldOpen)
            << static_cast<int>(r.kind) << ": " << r.reason;
        if (r.kind == Kind::GameWrote) {
            EXPECT_NE(r.reason.find("ほかのプログラム（ゲームなど）が"), std::string::npos) << r.reason;
        }
        EXPECT_FALSE(fs::exists(utf8Of(data.path() / "backups" / "write-record")));
        EXPECT_EQ(editor.save(false).kind, Kind::Changed);
        EXPECT_EQ(readFile(path), game);
    }

    TempDir dir;
    TempDir data;
    HookFs hooked;
    Editor editor{hooked};
    std::vector<uint8_t> old;
    std::vector<uint8_t> game;
    std::string path;
};

const char* const kModes[] = {"inplace", "rename"};

// The game watches the backups folder and saves the moment Save's journal
// appears there, before the journal is even written; ten times each way.
TEST_F(GameRaceTest, TheGameSavingWhenTheBackupAppearsKeepsItsSave) {
    int written = 0, changed = 0, gameWrote = 0;
    for (const char* mode : kModes) {
        for (int k = 0; k < 10; ++k) {
            SCOPED_TRACE(std::string(mode) + " " + std::to_string(k));
            writeFile(path, old);
            ASSERT_TRUE(editor.open(path).ok);
            editor.form().userEdited(tag::Floor, std::to_string(10 + k));
            // Only this Save's copy can set the game off.
            fs::remove_all(backupsFolder());
            fs::create_directories(backupsFolder());
            Game g(mode, path, game, dir.file("game.bin"), backupsFolder(), "journal");
            const WriteResult r = editor.save(false);
            ASSERT_EQ(g.finish(), 0) << static_cast<int>(r.kind) << " " << r.reason;
            expectTheGamesSaveKept(r);
            (r.kind == Kind::Written ? written : r.kind == Kind::Changed ? changed : gameWrote)++;
        }
    }
    std::printf(
        "20 saves raced by the game: %d written with the game's save landing after, %d refused before the first byte, "
        "%d kept "
        "after it wrote during the write\n",
        written, changed, gameWrote);
}

// The game saves between the last comparison and the first byte. In place,
// the lease makes its open wait until the editor's write is read back, so the
// game's save lands after it; where the lease cannot be had, that is the
// window left unguarded (measured in bench/). By rename, the new file is
// noticed after the write and left alone.
TEST_F(GameRaceTest, TheGameSavingRightBeforeTheFirstByteKeepsItsSave) {
    for (const char* mode : kModes) {
        SCOPED_TRACE(mode);
        writeFile(path, old);
        ASSERT_TRUE(editor.open(path).ok);
        editor.form().userEdited(tag::Floor, "9");
        std::unique_ptr<Game> g;
        bool probed = false;
        hooked.beforeWrite = [&] {
            g = std::make_unique<Game>(mode, path, game, dir.file("game.bin"));
            if (std::string(mode) == "rename" || !hooked.leaseHeld) {
                g->finish();
                return;
            }
            // In place: the game's open is held off by the lease.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!g->heldOff() && g->running() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
            probed = g->heldOff();
        };
        const WriteResult r = editor.save(false);
        ASSERT_TRUE(g);
        ASSERT_EQ(g->finish(), 0);
        if (std::string(mode) == "inplace") {
            if (!hooked.leaseHeld)
                GTEST_SKIP() << "this file system grants no write lease: the game's in-place save "
                                "right before the first byte is not held off here";
            EXPECT_TRUE(probed) << "the game's open did not wait for the lease";
            EXPECT_EQ(r.kind, Kind::Written) << r.reason;
        } else {
            EXPECT_EQ(r.kind, Kind::GameWrote) << r.reason;
            EXPECT_NE(r.reason.find("新しいファイルに置き換えました"), std::string::npos) << r.reason;
        }
        expectTheGamesSaveKept(r);
    }
}

// The game holds the file open (so no lease can be had) and the player chose
// to overwrite anyway; the game saves while the editor's bytes are on their
// way: after they reached the file and before they were flushed and read
// back. The read-back finds the game's whole save over them: it stays, is
// backed up, and the player is told; the edits are not called saved.
TEST_F(GameRaceTest, TheGameSavingDuringTheWriteKeepsItsSave) {
    for (const char* mode : kModes) {
        SCOPED_TRACE(mode);
        writeFile(path, old);
        ASSERT_TRUE(editor.open(path).ok);
        editor.form().userEdited(tag::Floor, "9");
        hooked.lease = false;
        hooked.afterWrite = [&] {
            Game g(mode, path, game, dir.file("game.bin"));
            ASSERT_EQ(g.finish(), 0);
        };
        const WriteResult r = editor.save(false, false, /*overwriteHeldOpen=*/true);
        EXPECT_EQ(r.kind, Kind::GameWrote) << r.reason;
        if (std::string(mode) == "inplace") {
            EXPECT_TRUE(backedUp(game));
            EXPECT_EQ(r.backupPath.empty() ? std::vector<uint8_t>{} : readFile(r.backupPath), game);
        }
        expectTheGamesSaveKept(r);
    }
}

// The CG pass has the same guard and read-back (overwriting a file held open,
// as the player chose).
TEST_F(GameRaceTest, TheCgPassKeepsAGameSaveMadeDuringItsWrite) {
    Layout l;
    l.size = 3500;
    l.G = 2300;
    const std::string system = dir.file("SZ.QVX");
    writeFile(system, ImageBuilder(l, 6).bytes());
    const std::vector<uint8_t> gameSystem = ImageBuilder(l, 7).bytes();
    hooked.save = system;
    hooked.lease = false;
    hooked.afterWrite = [&] {
        Game g("inplace", system, gameSystem, dir.file("game.bin"));
        ASSERT_EQ(g.finish(), 0);
    };
    const WriteResult r = editor.setCgFlags(system, 1, /*overwriteHeldOpen=*/true);
    EXPECT_EQ(r.kind, Kind::GameWrote) << r.reason;
    EXPECT_EQ(readFile(system), gameSystem);
    EXPECT_TRUE(backedUp(gameSystem));
}

// The game has the file open while the editor saves. It is waited for: a game
// that saves and closes within the wait leaves its save, and the editor sees
// it (Changed); one that keeps the file open past the wait gets nothing
// written at all, not even a backup (HeldOpen), and its later save stands.
TEST_F(GameRaceTest, AFileHeldOpenIsWaitedForThenLeftAlone) {
    struct Case {
        const char* what;
        uint32_t waitMs;
        int holdMs;
        Kind expected;
    };
    const Case cases[] = {
        {"closes within the wait", 5000, 50, Kind::Changed},
        {"keeps it open", 100, 1500, Kind::HeldOpen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(path, old);
        ASSERT_TRUE(editor.open(path).ok);
        editor.form().userEdited(tag::Floor, "9");
        fs::remove_all(backupsFolder());
        hooked.waitMs = c.waitMs;
        Game g("hold", path, game, dir.file("game.bin"),
               std::vector<std::string>{"0", std::to_string(c.holdMs * 1000)});
        // Once the game has the file open: no lease can be had then.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (bool open = false; !open && std::chrono::steady_clock::now() < deadline;) {
            OpenFile probe;
            ASSERT_TRUE(OpenFile::open(hooked, path, probe).ok);
            open = !hooked.FileSystem::holdOthersOff(probe.handle());
            if (!open) hooked.FileSystem::letOthersIn(probe.handle());
        }
        const WriteResult r = editor.save(false);
        EXPECT_EQ(r.kind, c.expected) << r.reason;
        if (r.kind == Kind::HeldOpen) {
            EXPECT_NE(r.reason.find("開いたまま"), std::string::npos) << r.reason;
            EXPECT_EQ(readFile(path), old);
            EXPECT_FALSE(fs::exists(backupsFolder()) && !fs::is_empty(backupsFolder()));
        }
        ASSERT_EQ(g.finish(), 0);
        expectTheGamesSaveKept(r);
    }
}

// Many Saves while the game opens the file at a random moment (before the
// editor or during its Save) and holds it open a random while before it
// saves: not one loses the game's save. CTest runs a few; the full count is
// run by hand:
//   MURKOVA_RACE_TRIALS=2000 save_tests --gtest_filter='*RandomRaces*'
TEST_F(GameRaceTest, RandomRacesWithTheGameHoldingTheFileOpenLoseNothing) {
    const char* asked = std::getenv("MURKOVA_RACE_TRIALS");
    const int trials = asked != nullptr ? std::atoi(asked) : 20;
    std::mt19937 rng(std::random_device{}());
    std::uniform_int_distribution<int> us(0, 15000);
    int lost = 0;
    std::map<Kind, int> kinds;
    for (int k = 0; k < trials; ++k) {
        writeFile(path, old);
        ASSERT_TRUE(editor.open(path).ok);
        editor.form().userEdited(tag::Floor, std::to_string(10 + k % 50));
        Game g("hold", path, game, dir.file("game.bin"),
               std::vector<std::string>{std::to_string(us(rng)), std::to_string(us(rng))});
        const WriteResult r = editor.save(false);
        ASSERT_EQ(g.finish(), 0);
        kinds[r.kind]++;
        if (readFile(path) != game) {
            ++lost;
            ADD_FAILURE() << "trial " << k << ": the game's save was lost; kind " << static_cast<int>(r.kind) << ": "
                          << r.reason;
        }
    }
    std::printf(
        "%d saves raced by a game holding the file open: %d lost; %d written before the game's save, "
        "%d refused as changed, %d refused as held open\n",
        trials, lost, kinds[Kind::Written], kinds[Kind::Changed], kinds[Kind::HeldOpen]);
    EXPECT_EQ(lost, 0);
}

// The game, holding the file open, writes its save in two pieces: the first
// just before the editor's write (after the last comparison), the rest just
// after it, as a buffered writer does. The file then holds the editor's first
// bytes and the game's tail: neither save. The player is told so, never that
// the game's save was kept; the bytes from before the Save and the mix are
// both kept, the mix never offered as a save to go back to.
TEST_F(GameRaceTest, AGameWritingInTwoPiecesAroundTheWriteLeavesAMixThatIsNamedSo) {
    Layout l;
    l.size = 3500;
    l.G = 2300;
    const std::string system = dir.file("SZ.QVX");
    const std::vector<uint8_t> gameSystem = ImageBuilder(l, 7).bytes();
    struct Case {
        const char* what;
        std::string file;
        std::vector<uint8_t> theirs;
        size_t firstPiece;
        std::function<WriteResult()> run;
    };
    const Case cases[] = {
        {"save", path, game, 4096, [&] { return editor.save(false, false, /*overwriteHeldOpen=*/true); }},
        {"CG pass", system, gameSystem, 3000, [&] { return editor.setCgFlags(system, 1, /*overwriteHeldOpen=*/true); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(path, old);
        writeFile(system, ImageBuilder(l, 6).bytes());
        const std::vector<uint8_t> before = readFile(c.file);
        ASSERT_TRUE(editor.open(path).ok);
        editor.form().userEdited(tag::Floor, "9");
        hooked.save = c.file;
        hooked.lease = false;  // the game has the file open
        const std::string go = dir.file("go-on");
        fs::remove(go);
        std::unique_ptr<Game> g;
        hooked.beforeWrite = [&] {
            g = std::make_unique<Game>(
                "twochunk", c.file, c.theirs, dir.file("game.bin"),
                std::vector<std::string>{std::to_string(c.firstPiece), dir.path().string(), "go-on"});
        };
        hooked.afterWrite = [&] {
            writeFile(go, {1});
            ASSERT_EQ(g->finish(), 0);
        };
        const WriteResult r = c.run();
        ASSERT_TRUE(g);
        const std::vector<uint8_t> now = readFile(c.file);
        EXPECT_NE(now, c.theirs);
        EXPECT_EQ(std::vector<uint8_t>(now.begin() + static_cast<std::ptrdiff_t>(c.firstPiece), now.end()),
                  std::vector<uint8_t>(c.theirs.begin() + static_cast<std::ptrdiff_t>(c.firstPiece), c.theirs.end()));
        EXPECT_EQ(r.kind, Kind::Mixed) << r.reason;
        EXPECT_EQ(r.reason.find("そのまま残し"), std::string::npos) << r.reason;
        EXPECT_NE(r.reason.find("混ざった"), std::string::npos) << r.reason;
        ASSERT_FALSE(r.backupPath.empty());
        EXPECT_EQ(readFile(r.backupPath), before);
        ASSERT_FALSE(r.mixPath.empty());
        EXPECT_EQ(readFile(r.mixPath), now);
        EXPECT_EQ(r.mixPath.substr(r.mixPath.size() - 5), ".torn");
        EXPECT_FALSE(fs::exists(utf8Of(data.path() / "backups" / "write-record")));
        // The guard asks before the next Save writes over the mix.
        if (c.file == path) {
            EXPECT_EQ(editor.save(false).kind, Kind::Changed);
        }
    }
}

}  // namespace
}  // namespace murkova::test

#endif  // _WIN32
