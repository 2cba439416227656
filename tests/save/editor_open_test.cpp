// Opening a save, showing and switching characters.
#include "save_fixtures.h"

#include <gtest/gtest.h>

namespace murkova::test {
namespace {

using OpenTest = EditorTest;

TEST_F(OpenTest, FillsTheGameWidePairsAndShowsCurrentChar) {
    ImageBuilder b;
    b.plausible();
    const std::string path = put("S1.QVX", b);
    EXPECT_FALSE(editor.loaded());
    EXPECT_EQ(editor.form().dayLimit(13), 0);
    ASSERT_TRUE(editor.open(path).ok);

    EXPECT_TRUE(editor.loaded());
    EXPECT_TRUE(editor.form().saveEnabled());
    EXPECT_TRUE(editor.form().saveAsEnabled());
    EXPECT_EQ(editor.form().dayLimit(13), 1);
    EXPECT_EQ(editor.loadedPath(), path);
    EXPECT_EQ(editor.folder(), utf8Of(dir.path() / ""));  // the platform's own separator
    EXPECT_EQ(editor.saveName(), "S1.QVX");
    EXPECT_EQ(editor.selectedChar(), 0);
    EXPECT_EQ(editor.image().bytes(), b.bytes());

    const std::pair<int, const char*> expected[] = {{27, "4"},  {28, "15"}, {29, "3"},  {30, "30"}, {24, "1234"},
                                                    {25, "56"}, {38, "7"},  {31, "10"}, {32, "11"}, {33, "12"},
                                                    {34, "13"}, {35, "14"}, {36, "15"}, {37, "16"}};
    for (const auto& [t, want] : expected) {
        EXPECT_EQ(text(t), want) << "tag " << t;
        EXPECT_EQ(pos(t), std::stoi(want)) << "tag " << t;
    }
    for (int k = 0; k < kSlotCount; ++k) {
        const int t = kSlotTag[k];
        EXPECT_EQ(text(t), std::to_string(b.u16(b.slotAt(0, k)))) << "slot " << k;
        EXPECT_EQ(pos(t), b.u16(b.slotAt(0, k))) << "slot " << k;
    }
    EXPECT_EQ(editor.form().weekday(), weekdayOf(4, 15));
}

// ---- refused files -----------------------------------------------------------

struct Refusal {
    const char* why;
    std::string (*make)(const TempDir&);
    const char* reason;
};

std::string withLayout(const TempDir& d, void (*edit)(Layout&)) {
    Layout l;
    edit(l);
    ImageBuilder b(l, 99);
    const std::string path = d.file("bad.QVX");
    writeFile(path, b.bytes());
    return path;
}

std::string copyData(const TempDir& d, const char* name) {
    const std::string path = d.file(name);
    writeFile(path, readFile(dataFile(name)));
    return path;
}

const Refusal kRefusals[] = {
    {"character section one byte short",
     [](const TempDir& d) { return withLayout(d, [](Layout& l) { l.C = l.size - 1759; }); },
     "キャラクターの領域がファイルの外にあります（4,201 バイト目まで必要ですが、ファイルは 4,200 バイトです）"},
    {"state section one byte short",
     [](const TempDir& d) { return withLayout(d, [](Layout& l) { l.S = l.size - 819; }); },
     "状態の領域がファイルの外にあります（4,201 バイト目"},
    {"item section one byte short",
     [](const TempDir& d) { return withLayout(d, [](Layout& l) { l.I = l.size - 30; }); },
     "アイテムの領域がファイルの外にあります（4,201 バイト目"},
    {"held-item header one byte short",
     [](const TempDir& d) { return withLayout(d, [](Layout& l) { l.H = l.size - 7; }); }, "所持アイテムの領域の先頭"},
    {"V points outside", [](const TempDir& d) { return withLayout(d, [](Layout& l) { l.V = l.size - 159 - l.H; }); },
     "所持アイテムの調べた印"},
    {"V near 2^32", [](const TempDir& d) { return withLayout(d, [](Layout& l) { l.V = 0xFFFFFFFFu; }); },
     "所持アイテムの調べた印"},
    {"C near 2^32", [](const TempDir& d) { return withLayout(d, [](Layout& l) { l.C = 0xFFFFFFFFu - 1000; }); },
     "キャラクターの領域がファイルの外にあります（4,294,968,055 バイト目"},
    {"S near 2^32", [](const TempDir& d) { return withLayout(d, [](Layout& l) { l.S = 0xFFFFFFFFu; }); }, "状態の領域"},
    {"empty file", [](const TempDir& d) { return copyData(d, "empty.QVX"); }, "ファイルが短すぎます（0 バイト）"},
    {"cut inside the header", [](const TempDir& d) { return copyData(d, "truncated.QVX"); },
     "ファイルが短すぎます（2,200 バイト）"},
    {"header only", [](const TempDir& d) { return copyData(d, "header_only.QVX"); },
     "キャラクターの領域がファイルの外にあります（4,060 バイト目まで必要ですが、ファイルは 2,232 バイトです）"},
    {"a folder",
     [](const TempDir& d) {
         fs::create_directory(d.file("dir.QVX"));
         return d.file("dir.QVX");
     },
     "フォルダーです"},
    {"a read-only file",
     [](const TempDir& d) {
         ImageBuilder b;
         writeFile(d.file("ro.QVX"), b.plausible().bytes());
         chmod(d.file("ro.QVX").c_str(), 0444);
         return d.file("ro.QVX");
     },
     "読み取り専用"},
    {"no permission at all",
     [](const TempDir& d) {
         ImageBuilder b;
         writeFile(d.file("np.QVX"), b.plausible().bytes());
         chmod(d.file("np.QVX").c_str(), 0000);
         return d.file("np.QVX");
     },
     "「np.QVX」"},  // EACCES as a user, read-only as root: refused either way
    {"a missing file", [](const TempDir& d) { return d.file("gone/S9.QVX"); }, "ファイルが見つかりません"},
};

TEST_F(OpenTest, ARefusedFileLeavesTheLoadedSaveAsItWas) {
    ImageBuilder a;
    a.plausible();
    a.plausibleChar(3, 7);
    ASSERT_TRUE(editor.open(put("A.QVX", a)).ok);
    editor.comboBoxChange(3);
    editor.form().userEdited(tag::Level, "42");  // an unsaved edit survives too
    for (const Refusal& r : kRefusals) {
        SCOPED_TRACE(r.why);
        TempDir other;
        const std::string path = r.make(other);
        const EditorSnapshot before = EditorSnapshot::of(editor);
        const Status st = editor.open(path);
        EXPECT_FALSE(st.ok);
        EXPECT_NE(st.reason.find(r.reason), std::string::npos) << st.reason;
        EXPECT_TRUE(EditorSnapshot::of(editor) == before);
    }
    // Save still goes to A, with the edit.
    ASSERT_TRUE(editor.save(false).ok);
    EXPECT_EQ(SaveImage(readFile(dir.file("A.QVX"))).u16(a.slotAt(3, 0)), 42);
}

// The system save file is known by its content: the system file's layout
// with its own name, or under any name with no save's layout and a flag in
// every byte the CG pass writes. A save that happens to fit the system
// layout too is still a save under its own name.
TEST_F(OpenTest, TheSystemSaveIsKnownAndRefusedWithItsName) {
    Layout system;
    system.size = 3500;
    system.G = 2300;  // the CG section fits; the character section does not
    Layout both;      // a save whose CG offset also points inside
    both.G = 2300;
    Layout broken = system;
    broken.G = 3400;  // not the system layout either
    const struct {
        const char* why;
        Layout layout;
        const char* name;
        bool flags;  // 0 or 1 in every byte the CG pass writes
        bool system;
        const char* reason;
    } cases[] = {
        {"system file under its own name", system, "むるかのSZ.QVX", false, true,
         "「むるかのSZ.QVX」はゲームのシステムファイル"},
        {"its name in another case", system, "むるかのsz.qvx", false, true, "システムファイル"},
        {"system file renamed", system, "copy.QVX", true, true, "「copy.QVX」はゲームのシステムファイル"},
        {"a broken save with stray bytes", system, "copy.QVX", false, false,
         "「copy.QVX」は、このゲームのセーブデータではないか、壊れています。\n"},
        {"save that fits both, as a save", both, "むるかのS1.QVX", true, false, ""},
        {"save that fits both, named as the system file", both, "むるかのSZ.QVX", false, true, "システムファイル"},
        {"neither", broken, "むるかのSZ.QVX", false, false,
         "「むるかのSZ.QVX」は、このゲームのセーブデータではないか、壊れています。\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        TempDir other;
        ImageBuilder b(c.layout);
        if (c.layout.size == 4200) b.plausible();
        if (c.flags) {
            const Layout& l = c.layout;
            b.setU8(uint64_t{l.S} + layout::kCgSeen, 0).setU8(uint64_t{l.G} + layout::kCgAlwaysOn, 1);
            for (const layout::CgRun& run : layout::kCgRuns)
                for (int k = 0; k < run.count; ++k) b.setU8(l.G + run.first + 2 * uint64_t(k), k % 2);
        }
        const std::string path = other.file(c.name);
        writeFile(path, b.bytes());
        Editor fresh;
        const Status st = fresh.open(path);
        EXPECT_EQ(fresh.refusedSystemSave(), c.system);
        EXPECT_EQ(st.ok, !c.system && c.reason[0] == '\0');
        EXPECT_NE(st.reason.find(c.reason), std::string::npos) << st.reason;
        EXPECT_EQ(fresh.loaded(), st.ok);
    }
}

// A broken file's refusal reads first what it means and what to do (another
// file, or this editor's backup of it, whose folder it names), and only then
// the check's own words.
TEST_F(OpenTest, ABrokenFileIsExplainedBeforeItsDetail) {
    TempDir data;
    editor.setDataFolder(data.path().string());
    const std::string reason = editor.open(dataFile("header_only.QVX")).reason;
    EXPECT_EQ(reason.rfind("「header_only.QVX」は、このゲームのセーブデータではないか、壊れています。\n", 0), 0u)
        << reason;
    EXPECT_NE(reason.find("選び直してください"), std::string::npos) << reason;
    EXPECT_NE(reason.find("\n" + (data.path() / "backups").string() + "\n"), std::string::npos) << reason;
    const std::string detail = "\n詳細: キャラクターの領域がファイルの外にあります（4,060 バイト目まで必要ですが、";
    EXPECT_NE(reason.find(detail), std::string::npos) << reason;
}

TEST_F(OpenTest, ARefusedFirstOpenLeavesNothingLoaded) {
    const Status st = editor.open(dataFile("header_only.QVX"));
    EXPECT_FALSE(st.ok);
    EXPECT_FALSE(editor.loaded());
    EXPECT_FALSE(editor.form().saveEnabled());
    EXPECT_FALSE(editor.selectedChar().has_value());
    EXPECT_TRUE(editor.image().empty());
    EXPECT_EQ(editor.form().dayLimit(13), 0);
    EXPECT_EQ(editor.folder(), "");
    EXPECT_EQ(text(tag::Month), "");
}

// ---- the fill orders -----------------------------------------------------------

TEST_F(OpenTest, FillOrderOfOpenAndShowChar) {
    ImageBuilder b;
    b.plausible();
    b.state8(layout::kMonth, 2).state8(layout::kDay, 30);  // day 30 in February
    std::vector<FillEvent> events;
    editor.setFillTrace([&](const FillEvent& e) { events.push_back(e); });
    ASSERT_TRUE(editor.open(put("S1.QVX", b)).ok);

    using K = FillEvent::Kind;
    std::vector<std::pair<K, int>> want = {
        {K::Text, 27}, {K::Position, 27}, {K::Max, 28}, {K::Text, 28}, {K::Position, 28}};
    for (int t : {29, 30, 24, 25, 38, 31, 32, 33, 34, 35, 36, 37}) {
        want.push_back({K::Text, t});
        want.push_back({K::Position, t});
    }
    for (int t :
         {1, 102, 2, 103, 3, 104, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 26}) {
        want.push_back({K::Text, t});
        want.push_back({K::Position, t});
    }
    ASSERT_EQ(events.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(events[i].kind, want[i].first) << i;
        EXPECT_EQ(events[i].tag, want[i].second) << i;
    }
    EXPECT_EQ(events[0].text, "2");
    EXPECT_EQ(events[2].value, 30);  // the day's Max from February before the day's text
    EXPECT_EQ(events[3].text, "30");
    EXPECT_EQ(text(tag::Day), "29");
    EXPECT_EQ(pos(tag::Day), 29);
    EXPECT_EQ(editor.form().spinner(tag::Day).max, 30);
    EXPECT_EQ(editor.form().weekday(), weekdayOf(2, 29));
}

TEST_F(OpenTest, EachMaximumBeforeItsValueAndLevelBeforeExp) {
    ImageBuilder b;
    b.plausible();
    // Character 0: low limits; character 1: higher maxima and level 99.
    b.slot(0, 0, 1).slot(0, 26, 2);
    b.slot(0, 2, 100).slot(0, 1, 100).slot(0, 4, 50).slot(0, 3, 50).slot(0, 6, 10).slot(0, 5, 10);
    b.slot(1, 0, 99).slot(1, 26, 10000);
    b.slot(1, 2, 900).slot(1, 1, 900).slot(1, 4, 800).slot(1, 3, 800).slot(1, 6, 700).slot(1, 5, 700);
    ASSERT_TRUE(editor.open(put("S1.QVX", b)).ok);
    EXPECT_EQ(text(tag::Exp), "2");
    editor.comboBoxChange(1);
    EXPECT_EQ(text(tag::Hp), "900");
    EXPECT_EQ(text(tag::Tp), "800");
    EXPECT_EQ(text(tag::Mp), "700");
    EXPECT_EQ(text(tag::Exp), "10000");
    EXPECT_EQ(pos(tag::Exp), 10000);
    EXPECT_EQ(editor.form().edit(tag::ExpCap).text, "14850");
    // And back: the lower limits of character 0 apply again.
    editor.comboBoxChange(0);
    EXPECT_EQ(text(tag::Hp), "100");
    EXPECT_EQ(text(tag::Exp), "2");
}

// ---- mended: the position is what the rule left in the box --------------------

TEST_F(OpenTest, StoredValuesOutsideTheRangesShowClampedWithTheSamePosition) {
    struct Case {
        const char* why;
        void (*arrange)(ImageBuilder&);
        std::vector<std::pair<int, int>> shown;  // tag, value (text and position)
    };
    const Case cases[] = {
        {"minute 75", [](ImageBuilder& b) { b.state8(layout::kMinute, 75); }, {{tag::Minute, 59}}},
        {"month 0",
         [](ImageBuilder& b) { b.state8(layout::kMonth, 0).state8(layout::kDay, 31); },
         {{tag::Month, 1}, {tag::Day, 31}}},
        {"month 14, day 40",
         [](ImageBuilder& b) { b.state8(layout::kMonth, 14).state8(layout::kDay, 40); },
         {{tag::Month, 12}, {tag::Day, 31}}},
        {"month 255, day 0",
         [](ImageBuilder& b) { b.state8(layout::kMonth, 255).state8(layout::kDay, 0); },
         {{tag::Month, 12}, {tag::Day, 1}}},
        {"month 13",
         [](ImageBuilder& b) { b.state8(layout::kMonth, 13).state8(layout::kDay, 31); },
         {{tag::Month, 12}, {tag::Day, 31}}},
        {"April 31", [](ImageBuilder& b) { b.state8(layout::kMonth, 4).state8(layout::kDay, 31); }, {{tag::Day, 30}}},
        {"hour 0 and 200", [](ImageBuilder& b) { b.state8(layout::kHour, 200); }, {{tag::Hour, 6}}},
        {"hour 0", [](ImageBuilder& b) { b.state8(layout::kHour, 0); }, {{tag::Hour, 2}}},
        {"u16 40000 in a 0..999 pair", [](ImageBuilder& b) { b.state16(layout::kUnit, 40000); }, {{tag::Unit, 999}}},
        {"floor 65535", [](ImageBuilder& b) { b.state16(layout::kFloor, 65535); }, {{tag::Floor, 39}}},
        {"item 255", [](ImageBuilder& b) { b.item(6, 255); }, {{37, 99}}},
        {"level 0", [](ImageBuilder& b) { b.slot(0, 0, 0).slot(0, 26, 100); }, {{tag::Level, 1}, {tag::Exp, 2}}},
        {"HP over its maximum",
         [](ImageBuilder& b) { b.slot(0, 2, 50).slot(0, 1, 60000); },
         {{tag::HpMax, 50}, {tag::Hp, 50}}},
        {"HP maximum 40000",
         [](ImageBuilder& b) { b.slot(0, 2, 40000).slot(0, 1, 40000); },
         {{tag::HpMax, 999}, {tag::Hp, 999}}},
        {"skill 10", [](ImageBuilder& b) { b.slot(0, 7, 10); }, {{5, 9}}},
        {"heart 0", [](ImageBuilder& b) { b.slot(0, 23, 0); }, {{21, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Editor fresh;
        ImageBuilder b;
        b.plausible();
        c.arrange(b);
        ASSERT_TRUE(fresh.open(put("S1.QVX", b)).ok);
        for (const auto& [t, v] : c.shown) {
            EXPECT_EQ(fresh.form().edit(t).text, std::to_string(v)) << "tag " << t;
            EXPECT_EQ(fresh.form().spinner(t).position, v) << "tag " << t;
        }
        // Every pair's text and position agree after an open.
        for (const PairSpec& p : kPairTable) {
            if (p.tag == tag::Money || p.tag == tag::ExpCap) continue;
            EXPECT_EQ(fresh.form().textValue(p.tag), fresh.form().spinner(p.tag).position) << "tag " << p.tag;
        }
    }
}

TEST_F(OpenTest, MoneyKeepsItsTextAndTheHiddenSpinnerTakesThePattern) {
    ImageBuilder b;
    b.plausible();
    b.state16(layout::kMoney, 65535);
    ASSERT_TRUE(editor.open(put("S1.QVX", b)).ok);
    EXPECT_EQ(text(tag::Money), "65535");
    EXPECT_EQ(pos(tag::Money), -1);
    b.state16(layout::kMoney, 32768);
    ASSERT_TRUE(editor.open(put("S2.QVX", b)).ok);
    EXPECT_EQ(text(tag::Money), "32768");
    EXPECT_EQ(pos(tag::Money), -32768);
}

// ---- switching --------------------------------------------------------

TEST_F(OpenTest, SwitchingStoresTheShownCharacterAndShowsThePick) {
    ImageBuilder b;
    b.plausible();
    ASSERT_TRUE(editor.open(put("S1.QVX", b)).ok);
    editor.comboBoxChange(3);
    EXPECT_EQ(editor.currentChar(), 3);
    EXPECT_FALSE(editor.form().experienceVisible());
    editor.form().userEdited(9, "777");
    editor.comboBoxChange(7);
    EXPECT_EQ(text(9), std::to_string(b.u16(b.slotAt(7, 11))));
    EXPECT_EQ(editor.image().u16(b.slotAt(3, 11)), 777);
    editor.comboBoxChange(3);
    EXPECT_EQ(text(9), "777");
    editor.comboBoxChange(0);
    EXPECT_TRUE(editor.form().experienceVisible());
    // Characters never shown keep their stored bytes.
    for (int c : {1, 2, 4, 5, 6, 8, 9, 10, 11})
        for (int k = 0; k < kSlotCount; ++k) EXPECT_EQ(editor.image().u16(b.slotAt(c, k)), b.u16(b.slotAt(c, k)));
}

TEST_F(OpenTest, ExpOfOtherCharactersTravelsThroughTheHiddenPair) {
    ImageBuilder b;
    b.plausible();
    b.slot(4, 0, 50).slot(4, 26, 3000);
    ASSERT_TRUE(editor.open(put("S1.QVX", b)).ok);
    editor.comboBoxChange(4);
    EXPECT_FALSE(editor.form().experienceVisible());
    EXPECT_EQ(text(tag::Exp), "3000");
    editor.comboBoxChange(5);
    EXPECT_EQ(editor.image().u16(b.slotAt(4, 26)), 3000);
}

TEST_F(OpenTest, WithNoSaveLoadedAPickChangesOnlyTheList) {
    editor.comboBoxChange(5);
    EXPECT_EQ(editor.selectedChar(), 5);
    EXPECT_EQ(editor.currentChar(), 0);
    EXPECT_TRUE(editor.form().experienceVisible());
    EXPECT_EQ(text(tag::Level), "");
    ImageBuilder b;
    b.plausible();
    ASSERT_TRUE(editor.open(put("S1.QVX", b)).ok);
    EXPECT_EQ(editor.selectedChar(), 0);  // the open selects CurrentChar
    EXPECT_EQ(text(tag::Level), std::to_string(b.u16(b.slotAt(0, 0))));
}

TEST_F(OpenTest, OpeningASecondFileShowsTheSameCharacterOfIt) {
    ImageBuilder a(Layout{}, 1), second(Layout{}, 2);
    a.plausible();
    second.plausible();
    second.plausibleChar(5, 11);
    const std::string pathA = put("A.QVX", a);
    const std::string pathB = put("B.QVX", second);
    ASSERT_TRUE(editor.open(pathA).ok);
    editor.comboBoxChange(5);
    editor.form().userEdited(tag::Level, "77");  // dropped by the next open
    ASSERT_TRUE(editor.open(pathB).ok);
    EXPECT_EQ(editor.currentChar(), 5);
    EXPECT_EQ(editor.selectedChar(), 5);
    EXPECT_FALSE(editor.form().experienceVisible());
    for (int k = 0; k < kSlotCount; ++k)
        EXPECT_EQ(text(kSlotTag[k]), std::to_string(second.u16(second.slotAt(5, k)))) << "slot " << k;
    EXPECT_EQ(readFile(pathA), a.bytes());
    EXPECT_EQ(editor.image().bytes(), second.bytes());
    EXPECT_EQ(editor.saveName(), "B.QVX");
}

}  // namespace
}  // namespace murkova::test
