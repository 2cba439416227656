// The backups themselves: the editor's own tears marked and never counted,
// the last valid save never pruned, room checked before the first byte, any
// name the system allows, one set of backups per file (not per name), and a
// finished name that always holds a whole copy, even when the copy is killed.
#include "never_lose_fixture.h"
#include "save/reasons.h"
#include "save/safe_write.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <functional>
#include <random>
#include <thread>

namespace murkova::test {
namespace {

using Kind = WriteResult::Kind;

// A full copy-on-write disk tears the save and cannot put it back, Save after
// Save. The editor knows the bytes it left: it never blames the game for
// them, marks their backups as its tears, never counts those toward the 20,
// and always names the whole copy from before the first tear.
TEST_F(NeverLoseTest, TheEditorKnowsItsOwnTears) {
    const std::string path = openEdited();
    const std::vector<uint8_t> old = readFile(path);
    tearOnce();
    const WriteResult first = editor.save(false);
    ASSERT_EQ(first.kind, Kind::NotRestored) << first.reason;
    EXPECT_EQ(backupBytes(first.backupPath), old);

    for (int k = 0; k < 25; ++k) {
        SCOPED_TRACE(k);
        editor.form().userEdited(tag::Unit, std::to_string(60 + k));
        tearOnce();
        const WriteResult r = editor.save(false);
        ASSERT_EQ(r.kind, Kind::NotRestored) << r.reason;  // not Changed: no blame on the game
        EXPECT_EQ(r.backupPath, first.backupPath);         // the copy to go back to
    }
    healthy();
    const WriteResult saved = editor.save(false);
    ASSERT_TRUE(saved.ok) << saved.reason;

    const std::vector<BackupInfo> list = SafeWriter(faulty, data.path().string()).listBackups(path);
    size_t whole = 0;
    size_t tears = 0;
    for (const BackupInfo& b : list) (b.editorTear ? tears : whole)++;
    EXPECT_EQ(whole, 1u);  // the one before the first tear
    EXPECT_EQ(tears, kBackupsKept);
    EXPECT_EQ(list.front().path, first.backupPath);
    EXPECT_EQ(readFile(list.front().path), old);
    EXPECT_EQ(list.back().path, saved.backupPath);
    EXPECT_TRUE(list.back().editorTear);
    // A tear is no save to go back to.
    EXPECT_EQ(editor.restoreBackup(saved.backupPath).kind, Kind::NotWritten);
    EXPECT_EQ(readFile(path), editor.image().bytes());
}

// Save As over a file that something else fills with garbage each time: the
// twenty newest copies are garbage, and the newest copy of a valid save stays
// beside them.
TEST_F(NeverLoseTest, TheNewestValidSaveIsNeverPruned) {
    openEdited();
    const std::string target = dir.file("T.QVX");
    ImageBuilder valid({}, 8);
    valid.plausible();
    writeFile(target, valid.bytes());
    ASSERT_TRUE(editor.writeSave(target, false).ok);
    for (int k = 0; k < 24; ++k) {
        writeFile(target, std::vector<uint8_t>(300, static_cast<uint8_t>(k)));
        ASSERT_TRUE(editor.writeSave(target, false).ok);
    }
    const std::vector<BackupInfo> list = SafeWriter(faulty, data.path().string()).listBackups(target);
    ASSERT_EQ(list.size(), kBackupsKept + 1);
    EXPECT_EQ(readFile(list.front().path), valid.bytes());
    EXPECT_EQ(readFile(list.back().path), std::vector<uint8_t>(300, 23));
}

// Before the first byte: a drive that cannot take a second copy of the file
// and the margin is refused with both sizes, and nothing is touched.
TEST_F(NeverLoseTest, TooLittleRoomWritesNothing) {
    const std::string path = openEdited();
    const std::vector<uint8_t> old = readFile(path);
    const uint64_t need = old.size() + kRoomMargin;
    faulty.freeBytes = static_cast<int64_t>(need) - 1;
    const WriteResult r = editor.save(false);
    EXPECT_EQ(r.kind, Kind::NotWritten);
    EXPECT_NE(r.reason.find("空き容量が足りません"), std::string::npos) << r.reason;
    EXPECT_NE(r.reason.find(byteCount(need - 1)), std::string::npos) << r.reason;
    EXPECT_NE(r.reason.find(byteCount(need)), std::string::npos) << r.reason;
    EXPECT_EQ(readFile(path), old);
    EXPECT_TRUE(backups().empty());
    EXPECT_TRUE(editor.form().saveEnabled());

    faulty.freeBytes = static_cast<int64_t>(need);
    EXPECT_TRUE(editor.save(false).ok);
}

// A 250-byte name (Japanese, so a cut could split a character) saves; its
// backup's name stays within 255 bytes, begins with the start of the file's
// name cut at a character, and is found again.
TEST_F(NeverLoseTest, AnyNameTheSystemAllowsSaves) {
    std::string name;
    while (name.size() + 3 + 4 < 250) name += "セーブ";
    name += "S01";
    name.insert(name.size(), std::string(250 - 4 - name.size(), 'x'));
    name += ".QVX";
    ASSERT_EQ(name.size(), 250u);
    const std::string path = openEdited(name);
    const WriteResult r = editor.save(false);
    ASSERT_TRUE(r.ok) << r.reason;
    const std::string made = fileNameOf(r.backupPath);
    EXPECT_LE(made.size(), 255u);
    const std::string kept = made.substr(0, made.find('.'));
    EXPECT_EQ(name.compare(0, kept.size(), kept), 0);
    EXPECT_EQ(kept.size() % 3, 0u);  // whole characters of three bytes each
    EXPECT_GE(kept.size(), 200u);    // still recognisable
    const std::vector<BackupInfo> list = SafeWriter(faulty, data.path().string()).listBackups(path);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].path, r.backupPath);
}

