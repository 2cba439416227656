// Holding the game off while the editor writes, on Windows: the game's open
// waits for the editor instead of failing, a game that keeps its save open is
// told apart (EAGAIN), and where the system grants no hold at all the guard
// is never told to wait. The game is a second handle on its own thread: an
// oplock is broken by any handle but the one that holds it, whichever
// process made it.
#include "save_fixtures.h"

#include "save/safe_write.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <thread>

namespace murkova::test {
namespace {

const std::vector<uint8_t> kOld(3000, 0x11);
const std::vector<uint8_t> kNew(3000, 0x22);

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE;

HANDLE openAsGame(const std::string& path, DWORD access = GENERIC_READ | GENERIC_WRITE) {
    return CreateFileW(pathOf(path).wstring().c_str(), access, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

std::vector<uint8_t> readThrough(HANDLE h, size_t size) {
    std::vector<uint8_t> out(size);
    OVERLAPPED at{};
    DWORD got = 0;
    if (!ReadFile(h, out.data(), static_cast<DWORD>(size), &got, &at)) got = 0;
    out.resize(got);
    return out;
}

// The game opening its save (and reading it) on a thread of its own, so that
// an open that waits cannot hang the test: whoever holds the file closes it
// before this is destroyed, which ends any hold.
class GameOpening {
public:
    explicit GameOpening(const std::string& path)
        : m_bytes(m_seen.get_future()), m_thread([this, path] {
              m_started = true;
              HANDLE h = openAsGame(path);
              m_opened = true;
              std::vector<uint8_t> bytes;
              if (h != INVALID_HANDLE_VALUE) {
                  bytes = readThrough(h, kNew.size() + 1);
                  CloseHandle(h);
              }
              m_seen.set_value(bytes);
          }) {
        while (!m_started) std::this_thread::yield();
    }
    ~GameOpening() { m_thread.join(); }
    GameOpening(const GameOpening&) = delete;
    GameOpening& operator=(const GameOpening&) = delete;

    bool opened() const { return m_opened; }
    bool doneWithin(std::chrono::seconds limit) { return m_bytes.wait_for(limit) == std::future_status::ready; }
    // What the game read first, once done: empty where its open failed.
    std::vector<uint8_t> bytes() { return m_bytes.get(); }

private:
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_opened{false};
    std::promise<std::vector<uint8_t>> m_seen;
    std::future<std::vector<uint8_t>> m_bytes;
    std::thread m_thread;  // last: it starts once the rest is made
};

// Whether the system grants the hold on a file nobody else has open: either
// it does, or it says it has no such thing (ENOTSUP), never "wait".
bool systemHolds() {
    TempDir dir;
    const std::string path = dir.file("probe.QVX");
    writeFile(path, kOld);
    OpenFile file;
    if (!OpenFile::open(FileSystem::system(), path, file).ok) return false;
    const bool held = FileSystem::system().holdOthersOff(file.handle());
    const int err = errno;
    if (held) FileSystem::system().letOthersIn(file.handle());
    EXPECT_TRUE(held || err == ENOTSUP) << "errno " << err;
    return held;
}

// ---- where the system has no hold --------------------------------------------------

// Wine (8.0) answers every oplock request with ERROR_NOT_SUPPORTED; a file on
// another machine or a handle that cannot hold one is the same. The guard
// must hear "none here", not "held open": the latter would refuse every Save.
TEST(WindowsHold, WithoutAHoldTheGuardIsNeverToldToWait) {
    const bool holds = systemHolds();
    TempDir dir;
    const std::string path = dir.file("S1.QVX");
    writeFile(path, kOld);
    FileSystem& sys = FileSystem::system();

    // A backup's handle is not opened to hold anything.
    const int created = sys.open(dir.file("S1.QVX.bak"), OpenMode::CreateNew);
    ASSERT_GE(created, 0);
    errno = 0;
    EXPECT_FALSE(sys.holdOthersOff(created));
    EXPECT_EQ(errno, ENOTSUP);
    sys.letOthersIn(created);  // nothing held: nothing to give back
    EXPECT_TRUE(sys.close(created));

    // The game keeps its save open.
    const HANDLE game = openAsGame(path);
    ASSERT_NE(game, INVALID_HANDLE_VALUE);
    OpenFile file;
    ASSERT_TRUE(OpenFile::open(sys, path, file).ok);
    errno = 0;
    EXPECT_FALSE(sys.holdOthersOff(file.handle()));
    EXPECT_EQ(errno, holds ? EAGAIN : ENOTSUP);
    // Reads and writes through the save's handle work either way.
    ASSERT_TRUE(file.writeWhole(kNew.data(), kNew.size(), true).ok);
    std::vector<uint8_t> back;
    ASSERT_TRUE(file.readWhole(back).ok);
    EXPECT_EQ(back, kNew);
    EXPECT_EQ(readThrough(game, kNew.size()), kNew);
    ASSERT_TRUE(file.close().ok);
    CloseHandle(game);
}

// ---- where it has one -----------------------------------------------------------------

class WindowsHeld : public ::testing::Test {
protected:
    void SetUp() override {
        if (!systemHolds()) {
            GTEST_SKIP() << "this system grants no oplock (FSCTL_REQUEST_OPLOCK is not supported: Wine answers "
                            "ERROR_NOT_SUPPORTED), so nothing holds the game off and the comparisons guard alone";
        }
        path = dir.file("S1.QVX");
        writeFile(path, kOld);
    }

    TempDir dir;
    std::string path;
};

// The game opens its save while the editor writes: its open neither fails nor
// returns before the editor lets go, and then it sees the whole new save.
TEST_F(WindowsHeld, TheGamesOpenWaitsForTheWriteAndThenSucceeds) {
    FileSystem& sys = FileSystem::system();
    OpenFile file;
    ASSERT_TRUE(OpenFile::open(sys, path, file).ok);
    ASSERT_TRUE(sys.holdOthersOff(file.handle()));

    GameOpening game(path);

    // The write, the flush and the read-back go through the handle that
    // holds the file; none of them lets the game in. (No ASSERT while the
    // file is held: the game's thread is joined only once it is closed.)
    EXPECT_TRUE(file.writeWhole(kNew.data(), kNew.size(), true).ok);
    std::vector<uint8_t> back;
    EXPECT_TRUE(file.readWhole(back).ok);
    EXPECT_EQ(back, kNew);
    EXPECT_FALSE(game.opened()) << "the game's open went through while the editor held the file";

    sys.letOthersIn(file.handle());
    const bool done = game.doneWithin(std::chrono::seconds(30));
    EXPECT_TRUE(file.close().ok);
    ASSERT_TRUE(done) << "the game's open still waited after the editor let go";
    EXPECT_EQ(game.bytes(), kNew);  // opened, and the whole new save at once
}

// A game that has the file open keeps the hold from being had, whatever it
// opened the file for; once it has closed the file the hold is granted.
TEST_F(WindowsHeld, AGameThatHasTheFileOpenIsReportedAsSuchUntilItClosesIt) {
    struct Case {
        const char* why;
        DWORD access;
    };
    const Case cases[] = {
        {"open for reading and writing", GENERIC_READ | GENERIC_WRITE},
        {"open for reading", GENERIC_READ},
        {"open for writing", GENERIC_WRITE},
    };
    FileSystem& sys = FileSystem::system();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const HANDLE game = openAsGame(path, c.access);
        ASSERT_NE(game, INVALID_HANDLE_VALUE);
        OpenFile file;
        ASSERT_TRUE(OpenFile::open(sys, path, file).ok);
        errno = 0;
        EXPECT_FALSE(sys.holdOthersOff(file.handle()));
        EXPECT_EQ(errno, EAGAIN);
        sys.letOthersIn(file.handle());  // nothing held
        CloseHandle(game);
        EXPECT_TRUE(sys.holdOthersOff(file.handle()));
        sys.letOthersIn(file.handle());
        {
            // Let go means let go: the game opens while the editor still has
            // the file open.
            GameOpening again(path);
            const bool done = again.doneWithin(std::chrono::seconds(30));
            EXPECT_TRUE(file.close().ok);
            ASSERT_TRUE(done) << "the game's open waited after the editor let go";
            EXPECT_EQ(again.bytes(), kOld);
        }
    }
}

// The file closed while still held (a restore closes it before the guard
// lets go): the close gives the hold back, and a later letOthersIn is
// harmless.
TEST_F(WindowsHeld, ClosingAHeldFileLetsTheGameIn) {
    FileSystem& sys = FileSystem::system();
    const int h = sys.open(path, OpenMode::ReadWriteExisting);
    ASSERT_GE(h, 0);
    ASSERT_TRUE(sys.holdOthersOff(h));
    EXPECT_TRUE(sys.close(h));
    sys.letOthersIn(h);
    const HANDLE game = openAsGame(path);
    EXPECT_NE(game, INVALID_HANDLE_VALUE);
    CloseHandle(game);
}

// The whole Save: with the game keeping its save open nothing is written,
// not even a backup; "overwrite anyway" writes, and the game's handle still
// reads and writes the file afterwards.
TEST_F(WindowsHeld, ASaveWaitsForTheGameThenAsksAndNeverFailsTheGamesHandle) {
    struct ShortWait : FileSystem {
        uint32_t heldOpenWaitMs() override { return 100; }
    } shortWait;
    TempDir data;
    const ImageBuilder original = ImageBuilder().plausible();
    writeFile(path, original.bytes());
    Editor editor(shortWait);
    editor.setDataFolder(data.path().string());
    ASSERT_TRUE(editor.open(path).ok);
    editor.form().userEdited(tag::Level, "44");

    const HANDLE game = openAsGame(path);
    ASSERT_NE(game, INVALID_HANDLE_VALUE);
    const WriteResult refused = editor.save(false);
    EXPECT_EQ(refused.kind, WriteResult::Kind::HeldOpen) << refused.reason;
    EXPECT_NE(refused.reason.find("開いたまま"), std::string::npos) << refused.reason;
    EXPECT_EQ(readFile(path), original.bytes());
    const fs::path backups = pathOf(SafeWriter(shortWait, data.path().string()).backupsFolder());
    EXPECT_FALSE(fs::exists(backups) && !fs::is_empty(backups));  // not even a backup

    const WriteResult forced = editor.save(false, false, /*overwriteHeldOpen=*/true);
    ASSERT_TRUE(forced.ok) << forced.reason;
    const std::vector<uint8_t> now = readFile(path);
    EXPECT_NE(now, original.bytes());
    EXPECT_EQ(readThrough(game, now.size()), now);
    OVERLAPPED at{};
    DWORD put = 0;
    EXPECT_TRUE(WriteFile(game, kOld.data(), 16, &put, &at)) << GetLastError();
    CloseHandle(game);
}

}  // namespace
}  // namespace murkova::test
