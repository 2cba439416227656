// The save image: typed little-endian access, bounds, the layout checks and
// the slot table.
#include "save/reasons.h"
#include "save_fixtures.h"

#include <gtest/gtest.h>

namespace murkova::test {
namespace {

TEST(SaveImage, ReadsLittleEndianAtEachWidth) {
    SaveImage img(std::vector<uint8_t>{0x01, 0x02, 0x03, 0x04, 0xFF, 0xFF});
    EXPECT_EQ(img.u8(0), 0x01);
    EXPECT_EQ(img.u16(0), 0x0201);
    EXPECT_EQ(img.u32(0), 0x04030201u);
    EXPECT_EQ(img.u16(4), 65535);  // unsigned, never -1
    EXPECT_EQ(img.u32(2), 0xFFFF0403u);
}

TEST(SaveImage, ByteWriteNeverTouchesTheNextByte) {
    SaveImage img(std::vector<uint8_t>{0xAA, 0xBB, 0xCC});
    img.setU8(1, 0x11);
    EXPECT_EQ(img.bytes(), (std::vector<uint8_t>{0xAA, 0x11, 0xCC}));
    img.setU16(0, 0xFFFF);  // money 65535 is the bytes FF FF
    EXPECT_EQ(img.bytes(), (std::vector<uint8_t>{0xFF, 0xFF, 0xCC}));
}

TEST(SaveImage, EveryAccessIsBoundsChecked) {
    SaveImage img(std::vector<uint8_t>(8, 0));
    EXPECT_NO_THROW(img.u8(7));
    EXPECT_NO_THROW(img.u16(6));
    EXPECT_NO_THROW(img.u32(4));
    EXPECT_THROW(img.u8(8), std::out_of_range);
    EXPECT_THROW(img.u16(7), std::out_of_range);
    EXPECT_THROW(img.u32(5), std::out_of_range);
    EXPECT_THROW(img.setU8(8, 0), std::out_of_range);
    EXPECT_THROW(img.setU16(7, 0), std::out_of_range);
    // Offsets whose sum with the width would wrap 64 bits.
    EXPECT_THROW(img.u16(UINT64_MAX), std::out_of_range);
    EXPECT_THROW(img.u32(UINT64_MAX - 1), std::out_of_range);
    EXPECT_THROW(img.setU16(UINT64_MAX, 0), std::out_of_range);
    EXPECT_EQ(img.bytes(), std::vector<uint8_t>(8, 0));
    EXPECT_THROW(SaveImage().stateOffset(), std::out_of_range);
}

TEST(SaveImage, HeaderFieldsAtTheirFileOffsets) {
    Layout l;
    l.G = 0x12345678;
    ImageBuilder b(l);
    SaveImage img(b.bytes());
    EXPECT_EQ(img.stateOffset(), l.S);
    EXPECT_EQ(img.charOffset(), l.C);
    EXPECT_EQ(img.itemOffset(), l.I);
    EXPECT_EQ(img.heldItemOffset(), l.H);
    EXPECT_EQ(img.cgOffset(), 0x12345678u);
    EXPECT_EQ(img.u32(2160), l.S);
    EXPECT_EQ(img.u32(2180), l.C);
    EXPECT_EQ(img.u32(2224), l.I);
    EXPECT_EQ(img.u32(2228), l.H);
    EXPECT_EQ(img.u32(2240), 0x12345678u);
}

// ---- the save layout check --------------------------------------------------

struct LayoutCase {
    const char* why;
    Layout layout;
    const char* reason;  // empty: accepted; else a part of the refusal's reason
};

Layout with(void (*edit)(Layout&)) {
    Layout l;
    edit(l);
    return l;
}

const LayoutCase kSaveLayouts[] = {
    {"sections well inside", Layout{}, ""},
    {"character section ends exactly at the end", with([](Layout& l) { l.C = l.size - 1760; }), ""},
    {"character section one byte short", with([](Layout& l) { l.C = l.size - 1759; }),
     "キャラクターの領域がファイルの外にあります（4,201 バイト目まで必要ですが、ファイルは 4,200 バイトです）"},
    {"state section ends exactly at the end", with([](Layout& l) { l.S = l.size - 820; }), ""},
    {"state section one byte short", with([](Layout& l) { l.S = l.size - 819; }),
     "状態の領域がファイルの外にあります（4,201 バイト目まで必要ですが、ファイルは 4,200 バイトです）"},
    {"item section ends exactly at the end", with([](Layout& l) { l.I = l.size - 31; }), ""},
    {"item section one byte short", with([](Layout& l) { l.I = l.size - 30; }),
     "アイテムの領域がファイルの外にあります（4,201 バイト目"},
    {"held-item header one byte short", with([](Layout& l) {
         l.H = l.size - 7;
         l.V = 0;
     }),
     "所持アイテムの領域の先頭がファイルの外にあります（4,201 バイト目"},
    {"marks end exactly at the end", with([](Layout& l) { l.V = l.size - 160 - l.H; }), ""},
    {"marks one byte short (V points outside)", with([](Layout& l) { l.V = l.size - 159 - l.H; }),
     "所持アイテムの調べた印がファイルの外にあります（4,201 バイト目"},
    {"V far outside", with([](Layout& l) { l.V = 1u << 30; }), "所持アイテムの調べた印"},
    {"V near 2^32 would wrap in 32 bits", with([](Layout& l) { l.V = 0xFFFFFFFFu - 200; }), "（4,294,968,355 バイト目"},
    {"C near 2^32 would wrap in 32 bits", with([](Layout& l) { l.C = 0xFFFFFFFFu - 100; }),
     "キャラクターの領域がファイルの外にあります（4,294,968,955 バイト目"},
    {"S near 2^32 would wrap", with([](Layout& l) { l.S = 0xFFFFFFF0u; }), "状態の領域"},
    {"I near 2^32 would wrap", with([](Layout& l) { l.I = 0xFFFFFFFFu; }), "アイテムの領域"},
    {"H near 2^32 would wrap", with([](Layout& l) { l.H = 0xFFFFFFFCu; }), "所持アイテムの領域の先頭"},
};

TEST(SaveLayout, RefusesEveryFieldOutsideTheFile) {
    for (const LayoutCase& c : kSaveLayouts) {
        SCOPED_TRACE(c.why);
        ImageBuilder b(c.layout);
        const Status st = SaveImage(b.bytes()).checkSaveLayout();
        if (std::string(c.reason).empty()) {
            EXPECT_TRUE(st.ok) << st.reason;
        } else {
            EXPECT_FALSE(st.ok);
            EXPECT_NE(st.reason.find(c.reason), std::string::npos) << st.reason;
        }
    }
}

TEST(SaveLayout, NeedsTheHeader) {
    for (size_t n : {size_t{0}, size_t{1}, size_t{2231}}) {
        const Status st = SaveImage(std::vector<uint8_t>(n, 0)).checkSaveLayout();
        EXPECT_FALSE(st.ok) << n;
        EXPECT_NE(st.reason.find("ファイルが短すぎます"), std::string::npos) << st.reason;
        EXPECT_NE(st.reason.find("（" + byteCount(n) + "）"), std::string::npos) << st.reason;
    }
    // 2232 bytes of zeros: every section starts at 0 and fits.
    EXPECT_TRUE(SaveImage(std::vector<uint8_t>(2232, 0)).checkSaveLayout().ok);
}

// ---- the system save layout check -------------------------------------------

TEST(SystemLayout, RefusesFlagsOutsideTheFile) {
    struct Case {
        const char* why;
        uint32_t size, S, G;
        bool ok;
        const char* reason;
    };
    const Case cases[] = {
        {"fits", 3500, 100, 2300, true, ""},
        {"CG section ends exactly at the end", 3435, 100, 2300, true, ""},
        {"CG section one byte short", 3434, 100, 2300, false,
         "ＣＧの領域がファイルの外にあります（3,435 バイト目まで必要ですが、ファイルは 3,434 バイトです）"},
        {"S + 273 exactly the last byte", 3500, 3500 - 274, 2300, true, ""},
        {"S + 273 one byte short", 3500, 3500 - 273, 2300, false, "ＣＧを見た印"},
        {"G near 2^32", 3500, 100, 0xFFFFFFFFu, false, "ＣＧの領域がファイルの外にあります（4,294,968,430 バイト目"},
        {"S near 2^32", 3500, 0xFFFFFF00u, 2300, false, "ＣＧを見た印"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Layout l;
        l.size = c.size;
        l.S = c.S;
        l.G = c.G;
        ImageBuilder b(l);
        const Status st = SaveImage(b.bytes()).checkSystemLayout();
        EXPECT_EQ(st.ok, c.ok) << st.reason;
        EXPECT_NE(st.reason.find(c.reason), std::string::npos) << st.reason;
    }
    EXPECT_FALSE(SaveImage(std::vector<uint8_t>(2243, 0)).checkSystemLayout().ok);
    EXPECT_TRUE(SaveImage(std::vector<uint8_t>(2244, 0)).checkSystemLayout().ok);
}

// ---- the slot table ----------------------------------------------------------

TEST(SlotTable, AddressesParameterRunsByTheSlotTable) {
    // Slot -> parameter -> run start in the section.
    const int runStart[kSlotCount] = {16,   176,  216,  416,  456,  296,  336,  816,  856,  896, 936, 1216, 1256, 1456,
                                      1496, 1296, 1336, 1376, 1416, 1616, 1696, 1656, 1736, 56,  96,  136,  536};
    Layout l;
    ImageBuilder b(l);
    const SlotTable t = buildSlotTable(SaveImage(b.bytes()));
    for (int c = 0; c < kCharCount; ++c) {
        for (int k = 0; k < kSlotCount; ++k) {
            EXPECT_EQ(t[c][k], uint64_t{l.C} + runStart[k] + 2 * uint64_t(c)) << "char " << c << " slot " << k;
        }
    }
    EXPECT_EQ(t[11][22], uint64_t{l.C} + 1758);  // parameter 43, character 11: the highest u16
}

TEST(SlotTable, NeverWrapsForAHugeCharOffset) {
    Layout l;
    l.C = 0xFFFFFFFFu;
    ImageBuilder b(l);
    const SlotTable t = buildSlotTable(SaveImage(b.bytes()));
    EXPECT_EQ(t[0][0], uint64_t{0xFFFFFFFFu} + 16);
}

}  // namespace
}  // namespace murkova::test