// Two files of one name in two folders keep their own twenty.
TEST_F(NeverLoseTest, TwoFilesOfOneNameKeepTheirOwnBackups) {
    fs::create_directories(dir.path() / "a");
    fs::create_directories(dir.path() / "b");
    const std::string a = openEdited("a/S.QVX", 1);
    for (int k = 0; k < 21; ++k) {
        editor.form().userEdited(tag::Unit, std::to_string(70 + k));
        ASSERT_TRUE(editor.save(false).ok);
    }
    const std::string b = openEdited("b/S.QVX", 2);
    const std::vector<uint8_t> bBytes = readFile(b);
    ASSERT_TRUE(editor.save(false).ok);

    SafeWriter writer(faulty, data.path().string());
    EXPECT_EQ(writer.listBackups(a).size(), kBackupsKept);
    const std::vector<BackupInfo> mine = writer.listBackups(b);
    ASSERT_EQ(mine.size(), 1u);
    EXPECT_EQ(readFile(mine[0].path), bBytes);
}

#ifndef _WIN32
// Names planted with orders near the top of ten digits: the ones from
// kOrderIgnored up are not backups of this program's, none is continued from,
// and every backup made afterwards keeps a ten-digit order, is listed after
// the earlier ones and is pruned as usual.
TEST_F(NeverLoseTest, PlantedOrdersNeverPushBackupsPastTenDigits) {
    struct Case {
        const char* order;
        bool listed;
    };
    const Case cases[] = {{"9999999999", false}, {"9000000000", false}, {"8999999999", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.order);
        fs::remove_all(backupsFolder());
        fs::create_directories(backupsFolder());
        const std::string path = openEdited();
        const std::string key = backupKey(backupsFolder(), path);
        const std::string planted = key + c.order + ".20000101-000000.bak";
        writeFile(backupsFolder() + "/" + planted, {1});
        std::vector<std::string> made;
        for (int k = 0; k < 3; ++k) {
            editor.form().userEdited(tag::Unit, std::to_string(70 + k));
            const WriteResult r = editor.save(false);
            ASSERT_TRUE(r.ok) << r.reason;
            EXPECT_EQ(fileNameOf(r.backupPath).size(), planted.size()) << r.backupPath;
            made.push_back(r.backupPath);
        }
        std::vector<std::string> listed;
        for (const BackupInfo& b : SafeWriter(faulty, data.path().string()).listBackups(path))
            listed.push_back(fileNameOf(b.path));
        std::vector<std::string> expected;
        for (const std::string& m : made) expected.push_back(fileNameOf(m));
        if (c.listed) expected.push_back(planted);
        EXPECT_EQ(listed, expected);
    }
}

// A Save after the first takes its backup's order from the copy made before
// it, without reading the folder; a copy that another writer put under that
// order meanwhile is kept and stepped over, and the copies stay listed in
// the order they were made.
TEST_F(NeverLoseTest, ACopyMadeMeanwhileIsSteppedOverAndKeptInOrder) {
    const std::string path = openEdited();
    ASSERT_TRUE(editor.save(false).ok);
    ASSERT_TRUE(editor.settleBackups().ok);
    const std::string planted = backupKey(backupsFolder(), path) + "0000000002.20000101-000000.bak";
    writeFile(backupsFolder() + "/" + planted, {1});
    editor.form().userEdited(tag::Unit, "71");
    const std::vector<uint8_t> beforeSecond = readFile(path);
    ASSERT_TRUE(editor.save(false).ok);
    ASSERT_TRUE(editor.settleBackups().ok);

    const std::vector<BackupInfo> listed = SafeWriter(faulty, data.path().string()).listBackups(path);
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(fileNameOf(listed[1].path), planted);
    EXPECT_EQ(readFile(listed[1].path), std::vector<uint8_t>{1});
    EXPECT_EQ(readFile(listed[2].path), beforeSecond);
}

