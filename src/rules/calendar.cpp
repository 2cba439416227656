#include "rules/form.h"

namespace murkova {

// Days of the month plus one, indexed by the month spinner's position. Entry 13
// is the only one that changes (an open sets it to 1); 0 and 13 lie outside the
// calendar.
const std::array<uint16_t, 14> kDayLimitAtStart = {0, 32, 30, 32, 31, 32, 31, 32, 32, 31, 32, 31, 32, 0};

// Stored, not derived: the run is continuous from April to March and breaks
// between March and April, as the game itself counts.
const std::array<uint16_t, 14> kMonthWeekdayOffset = {0, 5, 1, 2, 3, 5, 1, 3, 6, 2, 4, 0, 2, 0};

const std::array<std::string_view, 8> kWeekdayName = {"", "月", "火", "水", "木", "金", "土", "日"};

uint16_t weekdayOf(int month, int day) {
    const auto sum = static_cast<uint16_t>(day + kMonthWeekdayOffset.at(static_cast<size_t>(month)));
    const uint16_t rest = sum % 7;
    return rest == 0 ? 7 : rest;
}

std::string weekdayLabelText(uint16_t weekday) {
    std::string label = "（";
    label += kWeekdayName.at(weekday);
    label += "曜日）";
    return label;
}

}  // namespace murkova
