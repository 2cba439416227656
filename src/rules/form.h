// The editing core: the 42 field pairs, the change and click rules, the
// calendar, the quick-fill buttons and the save state. It owns every value the
// window shows; the window only mirrors it and reports what the user did.
#pragma once

#include "rules/pair_table.h"
#include "rules/step.h"

#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// What one pair held: enough to put it back exactly as it was.
struct PairState {
    int16_t position = 0;
    int16_t min = 0;
    int16_t max = 0;
    std::string text;

    bool operator==(const PairState&) const = default;
};

struct PairChange {
    int index;  // into kPairTable
    PairState before;
    PairState after;
};

// What one finished step changed: only the pairs whose state differs at its
// end from its beginning, so its size follows the change, not the save.
struct StepRecord {
    Step step;
    std::vector<PairChange> changes;
};

// The text a box holds as the rules read it: the full-width digits, plus and
// minus signs and the ideographic space that an input method or a web page
// brings become their ASCII forms ("１２３" reads as "123"); every other byte
// stays as it is.
std::string narrowText(std::string_view utf8);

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
    // Typing, deleting or pasting: the box now holds `text` (full-width
    // digits read as ASCII ones). A keystroke joins the run of keystrokes
    // in the same box; a paste is a step of its own.
    void userEdited(int tag, std::string_view text, Act act = Act::Keystroke);
    void button1Click();  // "Auto"
    void button2Click();  // "Full"

    // ---- the player's steps (rules/step.h) ---------------------------------
    // Ends the open step: the player did something that is no edit (a menu
    // command, a character switch, left the box).
    void endStep();
    bool stepOpen() const { return m_step.has_value(); }
    // The open step has changed a value so far.
    bool stepChanged() const;
    // Each finished step that changed something goes here.
    void setStepSink(std::function<void(StepRecord&&)> sink) { m_stepSink = std::move(sink); }
    // Puts the pairs of `changes` into their state before (or after) the
    // step, as they were, running no rule; the weekday follows the date.
    void applyStates(const std::vector<PairChange>& changes, bool after);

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
    // A linked limit moved: the dependent pair's rule runs in full, starting
    // within a step from what it held before a limit of that step pulled it.
    void followLimit(int tag);
    void saveEnableStep();
    void beginStep(const Step& step);
    // Keeps the state a pair had when the open step began, before its first
    // change within the step.
    void touch(size_t index);
    PairState stateOf(size_t index) const;

    std::array<Pair, kPairCount> m_pairs;
    std::array<uint16_t, 14> m_dayLimit;
    uint16_t m_weekday = 0;
    std::string m_weekdayLabel;
    bool m_ks1 = false;
    bool m_k1 = false;
    bool m_experienceVisible = true;
    FormChanges m_changes;

    std::optional<Step> m_step;
    std::array<std::optional<PairState>, kPairCount> m_stepStart;
    // A dependent value as it stood before a limit of the open step pulled
    // it down.
    std::array<std::optional<std::string>, kPairCount> m_held;
    int m_ruleDepth = 0;  // text writes nested inside a change rule
    std::function<void(StepRecord&&)> m_stepSink;
};

// The calendar tables.
extern const std::array<uint16_t, 14> kDayLimitAtStart;
extern const std::array<uint16_t, 14> kMonthWeekdayOffset;
extern const std::array<std::string_view, 8> kWeekdayName;  // index 0 empty
uint16_t weekdayOf(int month, int day);                     // 1..7
std::string weekdayLabelText(uint16_t weekday);             // "（月曜日）"

}  // namespace murkova
