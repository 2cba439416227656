// Opening a 64 KiB save from the page cache, and saving a 5 KiB and a 64 KiB
// one with the guard, the journal and the read-back, each next to
// the bare system calls that are its floor (goals: the open within 1.2 x of a
// bare open and read, the flushed Save within 3 x of a bare write and
// fdatasync of the same bytes, the flush Save itself uses), with the flushes
// a Save costs and the window its guard leaves. The named backup that the
// window makes right after a Save (settling it) is timed apart. After the
// benchmarks it prints both ratios against their goals, measured directly.
//
// Flushes cost what the file system makes them cost, so the files live where
// the saves would: a fresh folder in the folder given as --dir=<folder> or in
// MURKOVA_BENCH_DIR, or by default in the per-user data folder's file system
// ($XDG_DATA_HOME, else ~/.local/share). A folder on tmpfs (where a flush is
// free) is measured but called out loudly.
//
//   bench_save [--dir=<folder>] [benchmark options]
#include "bench_saves.h"
#include "save/editor.h"
#include "save/file_io.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace murkova {
namespace {

namespace fs = std::filesystem;

using bench::kSaveSize;
using bench::makeSave;
constexpr size_t kSmallSaveSize = 5213;  // as the game writes them

// Where the files go; set by main before the first benchmark.
std::string& benchFolder() {
    static std::string folder;
    return folder;
}

struct Files {
    fs::path dir;
    std::string save;
    std::string other;  // the same layout, other values
    std::string target;
    std::string small;  // a save of the game's own size
    std::string data;   // backups and the journal
    std::vector<uint8_t> bytes = makeSave();
    std::vector<uint8_t> smallBytes = makeSave(0, kSmallSaveSize);
    Files() {
        fs::create_directories(benchFolder());
        std::string templ = (fs::path(benchFolder()) / "murkova-bench-XXXXXX").string();
        if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
        dir = templ;
        save = (dir / "S1.QVX").string();
        other = (dir / "S2.QVX").string();
        target = (dir / "S3.QVX").string();
        small = (dir / "S4.QVX").string();
        data = (dir / "data").string();
        const std::vector<uint8_t> otherBytes = makeSave(1);
        using Item = std::pair<const std::string*, const std::vector<uint8_t>*>;
        for (const auto& [p, content] :
             {Item{&save, &bytes}, Item{&other, &otherBytes}, Item{&target, &bytes}, Item{&small, &smallBytes}}) {
            const int fd = ::open(p->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0 || ::write(fd, content->data(), content->size()) != static_cast<ssize_t>(content->size()))
                throw std::runtime_error("cannot make " + *p);
            ::close(fd);
        }
    }
    ~Files() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

Files& files() {
    static Files f;
    return f;
}

// ---- open -------------------------------------------------------------------

// The floor: open, size, read into a new buffer, close.
void BM_BareOpenReadClose(benchmark::State& state) {
    const std::string& path = files().save;
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        struct stat st {};
        ::fstat(fd, &st);
        std::vector<uint8_t> buf(static_cast<size_t>(st.st_size));
        const ssize_t got = ::pread(fd, buf.data(), buf.size(), 0);
        ::close(fd);
        benchmark::DoNotOptimize(got);
        benchmark::DoNotOptimize(buf.data());
    }
}
BENCHMARK(BM_BareOpenReadClose);

// The core of an open without the pairs: read, check, slot table, and the
// game-wide values produced from the image.
void BM_CoreLoad(benchmark::State& state) {
    const std::string& path = files().save;
    for (auto _ : state) {
        std::vector<uint8_t> bytes;
        if (!readWholeFile(FileSystem::system(), path, bytes)) state.SkipWithError("read failed");
        SaveImage image(std::move(bytes));
        if (!image.checkSaveLayout()) state.SkipWithError("refused");
        const SlotTable slots = buildSlotTable(image);
        const uint64_t s = image.stateOffset(), i = image.itemOffset();
        std::array<uint32_t, 14> values{image.u8(s + layout::kMonth),  image.u8(s + layout::kDay),
                                        image.u8(s + layout::kHour),   image.u8(s + layout::kMinute),
                                        image.u16(s + layout::kMoney), image.u16(s + layout::kUnit),
                                        image.u16(s + layout::kFloor)};
        for (int k = 0; k < layout::kItemCount; ++k) values[7 + k] = image.u8(i + layout::kItemCounts + 2 * k);
        benchmark::DoNotOptimize(slots);
        benchmark::DoNotOptimize(values);
    }
}
BENCHMARK(BM_CoreLoad);

// The whole Open command: the above plus every pair filled through its change
// rule and ShowChar.
void BM_EditorOpen(benchmark::State& state) {
    // Alternate two saves with different values, so that every open writes
    // new texts and runs every change rule.
    const std::string paths[2] = {files().save, files().other};
    Editor editor;
    size_t n = 0;
    for (auto _ : state) {
        if (!editor.open(paths[n++ % 2])) state.SkipWithError("open failed");
    }
}
BENCHMARK(BM_EditorOpen);

// ShowChar alone: 27 u16 reads through the slot table and 27 text writes with
// every cascade; the two characters differ in every value, so each write runs
// its rule.
void BM_ShowChar(benchmark::State& state) {
    Editor editor;
    if (!editor.open(files().save)) state.SkipWithError("open failed");
    int n = 0;
    for (auto _ : state) editor.showChar(n++ % 2);
}
BENCHMARK(BM_ShowChar);

// ---- write --------------------------------------------------------------------

// The real calls, counted and timed: the flushes a Save costs, and the time
// from the end of the last comparison with the file to the end of the write
// itself, the window in which another program's write can still be lost
// (unless the lease holds it off: `leased` says whether it was granted).
class CountingFs : public FileSystem {
public:
    explicit CountingFs(bool flush) : m_flush(flush) {}
    int flushes = 0;
    int leases = 0;
    double windowMicros = 0;
    std::string target;

