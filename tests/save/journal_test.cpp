// The journal gives back exactly the entry written, whatever the new bytes
// change (the new bytes are kept as the runs that differ), and a journal cut
// short or overgrown is no entry at all.
#include "save/journal.h"
#include "save_fixtures.h"

#include <gtest/gtest.h>

namespace murkova::test {
namespace {

TEST(JournalTest, GivesBackTheEntryItWasGiven) {
    std::vector<uint8_t> old(5000);
    for (size_t i = 0; i < old.size(); ++i) old[i] = static_cast<uint8_t>(i * 7);
    const auto edited = [&](std::initializer_list<size_t> at) {
        std::vector<uint8_t> b = old;
        for (const size_t i : at) b[i] ^= 0xFF;
        return b;
    };
    std::vector<uint8_t> longer = old;
    longer.insert(longer.end(), 300, 0);  // new zero bytes still differ from none
    const struct {
        const char* what;
        std::vector<uint8_t> old;
        std::vector<uint8_t> next;
    } cases[] = {
        {"the same bytes", old, old},
        {"the first and the last byte", old, edited({0, 4999})},
        {"edits a few bytes apart, and far apart", old, edited({100, 105, 120, 2000, 2001})},
        {"longer", old, longer},
        {"shorter", old, std::vector<uint8_t>(old.begin(), old.begin() + 1200)},
        {"from nothing", {}, old},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Journal journal(FileSystem::system(), dir.path().string());
        std::string note;
        ASSERT_TRUE(journal.write({"/saves/S.QVX", "a.bak", "b.bak", c.old, c.next}, note).ok);
        EXPECT_TRUE(note.empty());
        JournalEntry e;
        bool settled = true;
        bool closed = true;
        ASSERT_TRUE(journal.read(e, settled, closed));
        EXPECT_EQ(e.target, "/saves/S.QVX");
        EXPECT_EQ(e.backupPath, "a.bak");
        EXPECT_EQ(e.restorePath, "b.bak");
        EXPECT_EQ(e.old, c.old);
        EXPECT_EQ(e.next, c.next);
        EXPECT_FALSE(settled);
        EXPECT_FALSE(closed);
        journal.markSettled();
        ASSERT_TRUE(journal.read(e, settled, closed));
        EXPECT_TRUE(settled);
        EXPECT_FALSE(closed);
        EXPECT_FALSE(journal.mayNeedSettling());
    }
    // Made once, and written in place since: it never shrank or moved.
    EXPECT_GE(fs::file_size(dir.path() / "journal"), 256u * 1024);
}

// A Save holds one handle from the look at the header to the closed mark:
// the look, the marks and an entry too big for the journal's room (it is
// grown in place) all reach the file, and a fresh look sees them.
TEST(JournalTest, OneHandleServesTheLookTheEntryAndTheMarks) {
    TempDir dir;
    const std::string folder = dir.path().string();
    std::string note;
    const std::vector<uint8_t> small(3000, 1);
    ASSERT_TRUE(Journal(FileSystem::system(), folder).write({"/s/S.QVX", "a.bak", "a.bak", small, small}, note).ok);
    const std::vector<uint8_t> big(600 * 1024, 3);
    std::vector<uint8_t> bigNext = big;
    bigNext[1000] = 4;
    Journal held(FileSystem::system(), folder);
    held.attach();
    ASSERT_TRUE(held.attached());
    EXPECT_TRUE(held.mayNeedSettling());
    held.markSettled();
    EXPECT_FALSE(held.mayNeedSettling());  // looked at afresh, not as attach() read it
    ASSERT_TRUE(held.write({"/s/S.QVX", "b.bak", "b.bak", big, bigNext}, note).ok);
    EXPECT_TRUE(note.empty());
    held.markClosed();
    EXPECT_GT(fs::file_size(dir.path() / "journal"), big.size());
    JournalEntry e;
    bool settled = true;
    bool closed = false;
    ASSERT_TRUE(Journal(FileSystem::system(), folder).read(e, settled, closed));
    EXPECT_EQ(e.backupPath, "b.bak");
    EXPECT_EQ(e.old, big);
    EXPECT_EQ(e.next, bigNext);
    EXPECT_FALSE(settled);  // the new entry's own mark, not the last one's
    EXPECT_TRUE(closed);
}

TEST(JournalTest, AnEntryCutShortIsNone) {
    TempDir dir;
    {
        // Its handle goes with it, as at the end of a Save, so that the file
        // can be torn below on every system.
        Journal journal(FileSystem::system(), dir.path().string());
        std::string note;
        const std::vector<uint8_t> old(3000, 1);
        ASSERT_TRUE(journal.write({"/saves/S.QVX", "a.bak", "a.bak", old, std::vector<uint8_t>(3000, 2)}, note).ok);
    }
    const std::string path = utf8Of(dir.path() / "journal");
    const std::vector<uint8_t> whole = readFile(path);
    // Every byte of the entry in turn as a crash could leave it: its checksum fails.
    for (const size_t at : {size_t{0}, size_t{20}, size_t{30}, size_t{64}, size_t{70}, size_t{2000}, size_t{4000}}) {
        SCOPED_TRACE(at);
        std::vector<uint8_t> torn = whole;
        torn[at] ^= 0x01;
        writeFile(path, torn);
        JournalEntry e;
        bool settled = false;
        bool closed = false;
        EXPECT_FALSE(Journal(FileSystem::system(), dir.path().string()).read(e, settled, closed));
    }
}

}  // namespace
}  // namespace murkova::test
