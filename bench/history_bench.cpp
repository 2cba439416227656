// Undo and redo: what 1000 steps keep in memory on a 64 KiB and on a 16 MiB
// save (it must follow the edits, not the file), and how long one undo
// takes, on the shown character and when it brings another one back.
// Memory is the growth of the live heap while the steps are taken.
#include "bench_saves.h"
#include "save/editor.h"

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>

namespace {
std::atomic<long long> g_liveBytes{0};
}  // namespace

// These operators pair malloc with free themselves.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(size_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (!p) throw std::bad_alloc();
    g_liveBytes += static_cast<long long>(malloc_usable_size(p));
    return p;
}
void operator delete(void* p) noexcept {
    if (!p) return;
    g_liveBytes -= static_cast<long long>(malloc_usable_size(p));
    std::free(p);
}
void operator delete(void* p, size_t) noexcept { operator delete(p); }

namespace murkova {
namespace {

namespace fs = std::filesystem;

constexpr int kSteps = 1000;

// A save of `size` bytes in the temporary folder, opened.
struct OpenSave {
    fs::path path;
    Editor editor;
    explicit OpenSave(size_t size) {
        path = fs::temp_directory_path() /
               ("murkova-bench-history-" + std::to_string(::getpid()) + "-" + std::to_string(size) + ".QVX");
        const std::vector<uint8_t> bytes = bench::makeSave(0, size);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!editor.open(path.string()).ok) throw std::runtime_error("cannot open the bench save");
    }
    ~OpenSave() {
        std::error_code ec;
        fs::remove(path, ec);
    }
    OpenSave(const OpenSave&) = delete;
    OpenSave& operator=(const OpenSave&) = delete;
};

// The player's steps: pastes into a mix of boxes, the level among them (a
// cascade over EXP and its cap), every `switchEvery` steps on the next
// character.
void takeSteps(Editor& editor, int steps, int switchEvery) {
    static constexpr int kTags[] = {tag::Level, 9, 10, tag::HpMax, tag::Hp, tag::Money, tag::Month, tag::Floor};
    for (int i = 0; i < steps; ++i) {
        if (switchEvery > 0 && i % switchEvery == 0) editor.comboBoxChange((i / switchEvery) % kCharCount);
        const int t = kTags[static_cast<size_t>(i) % std::size(kTags)];
        editor.form().userEdited(t, std::to_string(2 + (i * 7) % 11), Act::Paste);
    }
}

void BM_HistoryMemory(benchmark::State& state) {
    const auto size = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        OpenSave save(size);
        const long long before = g_liveBytes;
        takeSteps(save.editor, kSteps, 0);
        const long long grown = g_liveBytes - before;
        state.counters["steps_kept"] = static_cast<double>(save.editor.history().size());
        state.counters["heap_growth_bytes"] = static_cast<double>(grown);
        state.counters["bytes_per_step"] = static_cast<double>(grown) / kSteps;
        state.counters["history_own_count_bytes"] = static_cast<double>(save.editor.history().memoryBytes());
    }
}
BENCHMARK(BM_HistoryMemory)->Arg(64 * 1024)->Arg(16 * 1024 * 1024)->ArgName("save_bytes")->Iterations(1);

// One undo (or, on the way back, one redo) out of 1000 steps; with
// `switch_every` 1 every step was on another character, so every undo
// brings its character back first.
void BM_OneUndo(benchmark::State& state) {
    OpenSave save(static_cast<size_t>(state.range(0)));
    takeSteps(save.editor, kSteps, static_cast<int>(state.range(1)));
    bool back = true;
    for (auto _ : state) {
        if (back ? !save.editor.undo() : !save.editor.redo()) {
            back = !back;
            continue;
        }
        benchmark::DoNotOptimize(save.editor.form().edit(tag::Level).text.data());
    }
}
BENCHMARK(BM_OneUndo)->ArgsProduct({{64 * 1024, 16 * 1024 * 1024}, {0, 1}})->ArgNames({"save_bytes", "switch_every"});

}  // namespace
}  // namespace murkova

BENCHMARK_MAIN();
