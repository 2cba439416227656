#include "app/layout.h"

#include <stdexcept>

namespace murkova::layout_ui {

namespace {
constexpr int W = kEditWidth;
constexpr int S = kSpinnerWidth;
using F = Font;
}  // namespace

// Captions stand 4 pixels below the top of their row's edit boxes.
const std::array<PairPlace, kPairCount> kPairPlaces = {{
    // row y 0
    {1, {32, 0, W}, {56, 1, 17}, 8, 4, F::Gothic13, {}, 22, 16},
    {5, {172, 0, W}, {196, 0, S}, 140, 4, F::Gothic13},
    {9, {252, 0, W}, {276, 0, S}, 220, 4, F::Gothic13},
    {13, {332, 0, W}, {356, 0, S}, 300, 4, F::Gothic13},
    // row y 22
    {2, {32, 22, W}, {56, 22, S}, 8, 26, F::Gothic13},
    {102, {92, 22, W}, {116, 22, S}, 76, 26, F::Window},
    {6, {172, 22, W}, {196, 22, S}, 140, 26, F::Gothic13},
    {10, {252, 22, W}, {276, 22, S}, 220, 26, F::Gothic13},
    {14, {333, 22, W}, {356, 22, S}, 300, 26, F::Mincho13},
    // row y 44
    {3, {32, 44, W}, {56, 44, S}, 8, 48, F::Gothic13},
    {103, {92, 44, W}, {116, 44, S}, 76, 48, F::Window},
    {7, {172, 44, W}, {196, 44, S}, 140, 48, F::Gothic13},
    {11, {252, 44, W}, {276, 44, S}, 220, 48, F::Gothic13},
    {15, {332, 44, W}, {356, 44, S}, 300, 48, F::Gothic13},
    // row y 66
    {4, {32, 66, W}, {56, 66, S}, 8, 70, F::Gothic13},
    {104, {92, 66, W}, {116, 66, S}, 76, 70, F::Window},
    {8, {172, 66, W}, {196, 66, S}, 140, 70, F::Gothic13},
    {12, {252, 66, W}, {276, 66, S}, 220, 70, F::Gothic13},
    {16, {332, 66, W}, {356, 66, S}, 300, 70, F::Gothic13},
    // the element block and heart, technique, body
    {17, {60, 88, W}, {84, 88, S}, 28, 92, F::Gothic13},
    {18, {60, 108, W}, {84, 108, S}, 28, 114, F::Gothic13},
    {19, {164, 90, W}, {188, 90, S}, 132, 92, F::Gothic13},
    {20, {164, 110, W}, {188, 110, S}, 132, 114, F::Gothic13},
    {21, {224, 88, 17}, {240, 88, S}, 208, 92, F::Gothic13},
    {22, {280, 88, 17}, {296, 88, S}, 260, 92, F::Gothic13},
    {23, {340, 88, 17}, {356, 88, S}, 320, 92, F::Gothic13},
    // row y 164; the money and EXP-cap spinners are hidden
    {24, {48, 164, 53}, {101, 164, S}, 8, 168, F::Gothic13, "金貨"},
    {25, {176, 164, W}, {201, 164, S}, 108, 168, F::Gothic13},
    {26, {260, 164, 37}, {296, 164, S}, 228, 168, F::Gothic13},
    {126, {331, 164, 37}, {368, 164, S}, 316, 168, F::Window},
    // the date row
    {27, {48, 140, 21}, {68, 140, S}, 88, 144, F::Window},
    {28, {104, 140, 21}, {124, 140, S}, 146, 144, F::Window},
    {29, {260, 140, 21}, {280, 140, S}, 300, 144, F::Window},
    {30, {316, 140, 21}, {336, 140, S}, 358, 144, F::Window},
    // the items and the deepest floor
    {31, {84, 194, W}, {108, 194, S}, 8, 198, F::Gothic13, "回復薬"},
    {32, {206, 194, W}, {230, 194, S}, 130, 198, F::Gothic13, "魔力水"},
    {33, {330, 194, W}, {354, 194, S}, 254, 198, F::Gothic13, "解毒草"},
    {34, {84, 214, W}, {108, 214, S}, 8, 218, F::Gothic13, "気付け薬"},
    {35, {206, 214, W}, {230, 214, S}, 130, 218, F::Gothic13, "聖水"},
    {36, {330, 214, W}, {354, 214, S}, 254, 218, F::Gothic13, "煙玉"},
    {37, {84, 236, W}, {108, 236, S}, 8, 240, F::Gothic13, "帰還の羽"},
    {38, {330, 236, W}, {354, 236, S}, 256, 240, F::Gothic13Underline},
}};

const std::array<LabelPlace, 9> kLoneLabels = {{
    {"LabelLight", "明", 6, 90, F::Window},
    {"LabelLightYo", "要", 6, 105, F::Window},
    {"LabelLightSo", "素", 6, 118, F::Window},
    {"LabelDark", "暗", 110, 90, F::Gothic12},
    {"LabelDarkYo", "要", 110, 104, F::Gothic12},
    {"LabelDarkSo", "素", 110, 118, F::Window},
    {"LabelDate", "日時", 8, 144, F::Window},
    {"LabelPm", "午後", 232, 144, F::Window},
    {"Label09", "", 164, 144, F::Window},
}};

const std::array<std::string_view, 44> kTabOrder = {
    "MaskEdit1",  "MaskEdit2",  "MaskEdit02", "MaskEdit3",  "MaskEdit03", "MaskEdit4",  "MaskEdit04", "MaskEdit5",
    "MaskEdit6",  "MaskEdit7",  "MaskEdit8",  "MaskEdit9",  "MaskEdit10", "MaskEdit11", "MaskEdit12", "MaskEdit13",
    "MaskEdit14", "MaskEdit15", "MaskEdit16", "MaskEdit17", "MaskEdit19", "MaskEdit18", "MaskEdit20", "MaskEdit21",
    "MaskEdit22", "MaskEdit23", "ComboBox",   "MaskEdit27", "MaskEdit28", "MaskEdit29", "MaskEdit30", "MaskEdit24",
    "MaskEdit25", "MaskEdit26", "MaskEdit31", "MaskEdit32", "MaskEdit33", "MaskEdit34", "MaskEdit35", "MaskEdit36",
    "MaskEdit37", "MaskEdit38", "Button1",    "Button2",
};

const PairPlace& placeOfTag(int tag) {
    for (const PairPlace& p : kPairPlaces) {
        if (p.tag == tag) return p;
    }
    throw std::out_of_range("no place for pair tag " + std::to_string(tag));
}

}  // namespace murkova::layout_ui
