// Writing a save and the CG pass.
#include "save_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace murkova::test {
namespace {

class WriteTest : public EditorTest {
protected:
    // The byte offsets where two files differ.
    static std::set<uint64_t> diff(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
        std::set<uint64_t> out;
        for (size_t i = 0; i < std::max(a.size(), b.size()); ++i)
            if (i >= a.size() || i >= b.size() || a[i] != b[i]) out.insert(i);
        return out;
    }

    // The fixture as the editor writes it back untouched (weekday recomputed,
    // protagonist copy refreshed), so a later diff shows only the edit.
    std::string putNormalised(const ImageBuilder& b) {
        const std::string path = put("S.QVX", b);
        Editor e;
        e.setDataFolder(data.path().string());
        if (!e.open(path).ok || !e.save(false).ok) throw std::runtime_error("cannot normalise " + path);
        return path;
    }
};

// ---- every field of the file at its offset and width, neighbours untouched ----

TEST_F(WriteTest, EachGameWideFieldLandsAtItsOffsetAndWidthOnly) {
    struct Field {
        int tag;
        uint64_t offset;  // absolute, for the default layout
        unsigned width;
        const char* text;
        uint16_t stored;
    };
    const Layout l;
    const Field fields[] = {
        {tag::Month, l.S + 594u, 1, "7", 7},
        {tag::Day, l.S + 596u, 1, "3", 3},
        {tag::Hour, l.S + 602u, 1, "6", 6},
        {tag::Minute, l.S + 604u, 1, "59", 59},
        {tag::Money, l.S + 816u, 2, "65535", 0xFFFF},
        {tag::Unit, l.S + 818u, 2, "999", 999},
        {tag::Floor, l.S + 436u, 2, "39", 39},
        {31, l.I + 18u, 1, "99", 99},
        {32, l.I + 20u, 1, "98", 98},
        {33, l.I + 22u, 1, "97", 97},
        {34, l.I + 24u, 1, "96", 96},
        {35, l.I + 26u, 1, "95", 95},
        {36, l.I + 28u, 1, "94", 94},
        {37, l.I + 30u, 1, "93", 93},
    };
    for (const Field& f : fields) {
        SCOPED_TRACE("tag " + std::to_string(f.tag));
        ImageBuilder b(l, 5);
        b.plausible();
        const std::string path = putNormalised(b);
        const std::vector<uint8_t> before = readFile(path);
        Editor e;
        e.setDataFolder(data.path().string());
        ASSERT_TRUE(e.open(path).ok);
        e.form().userEdited(f.tag, f.text);
        ASSERT_TRUE(e.save(false).ok);
        const std::vector<uint8_t> after = readFile(path);
        std::set<uint64_t> allowed = {f.offset};
        if (f.width == 2) allowed.insert(f.offset + 1);
        if (f.tag == tag::Month || f.tag == tag::Day) allowed.insert(l.S + 598u);  // the weekday follows
        for (uint64_t at : diff(before, after)) EXPECT_TRUE(allowed.count(at)) << "byte " << at << " changed";
        const uint16_t got =
            f.width == 1 ? after[f.offset] : static_cast<uint16_t>(after[f.offset] | after[f.offset + 1] << 8);
        EXPECT_EQ(got, f.stored);
        if (f.tag == tag::Month || f.tag == tag::Day) {
            EXPECT_EQ(after[l.S + 598u], e.form().weekday());
        }
    }
}

TEST_F(WriteTest, EachCharacterSlotLandsAtItsOffsetAndInTheCopy) {
    const Layout l;
    // The protagonist copy entry of each slot, -1 for none.
    int copyEntryOfSlot[kSlotCount];
    std::fill(std::begin(copyEntryOfSlot), std::end(copyEntryOfSlot), -1);
    for (size_t j = 0; j < kProtagonistCopy.size(); ++j)
        copyEntryOfSlot[kProtagonistCopy[j].slot] = static_cast<int>(j);

    for (int c : {0, 5, 11}) {
        for (int k = 0; k < kSlotCount; ++k) {
            SCOPED_TRACE("char " + std::to_string(c) + " slot " + std::to_string(k));
            ImageBuilder b(l, 6);
            b.plausible();
            const std::string path = putNormalised(b);
            const std::vector<uint8_t> before = readFile(path);
            Editor e;
            e.setDataFolder(data.path().string());
            ASSERT_TRUE(e.open(path).ok);
            if (c != 0) e.comboBoxChange(c);
            const int t = kSlotTag[k];
            // A raised value never pulls a linked value down.
            const int value = std::min<int>(e.form().spinner(t).position + 1, e.form().spinner(t).max);
            e.form().userEdited(t, std::to_string(value));
            ASSERT_TRUE(e.save(false).ok);
            const std::vector<uint8_t> after = readFile(path);
            const uint64_t at = b.slotAt(c, k);
            std::set<uint64_t> allowed = {at, at + 1};
            if (c == 0 && copyEntryOfSlot[k] >= 0) {
                const uint64_t entry = l.S + 776u + 2u * copyEntryOfSlot[k];
                allowed.insert(entry);
                if (!kProtagonistCopy[copyEntryOfSlot[k]].byteOnly) allowed.insert(entry + 1);
                EXPECT_EQ(after[entry], static_cast<uint8_t>(value));
            }
            for (uint64_t d : diff(before, after)) EXPECT_TRUE(allowed.count(d)) << "byte " << d << " changed";
            EXPECT_EQ(after[at] | after[at + 1] << 8, value);
        }
    }
}

TEST_F(WriteTest, ByteOnlyCopyEntriesKeepTheirHighByte) {
    const Layout l;
    ImageBuilder b(l);
    b.plausible();
    for (int j = 0; j < 20; ++j) b.setU16(l.S + 776u + 2u * j, 0xABCD);
    ASSERT_TRUE(editor.open(put("S.QVX", b)).ok);
    editor.form().userEdited(tag::Level, "12");
    ASSERT_TRUE(editor.save(false).ok);
    const SaveImage out(readFile(dir.file("S.QVX")));
    EXPECT_EQ(out.u16(b.slotAt(0, 0)), 12);
    for (size_t j = 0; j < kProtagonistCopy.size(); ++j) {
        SCOPED_TRACE("entry " + std::to_string(j));
        const uint16_t value = out.u16(b.slotAt(0, kProtagonistCopy[j].slot));
        const uint16_t entry = out.u16(l.S + 776u + 2u * j);
        if (kProtagonistCopy[j].byteOnly) {
            EXPECT_EQ(entry, 0xAB00 | (value & 0xFF));
        } else {
            EXPECT_EQ(entry, value);
        }
    }
    EXPECT_EQ(out.u8(l.S + 776u), 12);
}

// ---- the round trip over many generated saves ------------------------------------

uint16_t clampTo(uint32_t v, int lo, int hi) { return static_cast<uint16_t>(std::clamp<int64_t>(v, lo, hi)); }

// What ShowChar followed by StoreChar makes of a character's stored values.
std::array<uint16_t, kSlotCount> shownValues(const ImageBuilder& b, int c) {
    std::array<uint16_t, kSlotCount> r{};
    for (int k = 0; k < kSlotCount; ++k) r[k] = b.u16(b.slotAt(c, k));
    std::array<uint16_t, kSlotCount> v{};
    v[0] = clampTo(r[0], 1, 99);
    v[2] = clampTo(r[2], 0, 999);
    v[1] = clampTo(r[1], 0, v[2]);
    v[4] = clampTo(r[4], 0, 999);
    v[3] = clampTo(r[3], 0, v[4]);
    v[6] = clampTo(r[6], 0, 999);
    v[5] = clampTo(r[5], 0, v[6]);
    for (int k = 7; k <= 10; ++k) v[k] = clampTo(r[k], 0, 9);
    for (int k = 11; k <= 22; ++k) v[k] = clampTo(r[k], 0, 999);
    for (int k = 23; k <= 25; ++k) v[k] = clampTo(r[k], 1, 9);
    const int cap = 3 * v[0] * (v[0] + 1) / 2;
    v[26] = clampTo(r[26], 0, cap - 1);
    return v;
}

int weekdayByHand(int month, int day) {
    static const int offset[14] = {0, 5, 1, 2, 3, 5, 1, 3, 6, 2, 4, 0, 2, 0};
    const int rest = (day + offset[month]) % 7;
    return rest == 0 ? 7 : rest;
}

TEST_F(WriteTest, RoundTripOverGeneratedSaves) {
    static const int daysIn[13] = {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    for (uint32_t seed = 1; seed <= 150; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        auto pick = [&](int lo, int hi) { return static_cast<int>(std::uniform_int_distribution<int>(lo, hi)(rng)); };
        const bool wild = pick(0, 1) == 1;  // values out of range too
        Layout l;
        l.size = static_cast<uint32_t>(pick(4060, 6000));
        l.V = static_cast<uint32_t>(pick(0, 200));
        ImageBuilder b(l, seed * 7919);
        if (!wild) b.plausible();
        // Otherwise every field keeps the random bytes the builder put there.
        const bool itemCheck = pick(0, 1) == 1;
        const int shownChar = pick(0, 11);
        const std::string path = put("R.QVX", b);

        Editor e;

        e.setDataFolder(data.path().string());
        ASSERT_TRUE(e.open(path).ok);
        if (shownChar != 0) e.comboBoxChange(shownChar);
        ASSERT_TRUE(e.save(itemCheck).ok);
        const std::vector<uint8_t> out = readFile(path);

        ImageBuilder want = b;
        for (int c : {0, shownChar}) {
            const auto v = shownValues(b, c);
            for (int k = 0; k < kSlotCount; ++k) want.slot(c, k, v[k]);
        }
        const uint64_t s = l.S;
        const int month = clampTo(b.bytes()[s + 594], 1, 12);
        const int day = clampTo(b.bytes()[s + 596], 1, daysIn[month]);
        want.state8(594, static_cast<uint8_t>(month)).state8(596, static_cast<uint8_t>(day));
        want.state8(598, static_cast<uint8_t>(weekdayByHand(month, day)));
        want.state8(602, static_cast<uint8_t>(clampTo(b.bytes()[s + 602], 2, 6)));
        want.state8(604, static_cast<uint8_t>(clampTo(b.bytes()[s + 604], 0, 59)));
        // money (816) comes back as it was
        want.state16(818, clampTo(b.u16(s + 818), 0, 999));
        want.state16(436, clampTo(b.u16(s + 436), 0, 39));
        for (int k = 0; k < 7; ++k) want.item(k, static_cast<uint8_t>(clampTo(b.bytes()[l.I + 18u + 2u * k], 0, 99)));
        const auto hero = shownValues(b, 0);
        for (size_t j = 0; j < kProtagonistCopy.size(); ++j) {
            const uint16_t v = hero[kProtagonistCopy[j].slot];
            if (kProtagonistCopy[j].byteOnly)
                want.setU8(s + 776 + 2 * j, static_cast<uint8_t>(v));
            else
                want.setU16(s + 776 + 2 * j, v);
        }
        if (itemCheck)
            for (int i = 0; i < 30; ++i) want.setU8(uint64_t{l.H} + l.V + 101 + 2u * i, 0);

        ASSERT_EQ(out.size(), want.bytes().size());
        for (uint64_t at : diff(out, want.bytes())) {
            ADD_FAILURE() << "byte " << at << ": file " << int(out[at]) << ", expected " << int(want.bytes()[at]);
            break;
        }
        EXPECT_FALSE(e.form().saveEnabled());
        EXPECT_EQ(e.image().bytes(), out);
    }
}

TEST_F(WriteTest, MarksAreClearedOnlyWithItemCheck) {
    const Layout l;
    ImageBuilder b(l);
    b.plausible();
    for (int i = 0; i < 30; ++i) b.setU8(uint64_t{l.H} + l.V + 101 + 2u * i, 1);
    const std::string path = put("S.QVX", b);
    ASSERT_TRUE(editor.open(path).ok);
    ASSERT_TRUE(editor.save(false).ok);
    std::vector<uint8_t> out = readFile(path);
    for (int i = 0; i < 30; ++i) EXPECT_EQ(out[l.H + l.V + 101 + 2u * i], 1);
    ASSERT_TRUE(editor.save(true).ok);
    out = readFile(path);
    for (int i = 0; i < 30; ++i) {
        EXPECT_EQ(out[l.H + l.V + 101 + 2u * i], 0);
        EXPECT_EQ(out[l.H + l.V + 102 + 2u * i], b.bytes()[l.H + l.V + 102 + 2u * i]);  // odd neighbours
    }
    EXPECT_EQ(out[l.H + l.V + 100], b.bytes()[l.H + l.V + 100]);
}

// ---- save sequences a player goes through ----------------------------------------

TEST_F(WriteTest, SaveAsThenEditThenSave) {
    ImageBuilder a(Layout{}, 1), other(Layout{}, 2);
    a.plausible();
    const std::string pathA = put("A.QVX", a);
    const std::string pathB = put("B.QVX", other);
    ASSERT_TRUE(editor.open(pathA).ok);
    editor.form().userEdited(tag::Unit, "500");
    ASSERT_TRUE(editor.writeSave(pathB, false).ok);
    EXPECT_FALSE(editor.form().saveEnabled());
    EXPECT_EQ(editor.saveName(), "B.QVX");  // the next Save As proposes B
    EXPECT_EQ(editor.loadedPath(), pathA);  // Save still writes to A
    const std::vector<uint8_t> atSaveAs = readFile(pathB);
    EXPECT_EQ(SaveImage(atSaveAs).u16(100 + 818), 500);
    EXPECT_EQ(readFile(pathA), a.bytes());

    editor.form().userEdited(tag::Unit, "600");
    EXPECT_TRUE(editor.form().saveEnabled());
    ASSERT_TRUE(editor.save(false).ok);
    EXPECT_EQ(readFile(pathB), atSaveAs);
    EXPECT_EQ(SaveImage(readFile(pathA)).u16(100 + 818), 600);
    EXPECT_EQ(editor.saveName(), "A.QVX");
}

TEST_F(WriteTest, Char0EditedThenSwitchThenSaveCopiesChar0) {
    const Layout l;
    ImageBuilder b(l);
    b.plausible();
    const std::string path = put("S.QVX", b);
    ASSERT_TRUE(editor.open(path).ok);
    editor.form().userEdited(tag::Level, "12");
    editor.form().userEdited(tag::HpMax, "876");
    editor.form().userEdited(9, "555");  // strength, copy entry 8
    editor.comboBoxChange(4);
    editor.form().userEdited(tag::Level, "33");  // character 4's level, not copied
    ASSERT_TRUE(editor.save(false).ok);
    const SaveImage out(readFile(path));
    EXPECT_EQ(out.u8(l.S + 776u), 12);
    EXPECT_EQ(out.u16(l.S + 778u), 876);
    EXPECT_EQ(out.u16(l.S + 792u), 555);
    EXPECT_EQ(out.u16(b.slotAt(4, 0)), 33);
    EXPECT_EQ(out.u16(b.slotAt(0, 0)), 12);
}

TEST_F(WriteTest, SaveIsDisabledByAWriteAndEnabledByASwitchThatShowsOtherValues) {
    ImageBuilder b;
    b.plausible();
    b.plausibleChar(6, 0);  // character 6 shows exactly what character 0 shows
    ASSERT_TRUE(editor.open(put("S.QVX", b)).ok);
    EXPECT_TRUE(editor.form().saveEnabled());  // enabled by the open, nothing edited
    ASSERT_TRUE(editor.save(false).ok);
    EXPECT_FALSE(editor.form().saveEnabled());
    editor.comboBoxChange(6);
    EXPECT_FALSE(editor.form().saveEnabled());
    editor.comboBoxChange(2);
    EXPECT_TRUE(editor.form().saveEnabled());
}

TEST_F(WriteTest, SaveAfterAFailedOpenWritesTheLoadedFile) {
    ImageBuilder a;
    a.plausible();
    const std::string pathA = put("A.QVX", a);
    ASSERT_TRUE(editor.open(pathA).ok);
    ImageBuilder victim(Layout{}, 3);
    Layout bad;
    bad.C = bad.size;  // refused
    ImageBuilder refused(bad, 4);
    const std::string pathB = put("B.QVX", refused);
    EXPECT_FALSE(editor.open(pathB).ok);
    EXPECT_FALSE(editor.open(dir.file("missing.QVX")).ok);
    editor.form().userEdited(tag::Unit, "321");
    ASSERT_TRUE(editor.save(false).ok);
    EXPECT_EQ(readFile(pathB), refused.bytes());
    EXPECT_FALSE(fs::exists(dir.file("missing.QVX")));
    EXPECT_EQ(SaveImage(readFile(pathA)).u16(100 + 818), 321);
}

// ---- failures ---------------------------------------------------------------------

struct WriteFailure {
    const char* why;
    std::string (*target)(const TempDir&);
    void (*arrange)(FaultyFs&);
    const char* reason;
};

const WriteFailure kWriteFailures[] = {
    {"missing target", [](const TempDir& d) { return d.file("new.QVX"); }, [](FaultyFs&) {},
     "ファイルが見つかりません"},
    {"read-only target",
     [](const TempDir& d) {
         writeFile(d.file("ro.QVX"), std::vector<uint8_t>(100, 0x77));
         chmod(d.file("ro.QVX").c_str(), 0444);
         return d.file("ro.QVX");
     },
     [](FaultyFs&) {}, "読み取り専用"},
    {"a folder",
     [](const TempDir& d) {
         fs::create_directory(d.file("dir.QVX"));
         return d.file("dir.QVX");
     },
     [](FaultyFs&) {}, "フォルダーです"},
    {"a write that fails part-way",
     [](const TempDir& d) {
         writeFile(d.file("t.QVX"), std::vector<uint8_t>(100, 0x77));
         return d.file("t.QVX");
     },
     [](FaultyFs& f) {
         f.writeChunk = 512;
         f.failWriteAfter = 2048;
     },
     "4,200 バイトのうち2,048 バイトを書いたところ"},
    {"a failed flush",
     [](const TempDir& d) {
         writeFile(d.file("t.QVX"), std::vector<uint8_t>(100, 0x77));
         return d.file("t.QVX");
     },
     [](FaultyFs& f) { f.failFsync = true; }, "ディスクに書き出せません"},
    {"a read-back that differs",
     [](const TempDir& d) {
         writeFile(d.file("t.QVX"), std::vector<uint8_t>(100, 0x77));
         return d.file("t.QVX");
     },
     [](FaultyFs& f) { f.corruptReadBack = true; }, "書いた内容と"},
};

TEST_F(WriteTest, AFailedWriteIsNeverASave) {
    for (const WriteFailure& w : kWriteFailures) {
        SCOPED_TRACE(w.why);
        FaultyFs fsys;
        Editor e(fsys);
        e.setDataFolder(data.path().string());
        ImageBuilder b;
        b.plausible();
        ASSERT_TRUE(e.open(put("S.QVX", b)).ok);
        e.comboBoxChange(2);
        e.form().userEdited(tag::Level, "50");
        ASSERT_TRUE(e.save(false).ok);
        e.form().userEdited(tag::Level, "60");
        ASSERT_TRUE(e.form().saveEnabled());
        const EditorSnapshot before = EditorSnapshot::of(e);

        TempDir targets;
        const std::string target = w.target(targets);
        w.arrange(fsys);
        const Status st = e.writeSave(target, true);
        EXPECT_FALSE(st.ok);
        EXPECT_NE(st.reason.find(w.reason), std::string::npos) << st.reason;
        EditorSnapshot after = EditorSnapshot::of(e);
        // The folder rule runs once the target has opened; nothing else moves.
        after.folder = before.folder;
        after.saveName = before.saveName;
        EXPECT_TRUE(after == before);
        EXPECT_TRUE(e.form().saveEnabled());
        if (std::string(w.why) == "missing target") {
            EXPECT_FALSE(fs::exists(target));
            EXPECT_EQ(e.folder(), before.folder);
        }
        if (std::string(w.why) == "read-only target") {
            EXPECT_EQ(readFile(target), std::vector<uint8_t>(100, 0x77));
            EXPECT_EQ(e.saveName(), before.saveName);
        }
    }
}

TEST_F(WriteTest, ALongerTargetKeepsItsTailAndAShorterOneGrows) {
    ImageBuilder b;
    b.plausible();
    ASSERT_TRUE(editor.open(put("S.QVX", b)).ok);
    std::vector<uint8_t> longer(b.bytes().size() + 1000, 0x5C);
    writeFile(dir.file("long.QVX"), longer);
    writeFile(dir.file("short.QVX"), std::vector<uint8_t>(10, 0x5C));
    ASSERT_TRUE(editor.writeSave(dir.file("long.QVX"), false).ok);
    ASSERT_TRUE(editor.writeSave(dir.file("short.QVX"), false).ok);
    const std::vector<uint8_t> written = editor.image().bytes();
    const std::vector<uint8_t> longOut = readFile(dir.file("long.QVX"));
    ASSERT_EQ(longOut.size(), longer.size());
    EXPECT_TRUE(std::equal(written.begin(), written.end(), longOut.begin()));
    EXPECT_TRUE(std::all_of(longOut.begin() + written.size(), longOut.end(), [](uint8_t x) { return x == 0x5C; }));
    EXPECT_EQ(readFile(dir.file("short.QVX")), written);
}

TEST_F(WriteTest, ACraftedOverlapThatMovesASectionIsRefusedNotWrittenOutside) {
    // The item section overlaps the header: the first item count (Tag 31,
    // I + 18) is the low byte of H, the second its third byte.
    Layout l;
    l.size = 6000;
    l.C = 4000;
    l.I = 2210;
    l.H = 0x0F00;  // 3840, marks at 3941..3999
    l.V = 0;
    ImageBuilder b(l);
    b.plausible();
    b.setU32(layout::kHeldItemOffsetAt, l.H);  // plausible() wrote item counts over it
    b.setU32(0x0F63 + 4u, 5000);               // V as seen from H = 0x0F63 (3939)
    const std::string path = put("X.QVX", b);
    ASSERT_TRUE(editor.open(path).ok);
    editor.form().userEdited(31, "99");  // 0x63 becomes the low byte of H
    const EditorSnapshot before = EditorSnapshot::of(editor);
    const Status st = editor.save(true);
    EXPECT_FALSE(st.ok);
    EXPECT_NE(st.reason.find("所持アイテムの調べた印"), std::string::npos) << st.reason;
    EXPECT_TRUE(EditorSnapshot::of(editor) == before);
    EXPECT_EQ(readFile(path), b.bytes());
    // Without the item check the marks are not addressed, and the save goes through.
    EXPECT_TRUE(editor.save(false).ok);
    EXPECT_EQ(SaveImage(readFile(path)).heldItemOffset(), 0x0F63u);
}

// ---- the CG pass ---------------------------------------------------------------------

class CgTest : public WriteTest {
protected:
    static Layout systemLayout() {
        Layout l;
        l.size = 3500;
        l.S = 100;
        l.G = 2300;
        return l;
    }
};

TEST_F(CgTest, EveryFlagByteInBothModesAndNothingElse) {
    for (uint8_t mode : {uint8_t{1}, uint8_t{0}}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        const Layout l = systemLayout();
        ImageBuilder b(l, 17 + mode);
        const std::string path = put("むるかのSZ.QVX", b);
        ASSERT_TRUE(editor.setCgFlags(path, mode).ok);
        const std::vector<uint8_t> out = readFile(path);
        ASSERT_EQ(out.size(), b.bytes().size());

        std::vector<uint8_t> want = b.bytes();
        want[l.S + 273u] = 1;
        std::set<uint64_t> flags;
        for (const auto& [first, count] :
             std::initializer_list<std::pair<int, int>>{{1018, 16}, {1058, 8}, {1078, 8}, {1104, 5}, {1118, 9}})
            for (int i = 0; i < count; ++i) flags.insert(l.G + first + 2u * i);
        EXPECT_EQ(flags.size(), 46u);
        for (uint64_t f : flags) want[f] = mode;
        want[l.G + 1110u] = 1;
        EXPECT_EQ(out, want);
        // The named gaps and the odd bytes keep their values.
        for (int off : {1050, 1052, 1054, 1056, 1074, 1076, 1094, 1096, 1098, 1100, 1102, 1114, 1116})
            EXPECT_EQ(out[l.G + off], b.bytes()[l.G + off]) << off;
        for (uint64_t f : flags) EXPECT_EQ(out[f + 1], b.bytes()[f + 1]) << f + 1;
        EXPECT_EQ(out[l.S + 272u], b.bytes()[l.S + 272u]);
        EXPECT_EQ(out[l.S + 274u], b.bytes()[l.S + 274u]);
    }
}

TEST_F(CgTest, NeverTouchesTheSaveOrItsState) {
    ImageBuilder save;
    save.plausible();
    ASSERT_TRUE(editor.open(put("S1.QVX", save)).ok);
    editor.comboBoxChange(3);
    editor.form().userEdited(tag::Level, "44");
    ASSERT_TRUE(editor.save(false).ok);
    editor.form().userEdited(tag::Level, "45");
    const EditorSnapshot before = EditorSnapshot::of(editor);
    TempDir other;
    const std::string sys = other.file("SZ.QVX");
    writeFile(sys, ImageBuilder(systemLayout(), 3).bytes());
    ASSERT_TRUE(editor.setCgFlags(sys, 1).ok);
    EditorSnapshot after = EditorSnapshot::of(editor);
    EXPECT_EQ(after.folder, utf8Of(other.path() / ""));  // the folder follows the system file
    EXPECT_EQ(after.saveName, "S1.QVX");                 // the name does not
    after.folder = before.folder;
    EXPECT_TRUE(after == before);
}

TEST_F(CgTest, RefusedOrFailedPassesSaySoAndChangeNoByte) {
    struct Case {
        const char* why;
        uint32_t size;
        uint32_t G;
        void (*arrange)(FaultyFs&);
        const char* reason;
        bool accepted = false;  // passed its check: the next dialog starts beside it
    };
    const Case cases[] = {
        {"too short for the CG section", 3434, 2300, [](FaultyFs&) {},
         "「SZ.QVX」は、このゲームのシステムデータではないか、壊れています。"},
        {"too short for the CG section: the detail", 3434, 2300, [](FaultyFs&) {},
         "\n詳細: ＣＧの領域がファイルの外にあります（3,435 バイト目まで必要ですが、ファイルは 3,434 バイトです）"},
        {"too short for the header", 2243, 0, [](FaultyFs&) {}, "ファイルが短すぎます"},
        {"G near 2^32", 3500, 0xFFFFFFF0u, [](FaultyFs&) {}, "ＣＧの領域"},
        {"a short read", 3500, 2300, [](FaultyFs& f) { f.readLimit = 1000; },
         "3,500 バイトのうち 1,000 バイトしか読めません"},
        {"a failed write", 3500, 2300, [](FaultyFs& f) { f.failWriteAfter = 0; }, "書き込みが途中で失敗しました", true},
        {"a failed flush", 3500, 2300, [](FaultyFs& f) { f.failFsync = true; }, "ディスクに書き出せません", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        FaultyFs fsys;
        Editor e(fsys);
        e.setDataFolder(data.path().string());
        e.setFolder("/keep/");
        Layout l = systemLayout();
        l.size = c.size;
        l.G = c.G;
        ImageBuilder b(l, 23);
        const std::string path = put("SZ.QVX", b);
        c.arrange(fsys);
        const Status st = e.setCgFlags(path, 1);
        EXPECT_FALSE(st.ok);
        EXPECT_NE(st.reason.find(c.reason), std::string::npos) << st.reason;
        if (fsys.writes == 0 && !fsys.failFsync) {
            EXPECT_EQ(readFile(path), b.bytes());
        }
        EXPECT_EQ(e.folder() != "/keep/", c.accepted) << e.folder();
    }
    // A missing file: nothing created, the folder stays.
    editor.setFolder("/keep/");
    EXPECT_FALSE(editor.setCgFlags(dir.file("none/SZ.QVX"), 1).ok);
    EXPECT_FALSE(editor.setCgFlags(dir.file("SZ-missing.QVX"), 1).ok);
    EXPECT_FALSE(fs::exists(dir.file("SZ-missing.QVX")));
    EXPECT_EQ(editor.folder(), "/keep/");
}

}  // namespace
}  // namespace murkova::test
