// The one table of the 42 field pairs. Widgets, rules and tests all read it;
// nothing about a pair's range, name or slot is written anywhere else.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace murkova {

struct PairSpec {
    int tag;                       // spinner and edit box share it
    std::string_view spinnerName;  // "UpDown1"
    std::string_view editName;     // "MaskEdit1"
    std::string_view caption;      // label beside the pair (UTF-8), empty where the layout names it
    int16_t min;
    int16_t max;
    int16_t start;  // spinner Position when the window is created
    int maxLength;  // typing limit of the edit box, 0 = none
    int slot;       // character slot 0..26, -1 for game-wide and display pairs
    bool spinnerVisible;
    bool editReadOnly;
    bool editTabStop;
    bool hasChangeHandler;   // false only for the EXP-cap display
    bool experienceControl;  // shown only while character 0 is shown
    std::string_view notes;
};

inline constexpr int kPairCount = 42;
inline constexpr int kSlotCount = 27;
inline constexpr int kCharCount = 12;

// Tags that have special rules.
namespace tag {
inline constexpr int Level = 1;
inline constexpr int Hp = 2;
inline constexpr int Tp = 3;
inline constexpr int Mp = 4;
inline constexpr int Money = 24;
inline constexpr int Unit = 25;
inline constexpr int Exp = 26;
inline constexpr int Month = 27;
inline constexpr int Day = 28;
inline constexpr int Hour = 29;
inline constexpr int Minute = 30;
inline constexpr int FirstItem = 31;  // 31..37
inline constexpr int Floor = 38;
inline constexpr int HpMax = 102;
inline constexpr int TpMax = 103;
inline constexpr int MpMax = 104;
inline constexpr int ExpCap = 126;
}  // namespace tag

extern const std::array<PairSpec, kPairCount> kPairTable;

// Index into kPairTable of the pair with this Tag, or -1.
int pairIndexOfTag(int tag) noexcept;

// The pair shown for each character slot, in slot order.
inline constexpr std::array<int, kSlotCount> kSlotTag = {1,  2,  102, 3,  103, 4,  104, 5,  6,  7,  8,  9,  10, 11,
                                                         12, 13, 14,  15, 16,  17, 18,  19, 20, 21, 22, 23, 26};

// Order in which an open fills the game-wide pairs.
inline constexpr std::array<int, 14> kGameWideFillOrder = {27, 28, 29, 30, 24, 25, 38, 31, 32, 33, 34, 35, 36, 37};

// Order in which ShowChar fills the character pairs, as slots: each maximum
// before its current value, the level before EXP.
inline constexpr std::array<int, kSlotCount> kShowCharSlotOrder = {
    0, 2, 1, 4, 3, 6, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26};

}  // namespace murkova
