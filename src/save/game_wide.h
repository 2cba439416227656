// The game-wide fields of a save: where each lies and the pair that shows
// it. Opening, saving and comparing a backup all read this one table.
#pragma once

#include "rules/pair_table.h"
#include "save/save_image.h"

#include <array>
#include <cstdint>

namespace murkova {

enum class Section { State, Item };

// The game-wide fields, in the order an open fills their pairs and a save
// stores them. This table is the one
// place that order is written. Tag 0 is the weekday byte: written from
// FWeekday on save, never read.
struct GameWideField {
    int tag;
    Section section;
    uint64_t offset;
    unsigned width;  // 1: byte field (the byte after it is never touched), 2: u16
};

inline constexpr int kWeekdayTag = 0;

inline constexpr std::array<GameWideField, 15> kGameWideFields = {{
    {tag::Month, Section::State, layout::kMonth, 1},
    {tag::Day, Section::State, layout::kDay, 1},
    {kWeekdayTag, Section::State, layout::kWeekday, 1},
    {tag::Hour, Section::State, layout::kHour, 1},
    {tag::Minute, Section::State, layout::kMinute, 1},
    {tag::Money, Section::State, layout::kMoney, 2},
    {tag::Unit, Section::State, layout::kUnit, 2},
    {tag::Floor, Section::State, layout::kFloor, 2},
    {tag::FirstItem + 0, Section::Item, layout::kItemCounts + 0, 1},
    {tag::FirstItem + 1, Section::Item, layout::kItemCounts + 2, 1},
    {tag::FirstItem + 2, Section::Item, layout::kItemCounts + 4, 1},
    {tag::FirstItem + 3, Section::Item, layout::kItemCounts + 6, 1},
    {tag::FirstItem + 4, Section::Item, layout::kItemCounts + 8, 1},
    {tag::FirstItem + 5, Section::Item, layout::kItemCounts + 10, 1},
    {tag::FirstItem + 6, Section::Item, layout::kItemCounts + 12, 1},
}};

// The pair table's fill order and this one must agree.
constexpr bool fillOrderAgrees() {
    size_t k = 0;
    for (const GameWideField& f : kGameWideFields) {
        if (f.tag == kWeekdayTag) continue;
        if (k >= kGameWideFillOrder.size() || kGameWideFillOrder[k] != f.tag) return false;
        ++k;
    }
    return k == kGameWideFillOrder.size();
}
static_assert(fillOrderAgrees(), "kGameWideFields must follow kGameWideFillOrder");

}  // namespace murkova
