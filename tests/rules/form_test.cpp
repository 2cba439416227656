// The editing rules, driven through the pair model alone.
#include "rules/form.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace murkova {
namespace {

// A form as an open leaves it: a save is loaded and every box holds a value.
Form loadedForm(bool saveEnabled = true) {
    Form f;
    f.setSaveAsEnabled(true);
    // Rules behave differently once a save counts as opened: dayLimit(13) goes from 0 to 1, and
    // edits start to enable Save. This has to come before the fills so that they run under the
    // rules a loaded form has.
    f.markOpened();
    for (int t : kGameWideFillOrder) {
        f.setText(t, t == tag::Month || t == tag::Day ? "1" : "0");
        // The day's Max has to match the month before a day is written, because the day is cut to
        // it. dayLimit is one above the last day, for example 30 for February, whose last day is
        // 29.
        if (t == tag::Month) f.setMax(tag::Day, static_cast<int16_t>(f.dayLimit(f.spinner(tag::Month).position)));
    }
    for (int slot : kShowCharSlotOrder) f.setText(kSlotTag[static_cast<size_t>(slot)], "1");
    // This comes after the fills because an edit on a loaded form switches Save on, which would
    // override a false passed by the caller.
    f.setSaveEnabled(saveEnabled);
    // Drops what the fills left pending, so that a later takeChanges() reports only what the
    // caller did.
    f.takeChanges();
    return f;
}

// The month goes first because it sets the day's limit. With February showing, writing day 31
// before month 3 would cut the day to 29.
void setDate(Form& f, int month, int day) {
    f.setText(tag::Month, std::to_string(month));
    f.setText(tag::Day, std::to_string(day));
}

struct Expect {
    int tag;
    std::string text;
};

// One row of the rule table: act runs on a fresh loaded form, then the listed boxes and spinner
// limits are compared. Boxes that aren't listed are not checked.
struct RuleCase {
    const char* name;
    std::function<void(Form&)> act;
    std::vector<Expect> texts;
    std::vector<std::pair<int, int>> maxes = {};  // spinner Max after the act
};

const std::vector<RuleCase> kRuleCases = {
    {"level above its range", [](Form& f) { f.setText(1, "150"); }, {{1, "99"}, {126, "14850"}}, {{26, 14849}}},
    {"level 1 caps EXP at 2",
     [](Form& f) {
         // The EXP cap is 3 * level * (level + 1) / 2, so level 1 gives 3 in box 126 and a Max of
         // 2, one below the cap. The 5 written last is therefore cut to 2.
         f.setText(26, "200");
         f.setText(1, "1");
         f.setText(26, "5");
     },
     {{126, "3"}, {26, "2"}},
     {{26, 2}}},
    {"lowering the level pulls EXP under the new cap, raising it again keeps EXP",
     [](Form& f) {
         // Level 50 caps at 3825, so 3000 stands; level 10 caps at 165 and pulls EXP to 164. Going
         // back to 50 raises the Max to 3824 but not EXP, since writes from code don't look back
         // to an earlier value as keystrokes within one step do.
         f.setText(1, "50");
         f.setText(26, "3000");
         f.setText(1, "10");
         f.setText(1, "50");
     },
     {{26, "164"}, {126, "3825"}},
     {{26, 3824}}},
    {"lowered maximum HP pulls current HP down, raising it leaves it",
     [](Form& f) {
         // The maximum is written first, or the 250 for current HP would be cut to the old
         // maximum. Unlike EXP, current HP may equal its limit, so the Max of 2 is the value of
         // 102 itself.
         f.setText(102, "250");
         f.setText(2, "250");
         f.setText(102, "100");
         f.setText(102, "999");
     },
     {{2, "100"}, {102, "999"}},
     {{2, 999}}},
    {"maximum MP lowered below current MP",
     [](Form& f) {
         f.setText(104, "999");
         f.setText(4, "500");
         f.setText(104, "30");
     },
     {{4, "30"}, {104, "30"}},
     {{4, 30}}},
    {"January 31 then February",
     [](Form& f) {
         setDate(f, 1, 31);
         f.setText(27, "2");
     },
     {{28, "29"}},
     {{28, 30}}},
    {"January 31 then April",
     [](Form& f) {
         setDate(f, 1, 31);
         f.setText(27, "4");
     },
     {{28, "30"}},
     {{28, 31}}},
    {"month 0 gives 1", [](Form& f) { f.setText(27, "0"); }, {{27, "1"}}},
    {"month 13 gives 12", [](Form& f) { f.setText(27, "13"); }, {{27, "12"}}},
    {"month 99 gives 12", [](Form& f) { f.setText(27, "99"); }, {{27, "12"}}},
    {"day 0 gives 1",
     [](Form& f) {
         // Starts from a day other than 1, so the expected 1 can only come from the write of 0.
         // Several cases below put in a different value first for the same reason.
         setDate(f, 1, 5);
         f.setText(28, "0");
     },
     {{28, "1"}}},
    {"day 32 in January gives 31", [](Form& f) { setDate(f, 1, 32); }, {{28, "31"}}},
    {"day text equal to the day limit is the last day", [](Form& f) { setDate(f, 6, 31); }, {{28, "30"}}},
    {"month 12 steps up to 1",
     [](Form& f) {
         setDate(f, 12, 31);
         // Clicks and text differ at the ends: the month spinner has a spare position beyond 12,
         // and a click into it wraps to 1, while the text 13 is cut to 12.
         f.clickSpinner(27, +1);
     },
     {{27, "1"}, {28, "31"}}},
    {"month 1 steps down to 12",
     [](Form& f) {
         setDate(f, 1, 3);
         f.clickSpinner(27, -1);
     },
     {{27, "12"}}},
    {"January 31, month up: February 29",
     [](Form& f) {
         setDate(f, 1, 31);
         f.clickSpinner(27, +1);
     },
     {{27, "2"}, {28, "29"}}},
    {"April 30, day up: 1, month unchanged",
     [](Form& f) {
         // Each wrapping box wraps on its own. The day going from 30 to 1 must not carry into the
         // month, just as the minute below must not carry into the hour.
         setDate(f, 4, 30);
         f.clickSpinner(28, +1);
     },
     {{27, "4"}, {28, "1"}}},
    {"April 1, day down: 30",
     [](Form& f) {
         setDate(f, 4, 1);
         f.clickSpinner(28, -1);
     },
     {{28, "30"}}},
    {"February 1, day down: 29",
     [](Form& f) {
         setDate(f, 2, 1);
         f.clickSpinner(28, -1);
     },
     {{28, "29"}}},
    {"minute 59 up: 0, hour unchanged",
     [](Form& f) {
         f.setText(29, "4");
         f.setText(30, "59");
         f.clickSpinner(30, +1);
     },
     {{30, "0"}, {29, "4"}}},
    {"minute 0 down: 59",
     [](Form& f) {
         f.setText(30, "0");
         f.clickSpinner(30, -1);
     },
     {{30, "59"}}},
    {"minute 60 gives 59", [](Form& f) { f.setText(30, "60"); }, {{30, "59"}}},
    {"minute -1 gives 0",
     [](Form& f) {
         f.setText(30, "7");
         f.setText(30, "-1");
     },
     {{30, "0"}}},
    {"hour does not wrap",
     [](Form& f) {
         f.setText(29, "6");
         // clickSpinner returns false when the position can't move. The hour has no spare
         // positions, so it stops at 6 where month, day and minute would wrap.
         EXPECT_FALSE(f.clickSpinner(29, +1));
     },
     {{29, "6"}}},
    {"2^32 wraps to 0",
     [](Form& f) {
         // Digits are gathered in 32 bits before the range is applied, so 4294967296 becomes 0 and
         // not the top of the range.
         f.setText(25, "5");
         f.setText(25, "4294967296");
     },
     {{25, "0"}}},
    {"2^32 + 1 wraps to 1", [](Form& f) { f.setText(25, "4294967297"); }, {{25, "1"}}},
    {"3000000000 wraps negative",
     [](Form& f) {
         // 3000000000 - 4294967296 is -1294967296, which is cut to the lower bound 0. The next
         // case wraps twice, to 1410065407, which is still positive and so is cut to the top, 999.
         f.setText(25, "5");
         f.setText(25, "3000000000");
     },
     {{25, "0"}}},
    {"9999999999 gives the top", [](Form& f) { f.setText(25, "9999999999"); }, {{25, "999"}}},
    {"money above 65535", [](Form& f) { f.setText(24, "70000"); }, {{24, "65535"}}},
    {"negative money", [](Form& f) { f.setText(24, "-1"); }, {{24, "0"}}},
    {"emptied money",
     [](Form& f) {
         f.setText(24, "77");
         f.setText(24, "");
     },
     {{24, "0"}}},
    {"emptied boxes show 0 or their lower bound",
     [](Form& f) {
         // Empty text reads as 0, which each box then raises to its own lower bound where that is
         // higher: 1 for the level, 2 for the hour. The level falling to 1 also brings the cap to
         // 3 and the EXP Max to 2.
         for (int t : {1, 2, 21, 29, 27, 28, 30}) {
             f.setText(t, "");
         }
     },
     {{1, "1"}, {2, "0"}, {21, "1"}, {29, "2"}, {27, "1"}, {28, "1"}, {30, "0"}, {126, "3"}},
     {{26, 2}}},
    {"trailing letters keep the number", [](Form& f) { f.setText(9, "12a"); }, {{9, "12"}}},
    {"a leading letter gives 0",
     [](Form& f) {
         f.setText(9, "40");
         f.setText(9, "a12");
     },
     {{9, "0"}}},
    {"a leading letter gives the lower bound",
     [](Form& f) {
         f.setText(1, "40");
         f.setText(1, "a12");
     },
     {{1, "1"}}},
    {"white space and a plus sign", [](Form& f) { f.setText(9, " +5"); }, {{9, "5"}}},
    {"tab and carriage return", [](Form& f) { f.setText(9, "\t\r 7x"); }, {{9, "7"}}},
    {"negative gives the lower bound", [](Form& f) { f.setText(22, "-4"); }, {{22, "1"}}},
    {"leading zeros are dropped", [](Form& f) { f.setText(13, "007"); }, {{13, "7"}}},
    {"Auto over a low maximum",
     [](Form& f) {
         // Starts with a low maximum because current HP is limited by it: filled while 102 still
         // held 120, box 2 would stop at 120. Expecting 999 in both requires the raised maximum to
         // be in force when HP is filled. The level stays at 1.
         f.setText(102, "120");
         f.setText(2, "80");
         f.button1Click();
     },
     {{102, "999"},
      {2, "999"},
      {3, "999"},
      {4, "999"},
      {5, "9"},
      {8, "9"},
      {9, "255"},
      {20, "255"},
      {21, "9"},
      {23, "9"},
      {1, "1"}},
     {{2, 999}}},
    {"Full",
     [](Form& f) { f.button2Click(); },
     {{24, "65535"}, {25, "999"}, {31, "99"}, {37, "99"}, {38, "0"}, {27, "1"}}},
};

class RuleTable : public ::testing::TestWithParam<RuleCase> {};

// Compares the text with the spinner position as well as with the expected text, so a rule that
// corrects one half of a pair and forgets the other fails here.
TEST_P(RuleTable, EndsOnTheCanonicalValue) {
    const RuleCase& c = GetParam();
    Form f = loadedForm();
    c.act(f);
    for (const Expect& e : c.texts) {
        EXPECT_EQ(f.edit(e.tag).text, e.text) << "tag " << e.tag;
        // These two are compared by text alone. The cap box keeps its spinner at 0 whatever it
        // shows, and money runs up to 65535 without its position being held to the text.
        if (e.tag != tag::Money && e.tag != tag::ExpCap) {
            EXPECT_EQ(f.spinner(e.tag).position, f.textValue(e.tag)) << "tag " << e.tag;
        }
    }
    for (auto [t, max] : c.maxes) EXPECT_EQ(f.spinner(t).max, max) << "tag " << t;
}

// GoogleTest accepts only letters, digits and underscores in these names, so "month 0 gives 1"
// becomes month_0_gives_1. Names must stay unique after this, so two that differ only in
// punctuation would collide. The cast is needed because std::isalnum is undefined for negative
// char values.
INSTANTIATE_TEST_SUITE_P(Cases, RuleTable, ::testing::ValuesIn(kRuleCases), [](const auto& info) {
    std::string name;
    for (const char* p = info.param.name; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
});

// Calls the parser without a form: leading white space, one sign, then digits up to the first
// other character, wrapped to 32 bits and cut to the range. The rows with lo above hi fix the
// order of the tests: 12 in 20..10 exceeds hi and gives 10, while 5 passes hi and is raised to 20.
TEST(ClampText, ReadsLikeTheGameEditorAlwaysDid) {
    struct Row {
        std::string_view text;
        int32_t lo, hi, want;
    };
    const Row rows[] = {
        {"", 5, 9, 0},   // empty is 0, even outside the range
        {"-", 0, 9, 0},  // a sign without digits
        {"+", 1, 9, 1},
        {"2147483648", -10, 10, -10},  // wraps to INT32_MIN
        {"-2147483648", -5, 5, -5},
        {"4294967295", -5, 5, -1},
        {"12", 20, 10, 10},  // hi is tested before lo
        {"5", 20, 10, 20},
        {"\v\f42", 0, 99, 42},
    };
    for (const Row& r : rows) EXPECT_EQ(Form::clampText(r.text, r.lo, r.hi), r.want) << r.text;
}

// What the player does, one action at a time, and what the boxes show after
// each action.
struct Action {
    enum Kind { Type, Paste, Click, Leave } kind;
    int tag;
    std::string text;  // Type, Paste: the box's whole text; Click: "+" or "-"
    // Only the boxes listed here are compared; an empty list still leaves the limit checks that
    // follow each action.
    std::vector<Expect> after;
};

struct StepCase {
    const char* name;
    // Order matters here as well: the level stands before EXP and the maximum before the current
    // value, or the second write would be cut to the limit of the freshly loaded form.
    std::vector<Expect> start;  // written from code before the player acts
    std::vector<Action> actions;
};

// Within one step a linked limit pulls its dependent down from what that held
// when the step began; between steps the limits hold as they stand.
const std::vector<StepCase> kStepCases = {
    {"typing 50 over level 60 brings EXP back",
     {{1, "60"}, {26, "3000"}},
     {{Action::Type, 1, "5", {{1, "5"}, {126, "45"}, {26, "44"}}},
      {Action::Type, 1, "50", {{1, "50"}, {126, "3825"}, {26, "3000"}}}}},
    {"typing 100 over maximum HP 999 leaves HP at 100",
     {{102, "999"}, {2, "250"}},
     {{Action::Type, 102, "1", {{2, "1"}}},
      {Action::Type, 102, "10", {{2, "10"}}},
      {Action::Type, 102, "100", {{102, "100"}, {2, "100"}}}}},
    {"emptied level box and a typed level",
     {{1, "60"}, {26, "3000"}},
     {{Action::Type, 1, "", {{1, "1"}, {26, "2"}}}, {Action::Type, 1, "9", {{1, "9"}, {26, "134"}}}}},
    {"a slip in the month box keeps the day",
     {{27, "3"}, {28, "31"}},
     {{Action::Type, 27, "2", {{28, "29"}}},
      {Action::Type, 27, "", {{27, "1"}, {28, "31"}}},
      {Action::Type, 27, "1", {{27, "1"}, {28, "31"}}}}},
    {"between steps a lowered level keeps EXP under its cap",
     {{1, "50"}, {26, "3000"}},
     {{Action::Type, 1, "10", {{26, "164"}}}, {Action::Leave, 0, "", {}}, {Action::Type, 1, "50", {{26, "164"}}}}},
    {"typing into another box ends the step",
     {{102, "999"}, {2, "250"}},
     {{Action::Type, 102, "1", {{2, "1"}}}, {Action::Type, 9, "5", {}}, {Action::Type, 102, "100", {{2, "1"}}}}},
    {"a click ends the step",
     {{102, "999"}, {2, "250"}},
     {{Action::Type, 102, "1", {{2, "1"}}},
      {Action::Click, 102, "+", {{102, "2"}, {2, "1"}}},
      {Action::Type, 102, "200", {{2, "1"}}}}},
    {"a paste is a step of its own",
     {{1, "60"}, {26, "3000"}},
     {{Action::Paste, 1, "5", {{26, "44"}}}, {Action::Type, 1, "50", {{26, "44"}}}}},
    {"a lowered maximum between steps holds",
     {{102, "250"}, {2, "250"}},
     {{Action::Type, 102, "100", {{2, "100"}}}, {Action::Leave, 0, "", {}}, {Action::Type, 102, "999", {{2, "100"}}}}},
    {"the day under the month between steps",
     {{27, "1"}, {28, "31"}},
     {{Action::Type, 27, "2", {{28, "29"}}}, {Action::Leave, 0, "", {}}, {Action::Type, 27, "1", {{28, "29"}}}}},
};

class StepTable : public ::testing::TestWithParam<StepCase> {};

// Replays the actions on one form, so each builds on the last. From level 60 with EXP 3000, typing
// 5 gives cap 45 and EXP 44; typing 50 gives cap 3825, and EXP returns to 3000 because it is
// worked out from the step's start and not from 44. With an endStep() in between, the lowered
// value would be the new start and would stay.
TEST_P(StepTable, LimitsWithinAndBetweenSteps) {
    const StepCase& c = GetParam();
    Form f = loadedForm();
    for (const Expect& e : c.start) f.setText(e.tag, e.text);
    int n = 0;
    for (const Action& a : c.actions) {
        switch (a.kind) {
        case Action::Type:
            // Without a third argument the edit counts as a keystroke, and keystrokes in the same
            // box join into one step.
            f.userEdited(a.tag, a.text);
            break;
        case Action::Paste:
            // A paste never joins the keystrokes after it: EXP pulled to 44 by a pasted 5 stays 44
            // when 50 is typed next.
            f.userEdited(a.tag, a.text, Act::Paste);
            break;
        case Action::Click:
            f.clickSpinner(a.tag, a.text == "+" ? +1 : -1);
            break;
        case Action::Leave:
            f.endStep();
            break;
        }
        ++n;
        for (const Expect& e : a.after) EXPECT_EQ(f.edit(e.tag).text, e.text) << "action " << n << ", tag " << e.tag;
        // Every value stays within its limits at every action.
        EXPECT_EQ(f.spinner(2).max, f.spinner(102).position);
        // Strictly below, since the cap is the first value not allowed: level 60 gives 5490, and
        // EXP may reach 5489.
        EXPECT_LT(f.spinner(26).position, 3 * f.spinner(1).position * (f.spinner(1).position + 1) / 2);
        EXPECT_LT(f.spinner(28).position, f.dayLimit(f.spinner(27).position));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, StepTable, ::testing::ValuesIn(kStepCases), [](const auto& info) {
    std::string name;
    for (const char* p = info.param.name; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
});

// What one step is: the records a form hands over say which actions made one.
TEST(Steps, OneRecordPerStepWithEveryValueItChanged) {
    Form f = loadedForm();
    // The starting values go in before the sink is attached, so records holds only what the
    // actions below produce. The level comes first, as 3000 would not fit under a low level's cap.
    f.setText(1, "60");
    f.setText(26, "3000");
    std::vector<StepRecord> records;
    f.setStepSink([&](StepRecord&& r) { records.push_back(std::move(r)); });

    // Reads all pairs in the table, so the comparison after undoing also catches a box that no
    // action was meant to touch.
    const auto texts = [&f] {
        std::vector<std::string> all;
        for (const PairSpec& p : kPairTable) all.push_back(f.edit(p.tag).text);
        return all;
    };
    const std::vector<std::string> atStart = texts();

    // Keystrokes in one box are one step, handed over once it ends.
    f.userEdited(1, "5");
    f.userEdited(1, "50");
    // An open step already reports that it changed something, although its record reaches the sink
    // only when the step ends.
    EXPECT_TRUE(f.stepChanged());
    EXPECT_TRUE(records.empty());
    f.clickSpinner(1, +1);  // ends the typing step and is a step itself
    // One click yields two records: it closes the typing step and then hands over its own without
    // waiting for endStep(). This is an ASSERT because the entries are indexed next.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].step.act, Act::Keystroke);
    std::vector<int> tags;
    // A change names its pair by position in kPairTable, not by tag, so it is translated before
    // comparing.
    for (const PairChange& c : records[0].changes) tags.push_back(kPairTable[static_cast<size_t>(c.index)].tag);
    EXPECT_EQ(tags, (std::vector<int>{1, 26, 126}));  // EXP kept its value but not its Max
    EXPECT_EQ(records[1].step.act, Act::Click);

    // Nothing that leaves every pair as it was makes a step.
    f.userEdited(9, "01");
    f.userEdited(9, "1");
    // Text 01 in a box holding 1 settles back to 1, so the step ends with all pairs as they began
    // and no record is made.
    f.endStep();
    EXPECT_FALSE(f.clickSpinner(29, -1));  // at its Min
    EXPECT_EQ(records.size(), 2u);

    f.button1Click();
    // Auto fills many boxes but counts as a single step, so one undo takes all of it back.
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[2].step.act, Act::Auto);

    // Putting the steps back, last first, gives the form as it was.
    for (auto r = records.rbegin(); r != records.rend(); ++r) f.applyStates(r->changes, /*after=*/false);
    // The reverse order is essential: the typing record goes back to level 60 but the click's only
    // to 50, so undoing first to last would leave 50 showing.
    EXPECT_EQ(texts(), atStart);
    // Limits come back along with the texts: level 60 gives 3 * 60 * 61 / 2 = 5490, less one.
    EXPECT_EQ(f.spinner(26).max, 5489);
    // Redoing runs first to last for the same reason: 50 from the typing, 51 from the click, then
    // the values of Auto.
    for (const StepRecord& r : records) f.applyStates(r.changes, /*after=*/true);
    EXPECT_EQ(f.edit(1).text, "51");
    EXPECT_EQ(f.edit(2).text, "999");
    EXPECT_EQ(f.edit(26).text, "3000");
}

// Covers two stages: narrowText only swaps characters, and the box's own rule then applies. A
// full-width -5 narrows to "-5" and shows as 1 in box 22, whose lower bound is 1. The cut sequence
// holds the first two bytes of a three-byte character, so the conversion must not read past the
// end of the text.
TEST(NarrowText, FullWidthDigitsSignsAndSpaceReadAsAscii) {
    struct Row {
        std::string_view text;
        std::string_view narrow;
        int tag;
        std::string_view shown;
    };
    const Row rows[] = {
        {"１２３", "123", 9, "123"},
        {"１２a", "12a", 9, "12"},
        {"\xE3\x80\x80＋７", " +7", 9, "7"},
        {"－５", "-5", 22, "1"},
        {"９９９９", "9999", 24, "9999"},
        {"１２３", "123", 1, "99"},
        {"２", "2", 27, "2"},
        {"ＬＶ", "ＬＶ", 9, "0"},             // other full-width letters stay what they are
        {"１\xEF\xBC", "1\xEF\xBC", 9, "1"},  // a cut sequence is left alone
    };
    for (const Row& r : rows) {
        EXPECT_EQ(narrowText(r.text), r.narrow) << r.text;
        Form f = loadedForm();
        // Pastes the text as the player would, un-narrowed, so the form has to do the narrowing
        // itself.
        f.userEdited(r.tag, r.text, Act::Paste);
        EXPECT_EQ(f.edit(r.tag).text, r.shown) << r.text;
    }
}

TEST(SaveState, ChangesEnableSaveOnlyWhileASaveIsLoaded) {
    Form unloaded;
    unloaded.setText(9, "5");
    unloaded.clickSpinner(9, +1);
    unloaded.button1Click();
    EXPECT_FALSE(unloaded.saveEnabled());
    EXPECT_EQ(unloaded.edit(2).text, "999");  // the buttons still fill

    Form f = loadedForm(/*saveEnabled=*/false);
    f.setText(9, "1");  // the text it holds: nothing runs
    EXPECT_FALSE(f.saveEnabled());
    // Save reacts to a difference in text, not in value: 01 runs the rule and enables Save,
    // although the box ends on the 1 it started with. The step records are stricter and would hold
    // nothing for this.
    f.setText(9, "01");  // same value, different text
    EXPECT_TRUE(f.saveEnabled());
    EXPECT_EQ(f.edit(9).text, "1");

    f.setSaveEnabled(false);
    f.upDown1Click(126);  // no case, only the Save-enable step
    EXPECT_TRUE(f.saveEnabled());
    EXPECT_EQ(f.edit(126).text, "3");

    f.setSaveEnabled(false);
    f.upDown1Click(0);
    f.maskEdit1Change(77);
    EXPECT_TRUE(f.saveEnabled());

    f.setSaveEnabled(false);
    f.clickSpinner(29, -1);  // at its Min: did not move, runs nothing
    EXPECT_FALSE(f.saveEnabled());

    f.button1Click();
    f.setSaveEnabled(false);
    f.button1Click();  // every box already shows its text
    f.button2Click();
    // The first press of Full changes boxes and so enables Save; only the second, which finds all
    // its texts in place, may leave Save off.
    f.setSaveEnabled(false);
    f.button2Click();
    EXPECT_FALSE(f.saveEnabled());
}

TEST(SpinnerClick, MovesByOneWithinBoundsAndAsksForFocus) {
    Form f = loadedForm();
    f.setText(1, "99");
    // Clears what the setup left pending, so the missing focus request below can be put down to
    // the click that did not move.
    f.takeChanges();
    EXPECT_FALSE(f.clickSpinner(1, +1));
    EXPECT_FALSE(f.takeChanges().focusTag.has_value());
    EXPECT_TRUE(f.clickSpinner(1, -5));  // a click is one step, whatever the delta
    EXPECT_EQ(f.edit(1).text, "98");
    EXPECT_EQ(f.takeChanges().focusTag, 1);
    // A position set from code is cut to the spinner's range, here 1 to 99, however far out it is.
    f.setPosition(1, 120);
    EXPECT_EQ(f.spinner(1).position, 99);
    f.setPosition(1, -5);
    EXPECT_EQ(f.spinner(1).position, 1);
}

TEST(CodeWrites, TextIsStoredWholeAndTheCapBoxHasNoRule) {
    Form f;
    EXPECT_TRUE(f.edit(126).readOnly);
    EXPECT_FALSE(f.edit(126).tabStop);
    f.setText(126, "123456");
    EXPECT_EQ(f.edit(126).text, "123456");
    // The text has no effect on the cap box's spinner, which is why other checks leave this pair's
    // position out.
    EXPECT_EQ(f.spinner(126).position, 0);
    // Months 0 and 13 are the spare ends of the month spinner, so dayLimit has to answer for them
    // too. Only the entry for 13 depends on whether a save was opened.
    EXPECT_EQ(f.dayLimit(13), 0);
    f.markOpened();
    EXPECT_EQ(f.dayLimit(13), 1);
    EXPECT_EQ(f.dayLimit(0), 0);
}

// With a Max of 0 or 1 no day satisfies 1 <= day < Max, so the correction has no valid value to
// settle on. The write must still return, with text and position in agreement; which value it ends
// on is left open.
TEST(DayRule, EndsWhateverTheDayMax) {
    for (int16_t max : {0, 1, 2}) {
        Form f;
        f.setMax(28, max);
        f.setText(28, "5");
        const EditBox& box = f.edit(28);
        EXPECT_EQ(std::to_string(f.spinner(28).position), box.text) << "max " << max;
    }
}

TEST(Weekday, FirstAndLastDayOfEveryMonth) {
    struct Row {
        int month, last;
        uint16_t first, lastWeekday;
    };
    // Weekdays count from 1 for Monday to 7 for Sunday. A 31-day month ends two weekdays after it
    // starts, so January goes from 6 to 1. Each month starts on the day after the previous one
    // ends, except April: March ends on 5, yet April starts on 4.
    const Row rows[] = {{1, 31, 6, 1}, {2, 29, 2, 2}, {3, 31, 3, 5}, {4, 30, 4, 5},  {5, 31, 6, 1},  {6, 30, 2, 3},
                        {7, 31, 4, 6}, {8, 31, 7, 2}, {9, 30, 3, 4}, {10, 31, 5, 7}, {11, 30, 1, 2}, {12, 31, 3, 5}};
    Form f = loadedForm();
    for (const Row& r : rows) {
        setDate(f, r.month, 1);
        EXPECT_EQ(f.weekday(), r.first) << r.month;
        EXPECT_EQ(f.weekdayLabel(), weekdayLabelText(r.first));
        // Stepping down from day 1 reaches the last day through the wrap, so the month lengths are
        // checked along with the weekdays.
        f.clickSpinner(28, -1);  // wraps to the last day
        EXPECT_EQ(f.edit(28).text, std::to_string(r.last));
        EXPECT_EQ(f.weekday(), r.lastWeekday) << r.month;
    }
}

TEST(Weekday, LabelsAndTheMarchAprilStepBack) {
    Form f = loadedForm();
    setDate(f, 1, 2);
    EXPECT_EQ(f.weekday(), 7);
    EXPECT_EQ(f.weekdayLabel(), "（日曜日）");
    setDate(f, 11, 1);
    EXPECT_EQ(f.weekdayLabel(), "（月曜日）");
    setDate(f, 3, 31);
    EXPECT_EQ(f.weekdayLabel(), "（金曜日）");
    // The day click wraps 31 to 1 within March, and the month click then moves to April. The label
    // goes from Friday on March 31 to Thursday on April 1, a step back that must be kept.
    f.clickSpinner(28, +1);
    f.clickSpinner(27, +1);
    EXPECT_EQ(f.edit(27).text, "4");
    EXPECT_EQ(f.edit(28).text, "1");
    EXPECT_EQ(f.weekdayLabel(), "（木曜日）");
    EXPECT_EQ(kMonthWeekdayOffset[0], 0);
    EXPECT_EQ(kMonthWeekdayOffset[13], 0);
}

// Whatever the player does, every pair ends on one value inside its limits.
TEST(Property, RandomEditingKeepsEveryInvariant) {
    // The fixed seed repeats the same sequence with the same standard library, so the step number
    // in a failure message can be reached again.
    std::mt19937 rng(20261212);
    Form f = loadedForm();
    const std::vector<std::string> words = {"",    "0",   "1",    "-1",    "+7",    " 12",        "12a",
                                            "a12", "999", "1000", "65535", "70000", "4294967297", "3000000000",
                                            "13",  "31",  "32",   "60",    "-",     "05"};
    std::vector<int> clickable;
    std::vector<int> typeable;
    for (const PairSpec& p : kPairTable) {
        if (p.spinnerVisible) clickable.push_back(p.tag);
        if (!p.editReadOnly) typeable.push_back(p.tag);
    }
    // Needs a non-empty container, since size() - 1 would wrap around on an empty one.
    auto pick = [&](const auto& v) { return v[std::uniform_int_distribution<size_t>(0, v.size() - 1)(rng)]; };

    for (int step = 0; step < 100000; ++step) {
        // Out of ten draws, four are clicks, two put in a whole word, two are single keystrokes,
        // and each button gets one. No endStep() is called, so edits that follow each other in one
        // box may join into a step, and the limits must hold in the middle of it.
        switch (std::uniform_int_distribution<int>(0, 9)(rng)) {
        case 0:
        case 1:
        case 2:
        case 3:
            f.clickSpinner(pick(clickable), rng() % 2 ? +1 : -1);
            break;
        case 4:
        case 5:
            f.userEdited(pick(typeable), pick(words));
            break;
        case 6:
        case 7: {  // one keystroke: a digit added or the last byte deleted
            const int t = pick(typeable);
            std::string text = f.edit(t).text;
            if (rng() % 3 == 0 && !text.empty())
                text.pop_back();
            else
                text.push_back(static_cast<char>('0' + rng() % 10));
            f.userEdited(t, text);
            break;
        }
        case 8:
            f.button1Click();
            break;
        default:
            f.button2Click();
            break;
        }

        for (const PairSpec& p : kPairTable) {
            if (p.tag == tag::ExpCap) continue;
            const std::string& text = f.edit(p.tag).text;
            const int32_t value = f.textValue(p.tag);
            // The text must be the plain decimal form of its value, so leftovers such as 05, +7 or
            // an empty box fail here.
            ASSERT_EQ(text, std::to_string(value)) << "tag " << p.tag << " step " << step;
            if (p.tag == tag::Money) {
                ASSERT_LE(value, 65535);
                ASSERT_GE(value, 0);
                continue;
            }
            const Spinner& s = f.spinner(p.tag);
            ASSERT_EQ(s.position, value) << "tag " << p.tag << " step " << step;
            // Wrapping spinners reach at least one position beyond each end so that a click can
            // step over the edge. A settled value must never rest there: the month stays in 1 to
            // 12 while its range takes in 0 and 13.
            const bool wraps = p.tag == tag::Month || p.tag == tag::Day || p.tag == tag::Minute;
            ASSERT_GE(value, s.min + (wraps ? 1 : 0)) << "tag " << p.tag;
            ASSERT_LE(value, s.max - (wraps ? 1 : 0)) << "tag " << p.tag;
        }
        for (int t : {2, 3, 4}) ASSERT_EQ(f.spinner(t).max, f.spinner(t + 100).position);
        const int level = f.spinner(1).position;
        // The division is exact, because one of level and level + 1 is even.
        const int cap = 3 * level * (level + 1) / 2;
        ASSERT_EQ(f.edit(126).text, std::to_string(cap));
        ASSERT_LT(f.spinner(26).position, cap);
        const int month = f.spinner(27).position;
        ASSERT_EQ(f.spinner(28).max, f.dayLimit(month));
        // Works the weekday out afresh from month and day, so a label left over from before the
        // last change is caught.
        ASSERT_EQ(f.weekdayLabel(), weekdayLabelText(weekdayOf(month, f.spinner(28).position)));
        ASSERT_TRUE(f.saveEnabled());
    }
}

TEST(PairTable, IsConsistent) {
    std::vector<int> slots;
    for (const PairSpec& p : kPairTable) {
        EXPECT_LE(p.min, p.max) << p.tag;
        EXPECT_GE(p.start, p.min) << p.tag;
        EXPECT_LE(p.start, p.max) << p.tag;
        // Subtracting addresses gives the entry's index, which works only because p is a reference
        // into the table and not a copy.
        EXPECT_EQ(pairIndexOfTag(p.tag), &p - kPairTable.data());
        if (p.slot >= 0) {
            EXPECT_EQ(kSlotTag[static_cast<size_t>(p.slot)], p.tag);
            slots.push_back(p.slot);
        }
    }
    // Together with the check that each slot leads back to its own tag, the count shows that the
    // slots are all filled and none is shared.
    EXPECT_EQ(slots.size(), static_cast<size_t>(kSlotCount));
    // Tags without a pair must give -1, negative ones included, so that callers can tell them from
    // a table index.
    EXPECT_EQ(pairIndexOfTag(0), -1);
    EXPECT_EQ(pairIndexOfTag(39), -1);
    EXPECT_EQ(pairIndexOfTag(-3), -1);
}

}  // namespace
}  // namespace murkova
