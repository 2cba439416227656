#include "rules/form.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

namespace murkova {

namespace {

bool isWrapTag(int tag) { return tag == tag::Month || tag == tag::Day || tag == tag::Minute; }

// Tags whose spinner click copies the position into the box.
bool hasClickCase(int tag) { return (tag >= 1 && tag <= 38) || (tag >= tag::HpMax && tag <= tag::MpMax); }

// Tags whose change rule is more than the Save-enable step.
bool hasChangeRule(int tag) { return (tag >= 1 && tag <= 38) || (tag >= tag::HpMax && tag <= tag::MpMax); }

// Reads the number a box's text stands for: leading white space, one sign,
// digits up to the first other byte, accumulated modulo 2^32.
int32_t parseNumber(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && ((text[i] >= 9 && text[i] <= 13) || text[i] == ' ')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    uint32_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value * 10u + static_cast<uint32_t>(text[i] - '0');
    if (negative) value = 0u - value;
    return static_cast<int32_t>(value);
}

int16_t toPosition(int value, int16_t min, int16_t max) {
    return static_cast<int16_t>(std::clamp(value, static_cast<int>(min), static_cast<int>(max)));
}

}  // namespace

Form::Form() : m_dayLimit(kDayLimitAtStart) {
    for (size_t i = 0; i < kPairTable.size(); ++i) {
        const PairSpec& spec = kPairTable[i];
        m_pairs[i].spinner = Spinner{spec.start, spec.min, spec.max, spec.spinnerVisible};
        m_pairs[i].edit = EditBox{{}, spec.maxLength, spec.editReadOnly, true, spec.editTabStop};
    }
}

Form::Pair& Form::pair(int tag) {
    const int index = pairIndexOfTag(tag);
    if (index < 0) throw std::out_of_range("no field pair has tag " + std::to_string(tag));
    return m_pairs[static_cast<size_t>(index)];
}

const Form::Pair& Form::pair(int tag) const { return const_cast<Form*>(this)->pair(tag); }

const Spinner& Form::spinner(int tag) const { return pair(tag).spinner; }
const EditBox& Form::edit(int tag) const { return pair(tag).edit; }

void Form::markPair(int tag) { m_changes.pairs.set(static_cast<size_t>(pairIndexOfTag(tag))); }

void Form::setText(int tag, std::string_view text) {
    EditBox& box = pair(tag).edit;
    if (box.text == text) return;
    box.text.assign(text);
    markPair(tag);
    if (kPairTable[static_cast<size_t>(pairIndexOfTag(tag))].hasChangeHandler) maskEdit1Change(tag);
}

void Form::setPosition(int tag, int value) {
    Spinner& s = pair(tag).spinner;
    const int16_t held = toPosition(value, s.min, s.max);
    if (s.position == held) return;
    s.position = held;
    markPair(tag);
}

void Form::setMax(int tag, int16_t max) {
    Spinner& s = pair(tag).spinner;
    s.max = max;
    // Keep the position inside its range; every rule that lowers a Max re-runs
    // the pair's rule at once, which writes the position anew either way.
    s.position = toPosition(s.position, s.min, s.max);
    markPair(tag);
}

bool Form::clickSpinner(int tag, int direction) {
    if (direction == 0) return false;
    Spinner& s = pair(tag).spinner;
    const int next = s.position + (direction > 0 ? 1 : -1);
    if (next < s.min || next > s.max) return false;
    s.position = static_cast<int16_t>(next);
    markPair(tag);
    upDown1Click(tag);
    return true;
}

void Form::upDown1Click(int tag) {
    if (hasClickCase(tag)) {
        const Spinner& s = pair(tag).spinner;
        // The wrap pairs reach one step past their valid values; replace such an
        // outer position at once, comparing with the spinner's current bounds.
        if (tag == tag::Month) {
            if (s.position == s.max) setPosition(tag, 1);
            if (s.position == s.min) setPosition(tag, 12);
        } else if (tag == tag::Day) {
            if (s.position == s.max) setPosition(tag, 1);
            if (s.position == s.min) setPosition(tag, m_dayLimit.at(static_cast<size_t>(spinner(tag::Month).position)));
        } else if (tag == tag::Minute) {
            if (s.position == s.max)
                setPosition(tag, 0);
            else if (s.position == s.min)
                setPosition(tag, 59);
        }
        setText(tag, std::to_string(pair(tag).spinner.position));
        m_changes.focusTag = tag;
    }
    saveEnableStep();
}

void Form::maskEdit1Change(int tag) {
    if (hasChangeRule(tag)) runRule(tag);
    saveEnableStep();
}

void Form::runRule(int tag) {
    if (tag == tag::Money) {
        // Money lives in its text alone, as an unsigned 16-bit amount.
        setText(tag, std::to_string(clampText(pair(tag).edit.text, 0, 65535)));
        return;
    }

    const Spinner& s = pair(tag).spinner;
    int32_t lo = s.min;
    int32_t hi = s.max;
    if (isWrapTag(tag)) {
        ++lo;
        --hi;
    }
    // Only a day spinner whose Max is 0 or 1 gives an empty range; clamping
    // back and forth between its ends would never settle, so it collapses to
    // its lower end and the pair settles on one value.
    hi = std::max(hi, lo);
    setPosition(tag, clampText(pair(tag).edit.text, lo, hi));
    setText(tag, std::to_string(static_cast<uint16_t>(pair(tag).spinner.position)));

    switch (tag) {
    case tag::Level: {
        uint16_t cap = 0;
        for (int i = 1; i <= spinner(tag::Level).position; ++i) cap = static_cast<uint16_t>(cap + 3 * i);
        EditBox& capBox = pair(tag::ExpCap).edit;
        capBox.readOnly = false;
        setText(tag::ExpCap, std::to_string(cap));
        capBox.readOnly = true;
        setMax(tag::Exp, static_cast<int16_t>(cap - 1));
        runRule(tag::Exp);
        break;
    }
    case tag::HpMax:
    case tag::TpMax:
    case tag::MpMax: {
        const int current = tag - 100;
        setMax(current, spinner(tag).position);
        runRule(current);
        break;
    }
    case tag::Month:
        setMax(tag::Day, static_cast<int16_t>(m_dayLimit.at(static_cast<size_t>(spinner(tag::Month).position))));
        runRule(tag::Day);
        break;
    case tag::Day:
        showWeekday();
        break;
    default:
        break;
    }
}

void Form::saveEnableStep() {
    if (m_ks1 && !m_k1) setSaveEnabled(true);
}

void Form::showWeekday() {
    const uint16_t weekday = weekdayOf(spinner(tag::Month).position, spinner(tag::Day).position);
    std::string label = weekdayLabelText(weekday);
    if (weekday != m_weekday || label != m_weekdayLabel) m_changes.weekdayLabel = true;
    m_weekday = weekday;
    m_weekdayLabel = std::move(label);
}

int32_t Form::clampText(std::string_view text, int32_t lo, int32_t hi) {
    if (text.empty()) return 0;
    const int32_t value = parseNumber(text);
    if (value > hi) return hi;
    if (value < lo) return lo;
    return value;
}

int32_t Form::textValue(int tag) const { return parseNumber(pair(tag).edit.text); }

void Form::button1Click() {
    static constexpr std::pair<int, std::string_view> kAuto[] = {
        {102, "999"}, {2, "999"},  {103, "999"}, {3, "999"},  {104, "999"}, {4, "999"},  {5, "9"},
        {6, "9"},     {7, "9"},    {8, "9"},     {9, "255"},  {10, "255"},  {11, "255"}, {12, "255"},
        {13, "255"},  {14, "255"}, {15, "255"},  {16, "255"}, {17, "255"},  {18, "255"}, {19, "255"},
        {20, "255"},  {21, "9"},   {22, "9"},    {23, "9"}};
    for (const auto& [t, text] : kAuto) setText(t, text);
}

void Form::button2Click() {
    static constexpr std::pair<int, std::string_view> kFull[] = {
        {24, "65535"}, {25, "999"}, {31, "99"}, {32, "99"}, {33, "99"}, {34, "99"}, {35, "99"}, {36, "99"}, {37, "99"}};
    for (const auto& [t, text] : kFull) setText(t, text);
}

void Form::setSaveAsEnabled(bool on) {
    if (m_ks1 == on) return;
    m_ks1 = on;
    m_changes.saveState = true;
}

void Form::setSaveEnabled(bool on) {
    if (m_k1 == on) return;
    m_k1 = on;
    m_changes.saveState = true;
}

void Form::setExperienceVisible(bool visible) {
    if (m_experienceVisible == visible) return;
    m_experienceVisible = visible;
    for (int t : {tag::Exp, tag::ExpCap}) {
        Pair& p = pair(t);
        p.edit.visible = visible;
        if (kPairTable[static_cast<size_t>(pairIndexOfTag(t))].spinnerVisible) p.spinner.visible = visible;
        markPair(t);
    }
    m_changes.experienceVisibility = true;
}

FormChanges Form::takeChanges() { return std::exchange(m_changes, FormChanges{}); }

}  // namespace murkova
