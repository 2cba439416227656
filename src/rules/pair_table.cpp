#include "rules/pair_table.h"

namespace murkova {

namespace {
// tag, spinner, edit, caption, min, max, start, maxLength, slot,
// spinnerVisible, editReadOnly, editTabStop, hasChangeHandler, experienceControl, notes
constexpr PairSpec P(int tag, std::string_view sp, std::string_view ed, std::string_view cap, int16_t mn, int16_t mx,
                     int16_t st, int maxLen, int slot, std::string_view notes = {}) {
    return PairSpec{tag, sp, ed, cap, mn, mx, st, maxLen, slot, true, false, true, true, false, notes};
}
constexpr PairSpec hiddenSpinner(PairSpec p) {
    p.spinnerVisible = false;
    return p;
}
constexpr PairSpec experience(PairSpec p) {
    p.experienceControl = true;
    return p;
}
}  // namespace

const std::array<PairSpec, kPairCount> kPairTable = {{
    P(1, "UpDown1", "MaskEdit1", "ＬＶ", 1, 99, 1, 3, 0, "sets the EXP cap"),
    P(2, "UpDown2", "MaskEdit2", "ＨＰ", 0, 999, 0, 3, 1, "Max follows Tag 102"),
    P(102, "UpDown02", "MaskEdit02", "／", 0, 999, 0, 3, 2),
    P(3, "UpDown3", "MaskEdit3", "ＴＰ", 0, 999, 0, 3, 3, "Max follows Tag 103"),
    P(103, "UpDown03", "MaskEdit03", "／", 0, 999, 0, 3, 4),
    P(4, "UpDown4", "MaskEdit4", "ＭＰ", 0, 999, 0, 3, 5, "Max follows Tag 104"),
    P(104, "UpDown04", "MaskEdit04", "／", 0, 999, 0, 3, 6),
    P(5, "UpDown5", "MaskEdit5", "戦士", 0, 9, 0, 3, 7),
    P(6, "UpDown6", "MaskEdit6", "ｽｶｳﾄ", 0, 9, 0, 3, 8),
    P(7, "UpDown7", "MaskEdit7", "魔法", 0, 9, 0, 3, 9),
    P(8, "UpDown8", "MaskEdit8", "神術", 0, 9, 0, 3, 10),
    P(9, "UpDown9", "MaskEdit9", "筋力", 0, 999, 0, 3, 11),
    P(10, "UpDown10", "MaskEdit10", "敏捷", 0, 999, 0, 3, 12),
    P(11, "UpDown11", "MaskEdit11", "詠唱", 0, 999, 0, 3, 13),
    P(12, "UpDown12", "MaskEdit12", "精神", 0, 999, 0, 3, 14),
    P(13, "UpDown13", "MaskEdit13", "攻撃", 0, 999, 0, 3, 15),
    P(14, "UpDown14", "MaskEdit14", "命中", 0, 999, 0, 3, 16),
    P(15, "UpDown15", "MaskEdit15", "防御", 0, 999, 0, 3, 17),
    P(16, "UpDown16", "MaskEdit16", "回避", 0, 999, 0, 3, 18),
    P(17, "UpDown17", "MaskEdit17", "赤色", 0, 999, 0, 3, 19, "light element"),
    P(18, "UpDown18", "MaskEdit18", "銀色", 0, 999, 0, 3, 20, "light element"),
    P(19, "UpDown19", "MaskEdit19", "青色", 0, 999, 0, 3, 21, "dark element"),
    P(20, "UpDown20", "MaskEdit20", "闇色", 0, 999, 0, 3, 22, "dark element"),
    P(21, "UpDown21", "MaskEdit21", "心", 1, 9, 1, 1, 23),
    P(22, "UpDown22", "MaskEdit22", "技", 1, 9, 1, 1, 24),
    P(23, "UpDown23", "MaskEdit23", "体", 1, 9, 1, 1, 25),
    hiddenSpinner(P(24, "UpDown24", "MaskEdit24", "", -32768, 32767, 0, 5, -1,
                    "money 0..65535; the value lives in the edit text")),
    P(25, "UpDown25", "MaskEdit25", "単位(x0.1)", 0, 999, 0, 0, -1, "stored beside the money"),
    experience(P(26, "UpDown26", "MaskEdit26", "ＥＸＰ", 0, 255, 0, 3, 26, "Max follows the EXP cap")),
    [] {
        PairSpec p = experience(
            hiddenSpinner(P(126, "UpDown026", "MaskEdit026", "／", 0, 255, 0, 3, -1, "display of the EXP cap")));
        p.editReadOnly = true;
        p.editTabStop = false;
        p.hasChangeHandler = false;
        return p;
    }(),
    P(27, "UpDown27", "MaskEdit27", "月", 0, 13, 0, 3, -1, "0 and 13 are wrap positions"),
    P(28, "UpDown28", "MaskEdit28", "日", 0, 31, 0, 3, -1, "Max follows the month; 0 and Max wrap"),
    P(29, "UpDown29", "MaskEdit29", "時", 2, 6, 2, 3, -1, "afternoon hour, no wrap"),
    P(30, "UpDown30", "MaskEdit30", "分", -1, 60, 0, 3, -1, "-1 and 60 are wrap positions"),
    P(31, "UpDown31", "MaskEdit31", "", 0, 99, 0, 3, -1, "item counter"),
    P(32, "UpDown32", "MaskEdit32", "", 0, 99, 0, 3, -1, "item counter"),
    P(33, "UpDown33", "MaskEdit33", "", 0, 99, 0, 3, -1, "item counter"),
    P(34, "UpDown34", "MaskEdit34", "", 0, 99, 0, 3, -1, "item counter"),
    P(35, "UpDown35", "MaskEdit35", "", 0, 99, 0, 3, -1, "item counter"),
    P(36, "UpDown36", "MaskEdit36", "", 0, 99, 0, 3, -1, "item counter"),
    P(37, "UpDown37", "MaskEdit37", "", 0, 99, 0, 3, -1, "item counter"),
    P(38, "UpDown38", "MaskEdit38", "[到達階数]", 0, 39, 0, 3, -1, "deepest floor reached"),
}};

namespace {
// Tags run from 1 to 126; every rule looks its pair up, so keep it a single load.
constexpr int kMaxTag = 126;
const std::array<int8_t, kMaxTag + 1> kIndexByTag = [] {
    std::array<int8_t, kMaxTag + 1> index{};
    index.fill(-1);
    for (int i = 0; i < kPairCount; ++i)
        index[static_cast<size_t>(kPairTable[static_cast<size_t>(i)].tag)] = static_cast<int8_t>(i);
    return index;
}();
}  // namespace

int pairIndexOfTag(int tag) noexcept {
    if (tag < 0 || tag > kMaxTag) return -1;
    return kIndexByTag[static_cast<size_t>(tag)];
}

}  // namespace murkova