#ifndef _WIN32
// Whatever stands where the journal goes (a folder, a link, a file that is
// no journal) is set aside under a name of its own, kept as it was, and
// said in a note; Save goes on, and the next Save has nothing to say.
TEST_F(NeverLoseTest, AStrangerInTheJournalsPlaceIsSetAsideNotAReasonToRefuse) {
    struct Case {
        const char* what;
        std::function<void()> plant;
        std::function<void(const fs::path& aside)> check;
    };
    const std::string outside = dir.file("elsewhere");
    const Case cases[] = {
        {"a folder",
         [&] {
             fs::create_directories(journalPath());
             writeFile(journalPath() + "/inside", {7});
         },
         [&](const fs::path& aside) { EXPECT_EQ(readFile(utf8Of(aside / "inside")), std::vector<uint8_t>{7}); }},
        {"a link",
         [&] {
             writeFile(outside, {8, 8});
             fs::create_symlink(outside, journalPath());
         },
         [&](const fs::path& aside) {
             EXPECT_TRUE(fs::is_symlink(aside));
             EXPECT_EQ(readFile(outside), (std::vector<uint8_t>{8, 8}));
         }},
        {"a file that is no journal",
         [&] {
             writeFile(journalPath(), {'n', 'o', 't', 'e', 's'});
         },
         [&](const fs::path& aside) {
             EXPECT_EQ(readFile(utf8Of(aside)), (std::vector<uint8_t>{'n', 'o', 't', 'e', 's'}));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(backupsFolder());
        fs::create_directories(backupsFolder());
        const std::string path = openEdited();
        c.plant();
        const WriteResult r = editor.save(false);
        ASSERT_TRUE(r.ok) << r.reason;
        EXPECT_EQ(readFile(path), editor.image().bytes());
        EXPECT_NE(r.note.find(".aside"), std::string::npos) << r.note;
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(journalPath())));  // a journal of its own now
        std::vector<fs::path> aside;
        for (const auto& e : fs::directory_iterator(backupsFolder())) {
            if (e.path().filename().string().rfind("journal.", 0) == 0) aside.push_back(e.path());
        }
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(aside.front().extension(), ".aside");
        c.check(aside.front());
        editor.form().userEdited(tag::Unit, "77");
        const WriteResult again = editor.save(false);
        EXPECT_TRUE(again.ok) << again.reason;
        EXPECT_TRUE(again.note.empty()) << again.note;
    }
}
#endif

// A child makes backups of a 16 MiB file and is killed at random moments:
// every name a backup carries holds a whole copy, and the leftovers of a copy
// cut short go at the next backup of that file.
TEST(CrashTest, AKilledBackupNeverLeavesAPartialCopyUnderABackupName) {
    TempDir dir;
    const std::string data = dir.file("data");
    const std::string target = dir.file("S.QVX");
    std::vector<uint8_t> bytes(kMaxFileSize);
    std::mt19937 rng(5);
    for (auto& b : bytes) b = static_cast<uint8_t>(rng());
    writeFile(target, bytes);

    using Clock = std::chrono::steady_clock;
    const auto oneCopy = [&] {
        const auto t = Clock::now();
        std::string made;
        EXPECT_TRUE(SafeWriter(FileSystem::system(), data).backup(target, bytes, made).ok);
        return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t);
    };
    const auto span = oneCopy();
    int cut = 0;
    for (int run = 0; run < 30; ++run) {
        const pid_t pid = fork();
        if (pid == 0) {
            for (;;) {
                std::string made;
                SafeWriter(FileSystem::system(), data).backup(target, bytes, made);
            }
        }
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(std::chrono::microseconds(static_cast<int64_t>(
            static_cast<double>(span.count()) * std::uniform_real_distribution<double>(0.1, 2.5)(rng))));
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);

        for (const auto& e : fs::directory_iterator(fs::path(data) / "backups")) {
            const std::string name = e.path().filename().string();
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) {
                ++cut;
                continue;
            }
            ASSERT_EQ(fs::file_size(e.path()), bytes.size()) << name << " after run " << run;
        }
    }
    // The leftovers go with the next copy.
    oneCopy();
    for (const auto& e : fs::directory_iterator(fs::path(data) / "backups")) {
        const std::string name = e.path().filename().string();
        EXPECT_FALSE(name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) << name;
        EXPECT_EQ(readFile(utf8Of(e.path())), bytes) << name;
    }
    std::printf("30 kills during backups: %d left a temporary copy, none a partial one under a backup's name\n", cut);
}
#endif

}  // namespace
}  // namespace murkova::test
