// Where the main window's controls sit: client-area pixels at 96 dpi, fixed
// geometry, no layouts. Ranges, names and captions of the pairs stay in the
// pair table; this file holds only what is particular to this window.
#pragma once

#include "rules/pair_table.h"

#include <array>
#include <string_view>

namespace murkova::layout_ui {

inline constexpr int kEditHeight = 20;
inline constexpr int kEditWidth = 25;
inline constexpr int kSpinnerHeight = 20;
inline constexpr int kSpinnerWidth = 16;
inline constexpr int kStatusBarHeight = 16;

enum class Font {
    Window,  // 12-pixel serif, the window's own
    Gothic12,
    Gothic13,
    Mincho13,
    Gothic13Underline,
};

struct Place {
    int x;
    int y;
    int width;
};

// One row per pair. A caption with x < 0 has no label of its own; the caption
// text is the pair table's unless `caption` names one the save file lacks.
struct PairPlace {
    int tag;
    Place edit;
    Place spinner;
    int captionX;
    int captionY;
    Font captionFont;
    std::string_view caption = {};  // UTF-8, only where the pair table has none
    int captionWidth = 0;           // 0: as wide as its text
    int captionHeight = 0;
};

extern const std::array<PairPlace, kPairCount> kPairPlaces;
const PairPlace& placeOfTag(int tag);

// Labels that belong to no pair.
struct LabelPlace {
    std::string_view name;
    std::string_view text;  // UTF-8
    int x;
    int y;
    Font font;
};
extern const std::array<LabelPlace, 9> kLoneLabels;

struct Box {
    std::string_view name;
    int x;
    int y;
    int width;
    int height;
};
inline constexpr Box kComboBox{"ComboBox", 268, 110, 105, 20};
inline constexpr Box kButton1{"Button1", 216, 111, 40, 20};
inline constexpr Box kButton2{"Button2", 132, 238, 53, 19};
inline constexpr Box kButton3{"Button3", 193, 238, 53, 19};
inline constexpr Box kShape1{"Shape1", 6, 189, 363, 1};
inline constexpr Box kShape2{"Shape2", 6, 136, 363, 1};

// The Tab key's path through the window, by object name.
extern const std::array<std::string_view, 44> kTabOrder;

}  // namespace murkova::layout_ui