    // Microseconds spent in each kind of flush, summed over the Saves.
    double backupFlushMicros = 0;
    double journalFlushMicros = 0;
    double folderFlushMicros = 0;
    double saveFlushMicros = 0;

    int open(const std::string& path, OpenMode mode) override {
        const int h = FileSystem::open(path, mode);
        if (h >= 0 && path == target) m_target = h;
        if (h >= 0) m_paths[h] = path;
        return h;
    }
    int64_t read(int h, void* buf, size_t count, uint64_t offset) override {
        const int64_t got = FileSystem::read(h, buf, count, offset);
        if (h == m_target && !m_writing) m_lastRead = Clock::now();
        return got;
    }
    int64_t write(int h, const void* buf, size_t count, uint64_t offset) override {
        const int64_t put = FileSystem::write(h, buf, count, offset);
        if (h == m_target && !m_writing) {
            m_writing = true;
            windowMicros += std::chrono::duration<double, std::micro>(Clock::now() - m_lastRead).count();
        }
        return put;
    }
    bool flush(int h) override {
        ++flushes;
        const auto t = Clock::now();
        const bool ok = !m_flush || FileSystem::flush(h);
        const double us = std::chrono::duration<double, std::micro>(Clock::now() - t).count();
        const std::string& path = m_paths[h];
        if (h == m_target) {
            saveFlushMicros += us;
        } else if (path.size() >= 4 && path.compare(path.size() - 4, 4, ".tmp") == 0) {
            backupFlushMicros += us;
        } else {
            journalFlushMicros += us;
        }
        return ok;
    }
    bool flushFolder(const std::string& path) override {
        ++flushes;
        const auto t = Clock::now();
        const bool ok = !m_flush || FileSystem::flushFolder(path);
        folderFlushMicros += std::chrono::duration<double, std::micro>(Clock::now() - t).count();
        return ok;
    }
    bool holdOthersOff(int h) override {
        const bool held = FileSystem::holdOthersOff(h);
        leases += held ? 1 : 0;
        return held;
    }
    bool close(int h) override {
        if (h == m_target) {
            m_target = -1;
            m_writing = false;
        }
        return FileSystem::close(h);
    }

private:
    using Clock = std::chrono::steady_clock;
    bool m_flush;
    int m_target = -1;
    bool m_writing = false;
    Clock::time_point m_lastRead;
    std::map<int, std::string> m_paths;
};

// What the backup just made left for the disk to do, done before the next
// Save is timed: a player's Saves are seconds apart, not a millisecond, and
// the bare write it is compared with has nothing before it either.
void quiet() {
    const int fd = ::open(benchFolder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::syncfs(fd);
        ::close(fd);
    }
}

const std::string& pathOfSize(int64_t size) { return size == kSmallSaveSize ? files().small : files().target; }

// The floor of a save: one write of the same bytes over the file, and the
// flush a Save uses for it (fdatasync).
void BM_BareWrite(benchmark::State& state) {
    const std::string& path = pathOfSize(state.range(0));
    const bool flush = state.range(1) != 0;
    const std::vector<uint8_t>& bytes = state.range(0) == kSmallSaveSize ? files().smallBytes : files().bytes;
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        const ssize_t put = ::pwrite(fd, bytes.data(), bytes.size(), 0);
        if (flush) ::fdatasync(fd);
        ::close(fd);
        benchmark::DoNotOptimize(put);
    }
}
BENCHMARK(BM_BareWrite)->ArgsProduct({{kSmallSaveSize, kSaveSize}, {0, 1}})->ArgNames({"bytes", "flush"});

