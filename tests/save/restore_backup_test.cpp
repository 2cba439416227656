// Going back to a backup from the editor: the backup's bytes go over the save
// (or the system save) through the same guarded, backed-up write as Save, and
// a backup that is no whole, valid save is refused before a byte is written.
#include "never_lose_fixture.h"
#include "save/safe_write.h"

#include <gtest/gtest.h>

namespace murkova::test {
namespace {

using Kind = WriteResult::Kind;

TEST_F(NeverLoseTest, RestoringABackupPutsItBackAndBacksUpWhatItReplaces) {
    const std::string path = openEdited();
    const std::vector<uint8_t> first = readFile(path);
    const WriteResult saved = editor.save(false);
    ASSERT_TRUE(saved.ok) << saved.reason;
    const std::vector<uint8_t> edited = readFile(path);

    const WriteResult r = editor.restoreBackup(saved.backupPath);
    ASSERT_TRUE(r.ok) << r.reason;
    EXPECT_EQ(readFile(path), first);
    EXPECT_EQ(backupBytes(r.backupPath), edited);  // the bytes it replaced
    // Reloaded: the editor shows and guards what the file now holds.
    EXPECT_EQ(editor.image().bytes(), first);
    EXPECT_EQ(text(tag::Floor), std::to_string(SaveImage(first).u16(100 + layout::kFloor)));
    editor.form().userEdited(tag::Floor, "12");
    EXPECT_TRUE(editor.save(false).ok);
}

TEST_F(NeverLoseTest, RestoringABackupAsksWhenTheGameSavedSince) {
    const std::string path = openEdited();
    const WriteResult saved = editor.save(false);
    ASSERT_TRUE(saved.ok) << saved.reason;
    ImageBuilder game({}, 77);
    game.plausible();
    writeFile(path, game.bytes());

    EXPECT_EQ(editor.restoreBackup(saved.backupPath).kind, Kind::Changed);
    EXPECT_EQ(readFile(path), game.bytes());
    const WriteResult r = editor.restoreBackup(saved.backupPath, /*overwriteChanged=*/true);
    ASSERT_TRUE(r.ok) << r.reason;
    EXPECT_EQ(backupBytes(r.backupPath), game.bytes());
}

// What is refused, and that it writes nothing.
TEST_F(NeverLoseTest, ABackupThatIsNoValidSaveIsRefused) {
    const std::string path = openEdited();
    const WriteResult saved = editor.save(false);
    ASSERT_TRUE(saved.ok);
    const std::vector<uint8_t> now = readFile(path);
    const std::string folder = backupsFolder();
    const std::string torn = folder + "/S.QVX.00000000.0000000009.20260101-000000.torn";
    writeFile(torn, backupBytes(saved.backupPath));
    const std::string garbage = folder + "/S.QVX.00000000.0000000010.20260101-000000.bak";
    writeFile(garbage, std::vector<uint8_t>(40, 1));
    Layout l;
    l.size = 3500;
    l.G = 2300;
    const std::string system = folder + "/SZ.QVX.00000000.0000000001.20260101-000000.bak";
    writeFile(system, ImageBuilder(l, 6).bytes());

    struct Case {
        const char* what;
        std::string backup;
        const char* reason;
    };
    const Case cases[] = {
        {"a tear of the editor's", torn, "壊れた内容"},
        {"garbage", garbage, "正しいセーブデータではない"},
        {"a system save", system, "正しいセーブデータではない"},
        {"missing", folder + "/gone.bak", "ファイルが見つかりません"},
    };
    const size_t backupsBefore = backups().size();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const WriteResult r = editor.restoreBackup(c.backup);
        EXPECT_EQ(r.kind, Kind::NotWritten);
        EXPECT_NE(r.reason.find(c.reason), std::string::npos) << r.reason;
        EXPECT_EQ(readFile(path), now);
        EXPECT_EQ(backups().size(), backupsBefore);
    }
}

TEST_F(NeverLoseTest, RestoringTheSystemSaveTakesOnlyASystemSave) {
    openEdited();
    Layout l;
    l.size = 3500;
    l.G = 2300;
    ImageBuilder before(l, 6);
    const std::string system = put("SZ.QVX", before);
    const WriteResult cg = editor.setCgFlags(system, 1);
    ASSERT_TRUE(cg.ok) << cg.reason;
    const std::vector<uint8_t> flagged = readFile(system);

    // What the CG pass would refuse is refused here too.
    const std::string shortFile = dir.file("short.bak");
    writeFile(shortFile, std::vector<uint8_t>(40, 1));
    const WriteResult wrongKind = editor.restoreSystemBackup(system, shortFile);
    EXPECT_EQ(wrongKind.kind, Kind::NotWritten);
    EXPECT_EQ(editor.setCgFlags(shortFile, 1).kind, Kind::NotOpened);
    EXPECT_EQ(readFile(system), flagged);

    // The game saved its system file since the pass: asked first.
    std::vector<uint8_t> game = flagged;
    game[3000] ^= 0xFF;
    writeFile(system, game);
    EXPECT_EQ(editor.restoreSystemBackup(system, cg.backupPath).kind, Kind::Changed);
    EXPECT_EQ(readFile(system), game);
    const WriteResult r = editor.restoreSystemBackup(system, cg.backupPath, /*overwriteChanged=*/true);
    ASSERT_TRUE(r.ok) << r.reason;
    EXPECT_EQ(readFile(system), before.bytes());
    EXPECT_EQ(backupBytes(r.backupPath), game);
}

}  // namespace
}  // namespace murkova::test
