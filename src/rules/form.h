// The editing core: the 42 field pairs, the change and click rules, the
// calendar, the quick-fill buttons and the save state. It owns every value the
// window shows; the window only mirrors it and reports what the user did.
#pragma once

#include "rules/pair_table.h"

#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace murkova {

struct Spinner {
    int16_t position = 0;
    int16_t min = 0;
    int16_t max = 0;
    bool visible = true;
};

struct EditBox {
    std::string text;   // bytes; digits are ASCII
    int maxLength = 0;  // typing limit only; code writes the whole text
    bool readOnly = false;
    bool visible = true;
    bool tabStop = true;
};

// What changed since the view last asked, so that it updates only those widgets.
struct FormChanges {
    std::bitset<kPairCount> pairs;  // by index into kPairTable
    bool weekdayLabel = false;
    bool saveState = false;
    bool experienceVisibility = false;
    std::optional<int> focusTag;  // a click asks for the focus on its edit box

    bool any() const { return pairs.any() || weekdayLabel || saveState || experienceVisibility || focusTag; }
};

class Form {
public:
    Form();

    // ---- the pair model --------------------------------------------------
    const Spinner& spinner(int tag) const;
    const EditBox& edit(int tag) const;

    // A write from code. A different text runs the pair's change rule at once,
    // nested inside this call; the text it already holds runs nothing.
    void setText(int tag, std::string_view text);
    // Held within [Min, Max]; runs nothing.
    void setPosition(int tag, int value);
    void setMax(int tag, int16_t max);

    // ---- what the user does ----------------------------------------------
    // One click on an arrow (+1 up, -1 down). Never leaves [Min, Max]; only a
    // click that moved the position runs UpDown1Click. Returns whether it moved.
    bool clickSpinner(int tag, int direction);
    // Typing, deleting or pasting: the box now holds `text`.
    void userEdited(int tag, std::string_view text) { setText(tag, text); }
    void button1Click();  // "Auto"
    void button2Click();  // "Full"

    // ---- the rules themselves (public so that tests can drive them) -------
    void upDown1Click(int tag);
    void maskEdit1Change(int tag);
    void showWeekday();
    static int32_t clampText(std::string_view text, int32_t lo, int32_t hi);

    // ---- calendar --------------------------------------------------------
    uint16_t dayLimit(int month) const { return m_dayLimit.at(static_cast<size_t>(month)); }
    void markOpened() { m_dayLimit[13] = 1; }  // entry 13 turns 1 at every open
    uint16_t weekday() const { return m_weekday; }
    const std::string& weekdayLabel() const { return m_weekdayLabel; }

    // ---- save state ------------------------------------------------------
    bool saveAsEnabled() const { return m_ks1; }  // KS1: a save is loaded
    bool saveEnabled() const { return m_k1; }     // K1: opened or changed since the last write
    void setSaveAsEnabled(bool on);
    void setSaveEnabled(bool on);

    // ---- experience controls (Label26, pair 26, Label026, MaskEdit026) ----
    bool experienceVisible() const { return m_experienceVisible; }
    void setExperienceVisible(bool visible);

    // Value of the pair as its text says (money lives in its text alone).
    int32_t textValue(int tag) const;

    FormChanges takeChanges();

private:
    struct Pair {
        Spinner spinner;
        EditBox edit;
    };
    Pair& pair(int tag);
    const Pair& pair(int tag) const;
    void markPair(int tag);
    void runRule(int tag);  // steps 1 to 6 of a change rule, no Save-enable
    void saveEnableStep();

    std::array<Pair, kPairCount> m_pairs;
    std::array<uint16_t, 14> m_dayLimit;
    uint16_t m_weekday = 0;
    std::string m_weekdayLabel;
    bool m_ks1 = false;
    bool m_k1 = false;
    bool m_experienceVisible = true;
    FormChanges m_changes;
};

// The calendar tables.
extern const std::array<uint16_t, 14> kDayLimitAtStart;
extern const std::array<uint16_t, 14> kMonthWeekdayOffset;
extern const std::array<std::string_view, 8> kWeekdayName;  // index 0 empty
uint16_t weekdayOf(int month, int day);                     // 1..7
std::string weekdayLabelText(uint16_t weekday);             // "（月曜日）"

}  // namespace murkova
