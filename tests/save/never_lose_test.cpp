// Never losing a save: the guard against writing over the game's newer save,
// a backup before every overwrite, the old bytes put back after a failed
// write, the record a cut-short write leaves and the start-up check, the size
// cap, and the reasons a player reads.
#include "never_lose_fixture.h"
#include "save/reasons.h"
#include "save/safe_write.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

namespace murkova::test {
namespace {

// ---- the guard --------------------------------------------------------------------

// The game saves again after the editor opened the file, in each of its ways.
struct GameSave {
    const char* how;
    void (*save)(const std::string& path, const std::vector<uint8_t>& game);
};

const GameSave kGameSaves[] = {
    {"in place, same size", [](const std::string& p, const std::vector<uint8_t>& g) { writeFile(p, g); }},
    {"by rename",
     [](const std::string& p, const std::vector<uint8_t>& g) {
         writeFile(p + ".tmp", g);
         fs::rename(p + ".tmp", p);
     }},
    {"longer",
     [](const std::string& p, const std::vector<uint8_t>& g) {
         std::vector<uint8_t> longer = g;
         longer.insert(longer.end(), 700, 0xA5);
         writeFile(p, longer);
     }},
    {"shorter", [](const std::string& p,
                   const std::vector<uint8_t>& g) { writeFile(p, std::vector<uint8_t>(g.begin(), g.end() - 100)); }},
};

TEST_F(NeverLoseTest, SaveNeverWritesOverTheGamesNewerSaveUnlessTold) {
    for (const GameSave& g : kGameSaves) {
        SCOPED_TRACE(g.how);
        TempDir here;
        Editor e(faulty);
        e.setDataFolder(here.file("data"));
        ImageBuilder mine({}, 3);
        mine.plausible();
        const std::string path = here.file("S1.QVX");
        writeFile(path, mine.bytes());
        ASSERT_TRUE(e.open(path).ok);
        e.form().userEdited(tag::Unit, "321");

        ImageBuilder game({}, 4);
        game.plausible();
        g.save(path, game.bytes());
        const std::vector<uint8_t> gameFile = readFile(path);
        const EditorSnapshot before = EditorSnapshot::of(e);

        // Asked first: nothing written, nothing backed up, nothing changed.
        const WriteResult refused = e.save(false);
        EXPECT_EQ(refused.kind, WriteResult::Kind::Changed);
        EXPECT_NE(refused.reason.find("「S1.QVX」"), std::string::npos) << refused.reason;
        EXPECT_NE(refused.reason.find("ほかのプログラム"), std::string::npos) << refused.reason;
        EXPECT_EQ(readFile(path), gameFile);
        EXPECT_FALSE(fs::exists(here.file("data/backups")));
        EXPECT_TRUE(EditorSnapshot::of(e) == before);

        // Told to overwrite: written in place, never shortened, and the
        // game's save is in the backup.
        const WriteResult forced = e.save(false, /*overwriteChanged=*/true);
        ASSERT_TRUE(forced.ok) << forced.reason;
        const std::vector<uint8_t> out = readFile(path);
        const std::vector<uint8_t>& image = e.image().bytes();
        ASSERT_EQ(out.size(), std::max(image.size(), gameFile.size()));
        EXPECT_TRUE(std::equal(image.begin(), image.end(), out.begin()));
        ASSERT_TRUE(e.settleBackups().ok);
        EXPECT_EQ(readFile(forced.backupPath), gameFile);

        // What the editor wrote itself is no change by another program.
        e.form().userEdited(tag::Unit, "322");
        EXPECT_TRUE(e.save(false).ok);
    }
}

TEST_F(NeverLoseTest, ReopeningTakesTheGamesSaveAndSaveAsAsksNothing) {
    const std::string path = openEdited();
    ImageBuilder game({}, 9);
    game.plausible().state16(layout::kUnit, 777);
    writeFile(path, game.bytes());
    ASSERT_EQ(editor.save(false).kind, WriteResult::Kind::Changed);
    // Reopen: the edits are gone and the game's values are shown.
    ASSERT_TRUE(editor.open(path).ok);
    EXPECT_EQ(text(tag::Unit), "777");
    EXPECT_EQ(editor.image().bytes(), game.bytes());

    // Save As to another existing file: the player chose it; its old bytes
    // are backed up all the same.
    ImageBuilder other({}, 11);
    const std::string b = put("B.QVX", other);
    const WriteResult r = editor.writeSave(b, false);
    ASSERT_TRUE(r.ok) << r.reason;
    EXPECT_EQ(backupBytes(r.backupPath), other.bytes());
    EXPECT_EQ(readFile(b), editor.image().bytes());
}

// ---- backups --------------------------------------------------------------------

TEST_F(NeverLoseTest, EveryOverwriteIsBackedUpFirstWithTheOldBytes) {
    const std::string path = openEdited("S1.QVX");
    const std::vector<uint8_t> s1 = readFile(path);
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    const WriteResult saved = editor.save(false);
    ASSERT_TRUE(saved.ok) << saved.reason;
    EXPECT_EQ(backupBytes(saved.backupPath), s1);
    // The game shares the file: the same one, written in place.
    struct stat after {};
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(readFile(path), editor.image().bytes());

    ImageBuilder target({}, 5);
    const std::string b = put("S2.QVX", target);
    const WriteResult savedAs = editor.writeSave(b, false);
    ASSERT_TRUE(savedAs.ok) << savedAs.reason;
    EXPECT_EQ(backupBytes(savedAs.backupPath), target.bytes());

    Layout l;
    l.size = 3500;
    l.G = 2300;
    ImageBuilder system(l, 6);
    const std::string z = put("SZ.QVX", system);
    const WriteResult cg = editor.setCgFlags(z, 1);
    ASSERT_TRUE(cg.ok) << cg.reason;
    EXPECT_EQ(backupBytes(cg.backupPath), system.bytes());

    // Named after their files, in the backups folder, flushed and complete;
    // no record and no temporary copy left behind.
    const std::vector<std::string> names = backups();
    ASSERT_EQ(names.size(), 3u);
    for (const std::string& n : names) {
        SCOPED_TRACE(n);
        const bool named = n.rfind("S1.QVX.", 0) == 0 || n.rfind("S2.QVX.", 0) == 0 || n.rfind("SZ.QVX.", 0) == 0;
        EXPECT_TRUE(named);
        EXPECT_EQ(n.size(), 7 + 8 + 1 + 10 + 1 + 15 + 4);  // name. hash. order. YYYYMMDD-HHMMSS .bak
    }
    SafeWriter writer(FileSystem::system(), data.path().string());
    const std::vector<BackupInfo> s1Backups = writer.listBackups(path);
    ASSERT_EQ(s1Backups.size(), 1u);
    EXPECT_EQ(s1Backups[0].path, saved.backupPath);
    EXPECT_FALSE(s1Backups[0].editorTear);
    std::vector<uint8_t> listed;
    ASSERT_TRUE(readBackup(FileSystem::system(), s1Backups[0].path, listed).ok);
    EXPECT_EQ(listed, s1);
    EXPECT_EQ(fs::path(saved.backupPath).parent_path(), fs::path(backupsFolder()));
    EXPECT_FALSE(entryOpen());
}

// 25 saves while the clock jumps back 400 days after the fifth: the newest
// 20 made are kept, in the order made, whatever their time stamps say; names
// of other files and of other programs stay.
TEST_F(NeverLoseTest, KeepsTheNewestTwentyMadeWhateverTheClockSays) {
    fs::create_directories(backupsFolder());
    const std::vector<std::string> foreign = {"S.QVX.20000101-000000-000000.bak", "S.QVX.notes",
                                              "T.QVX.0badf00d.0000000001.20000101-000000.bak"};
    for (const std::string& n : foreign) writeFile(backupsFolder() + "/" + n, {1});

    const std::string path = openEdited("S.QVX");
    SafeWriter writer(faulty, data.path().string());
    const int64_t start = 1800000000;
    std::vector<std::vector<uint8_t>> before;
    std::vector<int64_t> clock;
    for (int k = 0; k < 25; ++k) {
        clock.push_back(k < 5 ? start + k : start - 400 * 86400 + k);
        faulty.clock = clock.back();
        editor.form().userEdited(tag::Unit, std::to_string(200 + k));
        before.push_back(readFile(path));
        const WriteResult r = editor.save(false);
        ASSERT_TRUE(r.ok) << r.reason;
        // The copy just made is the newest one, and the previous save's stays.
        const std::vector<BackupInfo> list = writer.listBackups(path);
        ASSERT_FALSE(list.empty());
        EXPECT_EQ(list.back().path, r.backupPath);
        if (k > 0) {
            EXPECT_EQ(list[list.size() - 2].madeAtUtc, clock[static_cast<size_t>(k) - 1]);
        }
    }
    const std::vector<BackupInfo> list = writer.listBackups(path);
    ASSERT_EQ(list.size(), kBackupsKept);
    for (size_t k = 0; k < list.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(readFile(list[k].path), before[k + 5]);
        EXPECT_EQ(list[k].madeAtUtc, clock[k + 5]);
        EXPECT_FALSE(list[k].editorTear);
        if (k > 0) {
            EXPECT_GT(list[k].order, list[k - 1].order);
        }
    }
    for (const std::string& n : foreign) EXPECT_TRUE(fs::exists(backupsFolder() + "/" + n)) << n;
}

TEST_F(NeverLoseTest, NoBackupNoWrite) {
    const std::string path = openEdited();
    const std::vector<uint8_t> old = readFile(path);
    // The data folder lies below a plain file: the backups folder cannot exist.
    writeFile(dir.file("plain"), {0});
    editor.setDataFolder(dir.file("plain/data"));
    WriteResult r = editor.save(false);
    EXPECT_EQ(r.kind, WriteResult::Kind::NotWritten);
    EXPECT_NE(r.reason.find("バックアップを作れないため、何も書き込んでいません"), std::string::npos) << r.reason;
    EXPECT_NE(r.reason.find("途中の名前がフォルダーではありません"), std::string::npos) << r.reason;
    EXPECT_EQ(readFile(path), old);
    EXPECT_TRUE(editor.form().saveEnabled());

    // No data folder at all is no place for a backup either.
    editor.setDataFolder("");
    r = editor.save(false);
    EXPECT_EQ(r.kind, WriteResult::Kind::NotWritten);
    EXPECT_EQ(readFile(path), old);
}

// ---- failed writes ----------------------------------------------------------------

TEST_F(NeverLoseTest, AWriteThatFailsAfterItBeganPutsTheOldBytesBack) {
    struct Fault {
        const char* why;
        void (*arrange)(FaultyFs&);
        const char* reason;
    };
    const Fault faults[] = {
        {"disk full after 4096 bytes",
         [](FaultyFs& f) {
             f.writeChunk = 1024;
             f.failWriteAfter = 4096;
         },
         "4,200 バイトのうち4,096 バイトを書いたところ）: ディスクの空き容量が足りません"},
        {"an I/O error at once",
         [](FaultyFs& f) {
             f.failWriteAfter = 0;
             f.writeErrno = EIO;
         },
         "読み書きの途中でエラーが起きました"},
        {"the flush fails", [](FaultyFs& f) { f.failFsync = true; }, "ディスクに書き出せません"},
        {"the read-back differs", [](FaultyFs& f) { f.corruptReadBack = true; },
         "書いた内容と 0 バイト目から違っています"},
        {"no progress", [](FaultyFs& f) { f.zeroWrite = true; }, "書き込みが進みません"},
    };
    for (const Fault& c : faults) {
        SCOPED_TRACE(c.why);
        const std::string path = openEdited();
        const std::vector<uint8_t> old = readFile(path);
        faulty.oneShot = true;
        c.arrange(faulty);
        const EditorSnapshot before = EditorSnapshot::of(editor);
        const WriteResult r = editor.save(false);
        EXPECT_EQ(r.kind, WriteResult::Kind::Restored);
        EXPECT_NE(r.reason.find(c.reason), std::string::npos) << r.reason;
        EXPECT_EQ(readFile(path), old);
        EXPECT_EQ(backupBytes(r.backupPath), old);
        EXPECT_FALSE(entryOpen());
        EXPECT_TRUE(EditorSnapshot::of(editor) == before);  // Save stays enabled, the image as it was

        // The fault has passed: a retry writes the right bytes.
        const WriteResult retry = editor.save(false);
        ASSERT_TRUE(retry.ok) << retry.reason;
        EXPECT_EQ(readFile(path), editor.image().bytes());
        EXPECT_NE(readFile(path), old);
    }
}

// Save As onto a shorter file: a write that fails after it grew the file, or
// a crash there, gives the file back its own length as well as its bytes.
TEST_F(NeverLoseTest, PuttingBackAShorterFileGivesItsLengthBackToo) {
    const std::string path = openEdited();
    const std::vector<uint8_t> whole = readFile(path);
    const std::vector<uint8_t> shorter(whole.begin(), whole.end() - 300);
    const std::string target = utf8Of(dir.path() / "T.QVX");

    writeFile(target, shorter);
    faulty.oneShot = true;
    faulty.failWriteAfter = static_cast<int64_t>(whole.size() - 100);  // past the target's end
    const WriteResult r = editor.writeSave(target, false);
    EXPECT_EQ(r.kind, WriteResult::Kind::Restored) << r.reason;
    EXPECT_EQ(readFile(target), shorter);

    // A restore asked for without the record of a write that tore this file
    // (a stale offer, a forged one) writes nothing.
    std::vector<uint8_t> other = whole;
    other[whole.size() - 1] ^= 0xFF;
    writeFile(target, other);
    const InterruptedWrite w{target, r.backupPath};
    EXPECT_FALSE(restoreInterruptedWrite(FileSystem::system(), data.path().string(), w).ok);
    EXPECT_EQ(readFile(target), other);
}

// ---- the size cap -------------------------------------------------------------------

TEST_F(NeverLoseTest, AFileOverSixteenMiBIsRefusedUnread) {
    const std::string big = dir.file("big.QVX");
    writeFile(big, {});
    fs::resize_file(big, kMaxFileSize + 1);  // sparse: no disk space taken
    Status st = editor.open(big);
    EXPECT_FALSE(st.ok);
    EXPECT_NE(st.reason.find("16,777,217 バイト"), std::string::npos) << st.reason;
    EXPECT_EQ(faulty.reads, 0);

    // As a Save As target or a system file too: refused, untouched.
    const std::string path = openEdited();
    WriteResult r = editor.writeSave(big, false);
    EXPECT_EQ(r.kind, WriteResult::Kind::NotOpened);
    EXPECT_EQ(fs::file_size(big), kMaxFileSize + 1);
    r = editor.setCgFlags(big, 1);
    EXPECT_EQ(r.kind, WriteResult::Kind::NotOpened);
    EXPECT_TRUE(backups().empty());

    // 16 MiB itself is read.
    fs::resize_file(big, kMaxFileSize);
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(readWholeFile(FileSystem::system(), big, bytes).ok);
    EXPECT_EQ(bytes.size(), kMaxFileSize);
}

// ---- reasons ----------------------------------------------------------------------------

TEST(Reasons, TheSystemsCommonErrorsInJapanese) {
    struct Case {
        int err;
        const char* text;
    };
    const Case cases[] = {
        {ENOENT, "ファイルが見つかりません"},
        {EACCES, "アクセスが許可されていません"},
        {EROFS, "読み取り専用のドライブです"},
        {ENOSPC, "ディスクの空き容量が足りません"},
        {EISDIR, "ファイルではなくフォルダーです"},
        {ENAMETOOLONG, "ファイル名が長すぎます"},
        {EIO, "読み書きの途中でエラーが起きました（ディスクの故障や取り外しの可能性があります）"},
        {ENOTDIR, "途中の名前がフォルダーではありません"},
        {EEXIST, "同じ名前のファイルがすでにあります"},
        {EBUSY, "ほかのプログラムが使用中です"},
    };
    for (const Case& c : cases) EXPECT_EQ(systemReason(c.err), c.text) << c.err;
    // Anything else: the system's own words, with the number.
    EXPECT_EQ(systemReason(EXDEV), "システムエラー " + std::to_string(EXDEV) + "（" + std::strerror(EXDEV) + "）");
    EXPECT_EQ(byteCount(0), "0 バイト");
    EXPECT_EQ(byteCount(5213), "5,213 バイト");
    EXPECT_EQ(byteCount(16777216), "16,777,216 バイト");
}

// What a player reads beneath the message for each file and fault that
// produces one: the file's name and the reason, in Japanese.
TEST_F(NeverLoseTest, ReasonsForFilesAndFaults) {
    fs::create_directory(dir.file("folder.QVX"));
    const std::string big = dir.file("big.QVX");
    writeFile(big, {});
    fs::resize_file(big, 20 * 1024 * 1024);
    struct Case {
        const char* what;
        std::string path;
        void (*arrange)(FaultyFs&);
        const char* reason;
    };
    const auto none = [](FaultyFs&) {};
    const Case opens[] = {
        {"missing", dir.file("S9.QVX"), none, "「S9.QVX」を開けません: ファイルが見つかりません"},
        {"a folder", dir.file("folder.QVX"), none, "「folder.QVX」を開けません: ファイルではなくフォルダーです"},
        {"name too long", dir.file(std::string(300, 'n') + ".QVX"), none, "を開けません: ファイル名が長すぎます"},
        {"no permission", dataFile("empty.QVX"), [](FaultyFs& f) { f.openErrno = EACCES; },
         "「empty.QVX」を開けません: アクセスが許可されていません"},
        {"read-only drive", dataFile("empty.QVX"), [](FaultyFs& f) { f.openErrno = EROFS; },
         "を開けません: 読み取り専用のドライブです"},
        {"empty", dataFile("empty.QVX"), none, "ファイルが短すぎます（0 バイト）"},
        {"cut in the header", dataFile("truncated.QVX"), none,
         "ファイルが短すぎます（2,200 バイト）。セーブデータの見出しだけで 2,232 バイト必要です"},
        {"sections outside", dataFile("header_only.QVX"), none,
         "キャラクターの領域がファイルの外にあります（4,060 バイト目まで必要ですが、ファイルは 2,232 バイトです）"},
        {"too large", big, none,
         "「big.QVX」は大きすぎます（20,971,520 バイト）。読み込めるのは 16,777,216 バイトまでです"},
    };
    for (const Case& c : opens) {
        SCOPED_TRACE(c.what);
        FaultyFs f;
        c.arrange(f);
        Editor e(f);
        const Status st = e.open(c.path);
        EXPECT_FALSE(st.ok);
        EXPECT_NE(st.reason.find(c.reason), std::string::npos) << st.reason;
    }
    const Case writes[] = {
        {"disk full", "", [](FaultyFs& f) { f.failWriteAfter = 0; },
         "「S.QVX」への書き込みが途中で失敗しました（4,200 バイトのうち0 バイトを書いたところ）: "
         "ディスクの空き容量が足りません"},
        {"I/O error on the flush", "", [](FaultyFs& f) { f.failFsync = true; },
         "「S.QVX」をディスクに書き出せません: 読み書きの途中でエラーが起きました"},
    };
    for (const Case& c : writes) {
        SCOPED_TRACE(c.what);
        openEdited();
        faulty.oneShot = true;
        c.arrange(faulty);
        const WriteResult r = editor.save(false);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.reason.find(c.reason), std::string::npos) << r.reason;
    }
}

// ---- a crash in the middle of a save -------------------------------------------------
// (Children by fork, killed by a signal: POSIX only.)
#ifndef _WIN32

// The real calls, as a child that saves uses them: it tells the parent when
// its first byte goes to the target and when the target is flushed, and writes at most 16 KiB per call (as a
// system may), so that a kill can land between two of them.
class TellingFs : public FileSystem {
public:
    TellingFs(std::string target, int pipe) : m_target(std::move(target)), m_pipe(pipe) {}
    int open(const std::string& path, OpenMode mode) override {
        const int h = FileSystem::open(path, mode);
        if (h >= 0 && path == m_target) m_handle = h;
        return h;
    }
    int64_t write(int h, const void* buf, size_t count, uint64_t offset) override {
        if (h == m_handle && !m_told) {
            m_told = true;
            const char now = 2;
            if (::write(m_pipe, &now, 1) != 1) return -1;
        }
        return FileSystem::write(h, buf, std::min<size_t>(count, 16384), offset);
    }
    bool flush(int h) override {
        if (h == m_handle && !m_toldFlush) {
            m_toldFlush = true;
            const char now = 3;
            if (::write(m_pipe, &now, 1) != 1) return false;
        }
        return FileSystem::flush(h);
    }

private:
    std::string m_target;
    int m_pipe;
    int m_handle = -1;
    bool m_told = false;
    bool m_toldFlush = false;
};

// A child process saves a large save over a file that holds other bytes
// throughout, and is killed at a random moment: mostly while the target is
// being written, sometimes anywhere in the Save. Whatever the moment, the
// start-up check then finds the new bytes, or the old ones, or puts the old
// ones back from the backup: never a mix.
TEST(CrashTest, AKilledSaveIsNeverLeftTorn) {
    TempDir dir;
    const std::string data = dir.file("data");
    Layout l;
    l.size = 1024 * 1024;
    ImageBuilder mine(l, 31);
    mine.plausible();
    ImageBuilder theirs(l, 32);  // a valid save whose every other byte differs
    theirs.plausible();
    const std::string source = dir.file("A.QVX");
    const std::string target = dir.file("B.QVX");
    writeFile(source, mine.bytes());

    // The child says through a pipe when its Save begins (1), when the
    // target's first byte is written (2) and when the target is flushed (3).
    const auto runChild = [&](int& tell) -> pid_t {
        int fds[2];
        if (pipe(fds) != 0) return -1;
        const pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            TellingFs fs(target, fds[1]);
            Editor e(fs);
            e.setDataFolder(data);
            if (!e.open(source).ok) _exit(1);
            const char begins = 1;
            if (write(fds[1], &begins, 1) != 1) _exit(1);
            _exit(e.writeSave(target, false).ok ? 0 : 1);
        }
        close(fds[1]);
        tell = fds[0];
        return pid;
    };
    const auto heard = [](int tell, char what) {
        char got = 0;
        return read(tell, &got, 1) == 1 && got == what;
    };
    using Clock = std::chrono::steady_clock;
    using Micros = std::chrono::microseconds;

