// Comparing a backup with the file as it is now, in the values the window
// shows: a table of edits, each found under its pair and character and
// nothing else; identical files; a difference in bytes no pair shows; a
// backup that is no whole save.
#include "save/save_diff.h"
#include "save_fixtures.h"

#include <gtest/gtest.h>

#include <functional>

namespace murkova {

void PrintTo(const ValueChange& c, std::ostream* os) {
    *os << "{tag " << c.tag << ", char " << c.character << ", now " << c.now << ", then " << c.then << "}";
}

namespace test {
namespace {

TEST(CompareSaves, EachEditIsFoundUnderItsPair) {
    const struct {
        const char* why;
        std::function<void(ImageBuilder&)> edit;  // applied to the file as it is now
        std::vector<ValueChange> changes;
    } cases[] = {
        {"a level", [](ImageBuilder& b) { b.slot(1, 0, 50); }, {{tag::Level, 1, 50, 11}}},
        {"a maximum and its value",
         [](ImageBuilder& b) { b.slot(0, 2, 500).slot(0, 1, 400); },
         {{tag::Hp, 0, 400, 150}, {tag::HpMax, 0, 500, 200}}},
        {"money", [](ImageBuilder& b) { b.state16(layout::kMoney, 65535); }, {{tag::Money, -1, 65535, 1234}}},
        {"the date",
         [](ImageBuilder& b) { b.state8(layout::kMonth, 12).state8(layout::kDay, 31); },
         {{tag::Month, -1, 12, 4}, {tag::Day, -1, 31, 15}}},
        {"an item", [](ImageBuilder& b) { b.item(6, 99); }, {{tag::FirstItem + 6, -1, 99, 16}}},
        {"the last character's EXP", [](ImageBuilder& b) { b.slot(11, 26, 7); }, {{tag::Exp, 11, 7, 0}}},
        // The weekday and the bytes no pair shows are not values the player
        // edits; the files differ, but no value does.
        {"only the weekday byte", [](ImageBuilder& b) { b.state8(layout::kWeekday, 6); }, {}},
        {"a byte no pair shows", [](ImageBuilder& b) { b.setU8(5, 0xEE); }, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        ImageBuilder backup;
        backup.plausible();
        backup.slot(11, 26, 0);
        ImageBuilder now = backup;
        c.edit(now);
        const SaveComparison r = compareSaves(now.bytes(), backup.bytes());
        EXPECT_TRUE(r.usable);
        EXPECT_FALSE(r.sameBytes);
        EXPECT_EQ(r.changes, c.changes);
    }
}

TEST(CompareSaves, SameBytesAreTheSameContent) {
    ImageBuilder b;
    b.plausible();
    const SaveComparison r = compareSaves(b.bytes(), b.bytes());
    EXPECT_TRUE(r.usable);
    EXPECT_TRUE(r.sameBytes);
    EXPECT_TRUE(r.changes.empty());
}

// Each image is read through its own header: a backup whose sections lie
// elsewhere compares value by value all the same.
TEST(CompareSaves, EachSideThroughItsOwnSections) {
    ImageBuilder backup;
    backup.plausible();
    Layout moved;
    moved.S = 120;
    moved.I = 1040;
    ImageBuilder now(moved);
    now.plausible();
    now.slot(3, 0, 42);
    const SaveComparison r = compareSaves(now.bytes(), backup.bytes());
    EXPECT_TRUE(r.usable);
    EXPECT_EQ(r.changes, (std::vector<ValueChange>{{tag::Level, 3, 42, 13}}));
}

TEST(CompareSaves, ABrokenBackupIsNotUsable) {
    ImageBuilder now;
    now.plausible();
    const struct {
        const char* why;
        std::vector<uint8_t> backup;
        const char* reason;
    } cases[] = {
        {"empty", {}, "ファイルが短すぎます（0 バイト）"},
        {"cut short", std::vector<uint8_t>(now.bytes().begin(), now.bytes().begin() + 3000), "キャラクターの領域"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const SaveComparison r = compareSaves(now.bytes(), c.backup);
        EXPECT_FALSE(r.usable);
        EXPECT_NE(r.reason.find(c.reason), std::string::npos) << r.reason;
        EXPECT_TRUE(r.changes.empty());
    }
}

// The file may have been broken since the backup was made: every value the
// backup holds then counts as a change from nothing.
TEST(CompareSaves, AgainstABrokenFileEveryNonZeroValueDiffers) {
    ImageBuilder backup;
    backup.plausible();
    const SaveComparison r = compareSaves(std::vector<uint8_t>(100, 0), backup.bytes());
    EXPECT_TRUE(r.usable);
    ASSERT_FALSE(r.changes.empty());
    EXPECT_EQ(r.changes.front(), (ValueChange{tag::Level, 0, 0, 10}));
}

}  // namespace
}  // namespace test
}  // namespace murkova