// The Save command as the player runs it: the room check, the journal
// written in place and flushed, the last comparison, the write, its flush
// and read-back. The settling after it (the named backup: written under a
// temporary name, flushed, renamed, the folder flushed, the oldest pruned)
// runs outside the timing, as the window runs it after "saved" is shown.
// Counters: flushes per Save (settling left out), the unguarded window in
// microseconds, and how many Saves held the lease.
void BM_Save(benchmark::State& state) {
    const bool flush = state.range(1) != 0;
    CountingFs counting(flush);
    counting.target = pathOfSize(state.range(0));
    Editor editor(counting);
    editor.setDataFolder(files().data);
    if (!editor.open(counting.target)) state.SkipWithError("open failed");
    int n = 0;
    int settleFlushes = 0;
    for (auto _ : state) {
        // A small edit each time, so every write carries a change.
        editor.form().userEdited(tag::Unit, std::to_string(100 + (n++ % 2)));
        if (!editor.save(true)) state.SkipWithError("save failed");
        state.PauseTiming();
        const int before = counting.flushes;
        if (!editor.settleBackups()) state.SkipWithError("settle failed");
        settleFlushes += counting.flushes - before;
        quiet();
        state.ResumeTiming();
    }
    const auto saves = static_cast<double>(state.iterations());
    state.counters["flushes"] = (counting.flushes - settleFlushes) / saves;
    state.counters["settle_flushes"] = settleFlushes / saves;
    state.counters["window_us"] = counting.windowMicros / saves;
    state.counters["leased"] = counting.leases / saves;
    state.counters["backup_flush_us"] = counting.backupFlushMicros / saves;
    state.counters["journal_flush_us"] = counting.journalFlushMicros / saves;
    state.counters["folder_flush_us"] = counting.folderFlushMicros / saves;
    state.counters["save_flush_us"] = counting.saveFlushMicros / saves;
}
BENCHMARK(BM_Save)->ArgsProduct({{kSmallSaveSize, kSaveSize}, {0, 1}})->ArgNames({"bytes", "flush"});

// ---- the goals, measured directly ---------------------------------------------

double microsPer(int runs, const std::function<void()>& once) {
    const auto t = std::chrono::steady_clock::now();
    for (int k = 0; k < runs; ++k) once();
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t).count() / runs;
}

