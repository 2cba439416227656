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

PairState Form::stateOf(size_t index) const {
    const Pair& p = m_pairs[index];
    return PairState{p.spinner.position, p.spinner.min, p.spinner.max, p.edit.text};
}

void Form::touch(size_t index) {
    if (m_step && !m_stepStart[index]) m_stepStart[index] = stateOf(index);
}

void Form::setText(int tag, std::string_view text) {
    EditBox& box = pair(tag).edit;
    if (box.text == text) return;
    const auto index = static_cast<size_t>(pairIndexOfTag(tag));
    touch(index);
    // A write from outside the rules sets the value anew: no limit of the
    // step has pulled it down since.
    if (m_ruleDepth == 0) m_held[index].reset();
    box.text.assign(text);
    markPair(tag);
    if (kPairTable[index].hasChangeHandler) {
        struct Depth {
            int& depth;
            explicit Depth(int& d) : depth(d) { ++depth; }
            ~Depth() { --depth; }
            Depth(const Depth&) = delete;
            Depth& operator=(const Depth&) = delete;
        } nested(m_ruleDepth);
        maskEdit1Change(tag);
    }
}

void Form::setPosition(int tag, int value) {
    Spinner& s = pair(tag).spinner;
    const int16_t held = toPosition(value, s.min, s.max);
    if (s.position == held) return;
    touch(static_cast<size_t>(pairIndexOfTag(tag)));
    s.position = held;
    markPair(tag);
}

void Form::setMax(int tag, int16_t max) {
    Spinner& s = pair(tag).spinner;
    touch(static_cast<size_t>(pairIndexOfTag(tag)));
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
    // A click that moves nothing is no step: the open one goes on.
    if (next < s.min || next > s.max) return false;
    beginStep(Step{Act::Click, tag});
    touch(static_cast<size_t>(pairIndexOfTag(tag)));
    s.position = static_cast<int16_t>(next);
    markPair(tag);
    upDown1Click(tag);
    endStep();
    return true;
}

void Form::userEdited(int tag, std::string_view text, Act act) {
    beginStep(Step{act, tag});
    setText(tag, narrowText(text));
    if (endsAtOnce(act)) endStep();
}

void Form::beginStep(const Step& step) {
    if (joinsStep(m_step, step)) return;
    endStep();
    m_step = step;
}

bool Form::stepChanged() const {
    for (size_t i = 0; i < m_stepStart.size(); ++i) {
        if (m_stepStart[i] && *m_stepStart[i] != stateOf(i)) return true;
    }
    return false;
}

void Form::endStep() {
    if (!m_step) return;
    StepRecord record{*m_step, {}};
    for (size_t i = 0; i < m_stepStart.size(); ++i) {
        if (!m_stepStart[i]) continue;
        PairState after = stateOf(i);
        if (after != *m_stepStart[i])
            record.changes.push_back(PairChange{static_cast<int>(i), std::move(*m_stepStart[i]), std::move(after)});
        m_stepStart[i].reset();
    }
    for (auto& held : m_held) held.reset();
    m_step.reset();
    if (!record.changes.empty() && m_stepSink) m_stepSink(std::move(record));
}

void Form::applyStates(const std::vector<PairChange>& changes, bool after) {
    endStep();
    for (const PairChange& c : changes) {
        const PairState& state = after ? c.after : c.before;
        Pair& p = m_pairs.at(static_cast<size_t>(c.index));
        p.spinner.position = state.position;
        p.spinner.min = state.min;
        p.spinner.max = state.max;
        p.edit.text = state.text;
        m_changes.pairs.set(static_cast<size_t>(c.index));
    }
    showWeekday();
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
        followLimit(tag::Exp);
        break;
    }
    case tag::HpMax:
    case tag::TpMax:
    case tag::MpMax: {
        const int current = tag - 100;
        setMax(current, spinner(tag).position);
        followLimit(current);
        break;
    }
    case tag::Month:
        setMax(tag::Day, static_cast<int16_t>(m_dayLimit.at(static_cast<size_t>(spinner(tag::Month).position))));
        followLimit(tag::Day);
        break;
    case tag::Day:
        showWeekday();
        break;
    default:
        break;
    }
}

void Form::followLimit(int tag) {
    const auto index = static_cast<size_t>(pairIndexOfTag(tag));
    Pair& p = m_pairs[index];
    // Typing 50 over a level passes through 5: the EXP that level 5 pulled
    // down comes back at 50 instead of staying at 44.
    if (m_step && m_held[index] && p.edit.text != *m_held[index]) {
        touch(index);
        p.edit.text = *m_held[index];
        markPair(tag);
    }
    const std::string before = p.edit.text;
    runRule(tag);
    if (m_step && !m_held[index] && p.edit.text != before) m_held[index] = before;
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

std::string narrowText(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size(); ++i) {
        const auto byte = [&](size_t k) { return static_cast<unsigned char>(utf8[i + k]); };
        if (i + 2 < utf8.size() && byte(0) == 0xEF && byte(1) == 0xBC) {
            // U+FF0B plus, U+FF0D minus, U+FF10 to U+FF19 the digits.
            const unsigned char low = byte(2);
            if (low == 0x8B || low == 0x8D || (low >= 0x90 && low <= 0x99)) {
                out.push_back(static_cast<char>(low == 0x8B ? '+' : low == 0x8D ? '-' : '0' + (low - 0x90)));
                i += 2;
                continue;
            }
        }
        if (i + 2 < utf8.size() && byte(0) == 0xE3 && byte(1) == 0x80 && byte(2) == 0x80) {  // U+3000
            out.push_back(' ');
            i += 2;
            continue;
        }
        out.push_back(utf8[i]);
    }
    return out;
}

void Form::button1Click() {
    static constexpr std::pair<int, std::string_view> kAuto[] = {
        {102, "999"}, {2, "999"},  {103, "999"}, {3, "999"},  {104, "999"}, {4, "999"},  {5, "9"},
        {6, "9"},     {7, "9"},    {8, "9"},     {9, "255"},  {10, "255"},  {11, "255"}, {12, "255"},
        {13, "255"},  {14, "255"}, {15, "255"},  {16, "255"}, {17, "255"},  {18, "255"}, {19, "255"},
        {20, "255"},  {21, "9"},   {22, "9"},    {23, "9"}};
    beginStep(Step{Act::Auto, 0});
    for (const auto& [t, text] : kAuto) setText(t, text);
    endStep();
}

void Form::button2Click() {
    static constexpr std::pair<int, std::string_view> kFull[] = {
        {24, "65535"}, {25, "999"}, {31, "99"}, {32, "99"}, {33, "99"}, {34, "99"}, {35, "99"}, {36, "99"}, {37, "99"}};
    beginStep(Step{Act::Full, 0});
    for (const auto& [t, text] : kFull) setText(t, text);
    endStep();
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
