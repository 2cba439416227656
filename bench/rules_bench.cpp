// How long the rules take for what a player does most: showing a character
// (27 text writes with every cascade) and one keystroke in the level box.
// Both must stay far below one 60 Hz frame.
#include "rules/form.h"

#include <benchmark/benchmark.h>

#include <array>
#include <string>

namespace murkova {
namespace {

Form loadedForm() {
    Form f;
    f.setSaveAsEnabled(true);
    f.setSaveEnabled(true);
    f.markOpened();
    f.setText(tag::Month, "4");
    f.setText(tag::Day, "12");
    return f;
}

// Two characters whose every value differs, so that each write runs its rule.
constexpr std::array<std::array<int, kSlotCount>, 2> kCharacters = {{
    {40, 120, 300, 50, 80, 20, 90, 3, 4, 5, 6, 100, 110, 120, 130, 140, 150, 160, 170, 10, 11, 12, 13, 2, 3, 4, 700},
    {99,  999, 999, 999, 999, 999, 999, 9,  9,  9, 9, 255, 255,  255,
     255, 255, 255, 255, 255, 99,  98,  97, 96, 9, 9, 9,   14000},
}};

void fillCharacter(Form& f, const std::array<int, kSlotCount>& values) {
    for (int slot : kShowCharSlotOrder) {
        const int t = kSlotTag[static_cast<size_t>(slot)];
        f.setText(t, std::to_string(values[static_cast<size_t>(slot)]));
        f.setPosition(t, f.textValue(t));
    }
}

void BM_ShowCharacterCascade(benchmark::State& state) {
    Form f = loadedForm();
    size_t which = 0;
    for (auto _ : state) {
        fillCharacter(f, kCharacters[which]);
        which ^= 1;
        benchmark::DoNotOptimize(f.edit(tag::Exp).text.data());
    }
}
BENCHMARK(BM_ShowCharacterCascade);

void BM_LevelKeystroke(benchmark::State& state) {
    Form f = loadedForm();
    fillCharacter(f, kCharacters[1]);
    bool two = false;
    for (auto _ : state) {
        // "5" then "50": each keystroke recomputes the EXP cap and clamps EXP.
        f.userEdited(tag::Level, two ? "50" : "5");
        two = !two;
        benchmark::DoNotOptimize(f.edit(tag::ExpCap).text.data());
    }
}
BENCHMARK(BM_LevelKeystroke);

}  // namespace
}  // namespace murkova

BENCHMARK_MAIN();
