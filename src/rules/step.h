// One step of the player's: the unit that one undo takes back, and the span
// within which a linked limit starts from what its dependent value held when
// the step began. This is the one place that says what a step is.
#pragma once

#include <optional>

namespace murkova {

enum class Act {
    Keystroke,  // typing, deleting or cutting in one box
    Paste,
    Click,  // one click on a spinner's arrow
    Auto,
    Full,
};

struct Step {
    Act act;
    int tag;  // the pair acted on; 0 for the buttons
};

// Only a keystroke joins the open step, and only a run of keystrokes in the
// same box. Anything else the player does (another box, a spinner, a button,
// a menu command, a character switch, leaving the box) ends the open step.
constexpr bool joinsStep(const std::optional<Step>& open, const Step& next) {
    return open && open->act == Act::Keystroke && next.act == Act::Keystroke && open->tag == next.tag;
}

// A paste, a click and the buttons are whole steps by themselves.
constexpr bool endsAtOnce(Act act) { return act != Act::Keystroke; }

}  // namespace murkova