    // One whole run, for the time a Save and its writes take here.
    writeFile(target, theirs.bytes());
    int tell = -1;
    const pid_t first = runChild(tell);
    ASSERT_GT(first, 0);
    ASSERT_TRUE(heard(tell, 1));
    const auto begun = Clock::now();
    ASSERT_TRUE(heard(tell, 2));
    const auto writing = Clock::now();
    ASSERT_TRUE(heard(tell, 3));
    const auto flushing = Clock::now();
    int status = 0;
    waitpid(first, &status, 0);
    close(tell);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const auto wholeSave = std::chrono::duration_cast<Micros>(Clock::now() - begun);
    const auto writeOnly = std::chrono::duration_cast<Micros>(flushing - writing);
    const std::vector<uint8_t> written = readFile(target);
    ASSERT_NE(written, theirs.bytes());

    std::mt19937 rng(7);
    const auto upTo = [&rng](Micros span) {
        return Micros(static_cast<int64_t>(static_cast<double>(span.count()) *
                                           std::uniform_real_distribution<double>(0, 1.1)(rng)));
    };
    int sawNew = 0, sawOld = 0, restored = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(4);
    int runs = 0;
    while (runs < 120 && (runs < 30 || Clock::now() < deadline)) {
        ++runs;
        writeFile(target, theirs.bytes());
        const pid_t pid = runChild(tell);
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(heard(tell, 1));
        if (runs % 4 == 0) {
            std::this_thread::sleep_for(upTo(wholeSave));
        } else if (heard(tell, 2)) {
            std::this_thread::sleep_for(upTo(writeOnly));
        }
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        close(tell);

        if (const auto w = findInterruptedWrite(FileSystem::system(), data)) {
            ASSERT_TRUE(restoreInterruptedWrite(FileSystem::system(), data, *w).ok);
            clearInterruptedWrite(FileSystem::system(), data);
            ++restored;
        }
        const std::vector<uint8_t> after = readFile(target);
        ASSERT_TRUE(after == written || after == theirs.bytes()) << "torn after run " << runs;
        (after == written ? sawNew : sawOld)++;
    }
    std::printf("%d kills: %d found the new bytes, %d the old (%d of them restored from the backup)\n", runs, sawNew,
                sawOld, restored);
    EXPECT_GT(restored, 0);  // some kills did tear the file
}
#endif  // _WIN32

}  // namespace
}  // namespace murkova::test