void printGoals() {
    std::printf("\nGoals: open within 1.2 x of a bare open and read; Save within 3 x of a bare write + fdatasync\n");
    const std::string& path = files().save;
    const double bareOpen = microsPer(2000, [&] {
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        struct stat st {};
        ::fstat(fd, &st);
        std::vector<uint8_t> buf(static_cast<size_t>(st.st_size));
        benchmark::DoNotOptimize(::pread(fd, buf.data(), buf.size(), 0));
        ::close(fd);
    });
    const double coreOpen = microsPer(2000, [&] {
        std::vector<uint8_t> bytes;
        readWholeFile(FileSystem::system(), path, bytes);
        SaveImage image(std::move(bytes));
        benchmark::DoNotOptimize(image.checkSaveLayout().ok);
    });
    std::printf("open (read and check, 64 KiB): %.1f us, bare: %.1f us, %.2f x (goal 1.2 x)\n", coreOpen, bareOpen,
                coreOpen / bareOpen);
    // The three are taken in turn, run after run, each after the disk has
    // gone quiet, so that a disk that is slower for a while (a shared
    // machine's is) weighs on all three alike; medians, so that a stall of
    // the host's disk does not decide a ratio.
    for (const size_t size : {kSmallSaveSize, kSaveSize}) {
        const std::string& target = pathOfSize(static_cast<int64_t>(size));
        const std::vector<uint8_t>& bytes = size == kSmallSaveSize ? files().smallBytes : files().bytes;
        const int runs = 101;
        const std::string other = (files().dir / "floor.bin").string();
        CountingFs counting(true);
        counting.target = target;
        Editor editor(counting);
        editor.setDataFolder(files().data);
        if (!editor.open(target)) return;
        std::vector<double> bare, twoFiles, save, settle;
        int n = 0;
        bool failed = false;
        int saveFlushes = 0;
        int settleFlushes = 0;
        double window = 0;
        for (int k = 0; k < runs; ++k) {
            quiet();
            bare.push_back(microsPer(1, [&] {
                const int fd = ::open(target.c_str(), O_RDWR | O_CLOEXEC);
                benchmark::DoNotOptimize(::pwrite(fd, bytes.data(), bytes.size(), 0));
                ::fdatasync(fd);
                ::close(fd);
            }));
            // The floor of any Save that makes the old bytes last before it
            // writes: the same bytes written and flushed in two files.
            quiet();
            twoFiles.push_back(microsPer(1, [&] {
                for (const std::string* p : {&other, &target}) {
                    const int fd = ::open(p->c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
                    benchmark::DoNotOptimize(::pwrite(fd, bytes.data(), bytes.size(), 0));
                    ::fdatasync(fd);
                    ::close(fd);
                }
            }));
            // The bare writes put the first bytes back: loaded again, and
            // edited so that the Save writes a change.
            if (!editor.open(target)) failed = true;
            editor.form().userEdited(tag::Unit, std::to_string(100 + (n++ % 2)));
            quiet();
            int before = counting.flushes;
            const double windowBefore = counting.windowMicros;
            save.push_back(microsPer(1, [&] { failed = !editor.save(true) || failed; }));
            window += counting.windowMicros - windowBefore;
            saveFlushes += counting.flushes - before;
            before = counting.flushes;
            settle.push_back(microsPer(1, [&] { failed = !editor.settleBackups() || failed; }));
            settleFlushes += counting.flushes - before;
        }
        const auto median = [](std::vector<double> v) {
            std::sort(v.begin(), v.end());
            return v[v.size() / 2];
        };
        const double b = median(bare), t = median(twoFiles), s = median(save), st = median(settle);
        std::printf(
            "Save (%zu bytes, medians of %d): %.0f us, bare write + fdatasync: %.0f us, %.2f x (goal 3 x); "
            "%.1f flushes per Save; unguarded window %.1f us\n"
            "  the same bytes written and flushed in two files: %.0f us, %.2f x\n"
            "  then the backup made after it: %.0f us, %.1f flushes (Save and backup together %.2f x)%s\n",
            size, runs, s, b, s / b, static_cast<double>(saveFlushes) / runs, window / runs, t, t / b, st,
            static_cast<double>(settleFlushes) / runs, (s + st) / b, failed ? " (SOME SAVES FAILED)" : "");
    }
}

// The per-user data folder, as the window picks it on this system.
std::string dataFolderDefault() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg == '/') return xdg;
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != 0)
        return (fs::path(home) / ".local" / "share").string();
    return fs::temp_directory_path().string();
}

}  // namespace
}  // namespace murkova

int main(int argc, char** argv) {
    using namespace murkova;
    std::vector<char*> rest;
    for (int k = 0; k < argc; ++k) {
        if (std::strncmp(argv[k], "--dir=", 6) == 0) {
            benchFolder() = argv[k] + 6;
        } else {
            rest.push_back(argv[k]);
        }
    }
    if (benchFolder().empty()) {
        const char* env = std::getenv("MURKOVA_BENCH_DIR");
        benchFolder() = env != nullptr && *env != 0 ? env : dataFolderDefault();
    }
    std::error_code ec;
    fs::create_directories(benchFolder(), ec);
    struct statfs st {};
    constexpr long kTmpfs = 0x01021994;
    const bool tmpfs = ::statfs(benchFolder().c_str(), &st) == 0 && static_cast<long>(st.f_type) == kTmpfs;
    std::printf("Files in %s (file system type 0x%lx)\n", benchFolder().c_str(), static_cast<long>(st.f_type));
    if (tmpfs) {
        std::printf(
            "!!!!!!!! THIS FOLDER IS ON TMPFS: FLUSHES COST NOTHING HERE, THE SAVE FIGURES MEAN LITTLE. "
            "Give --dir=<folder on a disk> or MURKOVA_BENCH_DIR. !!!!!!!!\n");
    }
    int count = static_cast<int>(rest.size());
    benchmark::Initialize(&count, rest.data());
    if (benchmark::ReportUnrecognizedArguments(count, rest.data())) return 1;
    benchmark::RunSpecifiedBenchmarks();
    printGoals();
    benchmark::Shutdown();
    return 0;
}
