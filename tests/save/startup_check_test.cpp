// The start-up check after a write that did not end, and the restore it
// offers: only a file torn between the old and the new bytes of the write the
// journal names is offered; a restore backs up what it replaces, and one that
// fails keeps the entry open and is offered again.
#include "never_lose_fixture.h"
#include "save/safe_write.h"

#include <gtest/gtest.h>

namespace murkova::test {
namespace {

// An entry as another program could write it: well formed, with its
// checksum, naming whatever it likes.
void forgeEntry(const std::string& journalFolder, const std::string& target, const std::string& backup,
                const std::vector<uint8_t>& old, const std::vector<uint8_t>& next) {
    std::string note;
    ASSERT_TRUE(Journal(FileSystem::system(), journalFolder).write({target, backup, backup, old, next}, note).ok);
}

TEST_F(NeverLoseTest, WhenTheOldBytesCannotGoBackTheNextStartOffersTheBackup) {
    const std::string path = openEdited();
    const std::vector<uint8_t> old = readFile(path);
    tearOnce();
    const WriteResult r = editor.save(false);
    healthy();
    ASSERT_EQ(r.kind, WriteResult::Kind::NotRestored);
    EXPECT_EQ(backupBytes(r.backupPath), old);
    EXPECT_NE(readFile(path), old);  // torn
    EXPECT_TRUE(editor.form().saveEnabled());
    EXPECT_TRUE(entryOpen());

    const std::optional<InterruptedWrite> w = findInterruptedWrite(FileSystem::system(), data.path().string());
    ASSERT_TRUE(w.has_value());
    EXPECT_EQ(w->target, path);
    EXPECT_EQ(w->backupPath, r.backupPath);
    ASSERT_TRUE(restoreInterruptedWrite(FileSystem::system(), data.path().string(), *w).ok);
    EXPECT_EQ(readFile(path), old);
    clearInterruptedWrite(FileSystem::system(), data.path().string());
    EXPECT_FALSE(entryOpen());
    EXPECT_FALSE(findInterruptedWrite(FileSystem::system(), data.path().string()).has_value());
}

// A record of a write left by an earlier version is kept, renamed aside, and
// never acted on; the save beside it stays as it is.
TEST_F(NeverLoseTest, AnEarlierVersionsRecordIsSetAside) {
    const std::string path = openEdited();
    const std::vector<uint8_t> before = readFile(path);
    fs::create_directories(backupsFolder());
    const std::string record = backupsFolder() + "/write-record";
    writeFile(record, {'o', 'l', 'd'});
    EXPECT_FALSE(findInterruptedWrite(FileSystem::system(), data.path().string()).has_value());
    EXPECT_FALSE(fs::exists(record));
    std::vector<std::string> aside;
    for (const std::string& n : backups()) {
        if (n.rfind("write-record.", 0) == 0) aside.push_back(n);
    }
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(readFile(backupsFolder() + "/" + aside.front()), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_EQ(readFile(path), before);
}

// Each state a start can find after a write that did not end: only a file
// torn between old and new bytes, with its backup at hand, is offered.
TEST_F(NeverLoseTest, TheStartUpCheckOffersOnlyATornFile) {
    struct State {
        const char* what;
        void (*arrange)(const std::string& file, const std::vector<uint8_t>& next, const std::string& backup,
                        const std::string& journal);
        bool offered;
    };
    const State states[] = {
        {"torn", [](const std::string&, const std::vector<uint8_t>&, const std::string&, const std::string&) {}, true},
        {"the write ended (its closing mark was lost)",
         [](const std::string& f, const std::vector<uint8_t>& next, const std::string&, const std::string&) {
             writeFile(f, next);
         },
         false},
        {"the write never began",
         [](const std::string& f, const std::vector<uint8_t>&, const std::string& b, const std::string&) {
             writeFile(f, readFile(b));
         },
         false},
        {"the entry is torn",
         [](const std::string&, const std::vector<uint8_t>&, const std::string&, const std::string& rec) {
             std::vector<uint8_t> bytes = readFile(rec);
             bytes[200] ^= 0xFF;
             writeFile(rec, bytes);
         },
         false},
        {"the journal is garbage",
         [](const std::string&, const std::vector<uint8_t>&, const std::string&, const std::string& rec) {
             writeFile(rec, std::vector<uint8_t>(100, 0x42));
         },
         false},
        {"the file is gone",
         [](const std::string& f, const std::vector<uint8_t>&, const std::string&, const std::string&) {
             fs::remove(f);
         },
         false},
        {"the backup is gone",
         [](const std::string&, const std::vector<uint8_t>&, const std::string& b, const std::string&) {
             fs::remove(b);
         },
         false},
        {"the game saved after the tear",
         [](const std::string& f, const std::vector<uint8_t>&, const std::string&, const std::string&) {
             ImageBuilder game({}, 99);
             game.plausible();
             writeFile(f, game.bytes());
         },
         false},
        {"a forged entry names another file of the user, with this save's backup",
         [](const std::string& f, const std::vector<uint8_t>& next, const std::string& b, const std::string& rec) {
             const std::string other = utf8Of(fs::path(f).parent_path() / "letter.txt");
             writeFile(other, readFile(f));  // a tear of that write, but not that write's file
             forgeEntry(utf8Of(fs::path(rec).parent_path()), other, b, readFile(b), next);
         },
         false},
        {"a forged entry restores from a file outside the backups",
         [](const std::string& f, const std::vector<uint8_t>& next, const std::string& b, const std::string& rec) {
             const std::string elsewhere = utf8Of(fs::path(f).parent_path() / "elsewhere.bak");
             writeFile(elsewhere, readFile(b));
             forgeEntry(utf8Of(fs::path(rec).parent_path()), f, elsewhere, readFile(b), next);
         },
         false},
    };
    for (const State& s : states) {
        SCOPED_TRACE(s.what);
        const std::string path = openEdited();
        // The bytes the save will be writing: the same image saved elsewhere first.
        const std::string copy = dir.file("copy.QVX");
        writeFile(copy, readFile(path));
        ASSERT_TRUE(editor.writeSave(copy, false).ok);
        const std::vector<uint8_t> next = readFile(copy);

        tearOnce();
        const WriteResult r = editor.save(false);
        healthy();
        ASSERT_EQ(r.kind, WriteResult::Kind::NotRestored);
        s.arrange(path, next, r.backupPath, journalPath());
        const std::vector<uint8_t> left = fs::exists(path) ? readFile(path) : std::vector<uint8_t>{};
        std::string changedSince;
        const std::optional<InterruptedWrite> w =
            findInterruptedWrite(FileSystem::system(), data.path().string(), &changedSince);
        EXPECT_EQ(w.has_value(), s.offered);
        if (!s.offered) {
            EXPECT_FALSE(entryOpen());
        }
        // Only the game's save since is worth a line in the status bar.
        EXPECT_EQ(changedSince.empty(), std::string(s.what) != "the game saved after the tear") << changedSince;
        if (fs::exists(path)) {
            EXPECT_EQ(readFile(path), left);
        }
        clearInterruptedWrite(FileSystem::system(), data.path().string());
    }
    EXPECT_FALSE(findInterruptedWrite(FileSystem::system(), data.path().string()).has_value());
}

// A genuine tear is restored only after its bytes are backed up (marked as
// the editor's tear, so they never count as a save to go back to); a restore
// that fails, as on a full disk, keeps the entry open, and the next start offers
// it again.
TEST_F(NeverLoseTest, ARestoreBacksUpFirstAndAFailedOneIsOfferedAgain) {
    const std::string path = openEdited();
    const std::vector<uint8_t> old = readFile(path);
    tearOnce();
    const WriteResult r = editor.save(false);
    healthy();
    ASSERT_EQ(r.kind, WriteResult::Kind::NotRestored);
    const std::vector<uint8_t> torn = readFile(path);
    const std::string folder = data.path().string();

    const std::optional<InterruptedWrite> w = findInterruptedWrite(faulty, folder);
    ASSERT_TRUE(w.has_value());
    faulty.writeErrno = ENOSPC;
    faulty.failWriteAfter = 0;
    const Status failed = restoreInterruptedWrite(faulty, folder, *w);
    healthy();
    EXPECT_FALSE(failed.ok);
    EXPECT_NE(failed.reason.find("ディスクの空き容量が足りません"), std::string::npos) << failed.reason;
    EXPECT_EQ(readFile(path), torn);
    EXPECT_TRUE(entryOpen());

    const std::optional<InterruptedWrite> again = findInterruptedWrite(faulty, folder);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->backupPath, w->backupPath);
    ASSERT_TRUE(restoreInterruptedWrite(faulty, folder, *again).ok);
    EXPECT_EQ(readFile(path), old);
    EXPECT_FALSE(entryOpen());

    // The tear went into backups before each restore wrote a byte.
    const std::vector<BackupInfo> list = SafeWriter(faulty, folder).listBackups(path);
    size_t tears = 0;
    for (const BackupInfo& b : list) {
        if (!b.editorTear) continue;
        ++tears;
        EXPECT_EQ(readFile(b.path), torn);
    }
    EXPECT_EQ(tears, 2u);
    EXPECT_EQ(readFile(list.front().path), old);
}

}  // namespace
}  // namespace murkova::test
