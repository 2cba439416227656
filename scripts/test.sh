#!/usr/bin/env bash
# The one test command: installs what is missing, then
#   1. builds everything and runs every test (build/),
#   2. builds again with AddressSanitizer and UndefinedBehaviorSanitizer and
#      runs the core and window tests there, failing on any report (build-asan/),
#   3. fuzzes the file harness for a minute (build-fuzz/),
#   4. checks the formatting and clang-tidy,
#   5. cross-builds the Windows zip with MinGW-w64 (build-windows/) and runs
#      the core's and the window's tests and the real window under Wine; where
#      there is no Qt for MinGW and none can be built in the time, it says so
#      and is skipped.
set -euo pipefail
cd "$(dirname "$0")/.."

started=$(date +%s)
stage=setup
trap 'echo; echo "FAILED in stage: $stage (after $(( $(date +%s) - started )) s)"' ERR

banner() {
  stage=$1
  echo
  echo "==== $1 ($(( $(date +%s) - started )) s) ===="
}

bash scripts/deps.sh
jobs=$(nproc 2>/dev/null || echo 2)

banner "build and test"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
(cd build && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$jobs")

banner "sanitizers"
# Any report ends the process with an error; leaks count. The suppressions
# name third-party libraries only. (strict_string_checks stays off: xkbcommon
# calls strndup on counted strings without a terminator, which is legal.)
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$PWD/cmake/lsan.supp:print_suppressions=0"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DMURKOVA_SANITIZE=ON -DMURKOVA_BUILD_BENCH=OFF
cmake --build build-asan -j "$jobs"
(cd build-asan && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$jobs")
unset ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS

banner "fuzz"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMURKOVA_FUZZ=ON \
  -DMURKOVA_BUILD_APP=OFF -DMURKOVA_BUILD_TESTS=OFF -DMURKOVA_BUILD_BENCH=OFF
cmake --build build-fuzz -j "$jobs"
# New inputs go to a scratch folder; the committed seeds are only read.
rm -rf build-fuzz/ci-corpus build-fuzz/ci-crashes
mkdir -p build-fuzz/ci-corpus build-fuzz/ci-crashes
status=0
timeout 300 build-fuzz/fuzz/fuzz_save -max_total_time=60 -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
  -artifact_prefix=build-fuzz/ci-crashes/ build-fuzz/ci-corpus fuzz/corpus >build-fuzz/ci-fuzz.log 2>&1 || status=$?
grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' build-fuzz/ci-fuzz.log || true
if [ "$status" -ne 0 ] || [ -n "$(ls -A build-fuzz/ci-crashes)" ]; then
  tail -n 60 build-fuzz/ci-fuzz.log
  echo "fuzz: failed (status $status); inputs in build-fuzz/ci-crashes/ (replay: build/fuzz/fuzz_save_replay FILE; keep each in tests/data/fuzz/)"
  false
fi

banner "style"
bash scripts/check-style.sh build

banner "windows"
# CI allows 90 minutes for everything; building Qt for MinGW (only where no
# prefix is at hand) is tried only when it fits in what is left.
windows=passed
status=0
MURKOVA_MINUTES_LEFT=$(( 85 - ($(date +%s) - started) / 60 )) bash scripts/build-windows.sh build-windows || status=$?
if [ "$status" -eq 77 ]; then
  windows=SKIPPED
elif [ "$status" -ne 0 ]; then
  false
else
  # A Wine prefix of the build's own; the core's tests need no display.
  export WINEPREFIX=$PWD/build-windows/wine
  # Two test programs that start Wine at once on a new prefix can race in
  # making its server folder ("chdir to .../server-...: No such file or
  # directory"): the prefix is made once, before the tests.
  WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" timeout 300 wineboot -i >/dev/null 2>&1 || true
  timeout 120 wineserver -w || true
  (cd build-windows && ctest --output-on-failure -j "$jobs")
  exe=$(ls build-windows/murkova-*-windows-x86_64/murkova.exe)
  # Wine starts and draws several times slower than the native program: the
  # real-window test's time limits grow by one factor.
  MURKOVA_TEST_TIME_FACTOR=3 python3 tests/e2e/run_window_test.py --app "$exe" --work build-windows/e2e-work \
    --wine "$WINEPREFIX"
  wineserver -k || true
  unset WINEPREFIX
fi

trap - ERR
echo
if [ "$windows" = SKIPPED ]; then
  echo "CHECKS PASSED: build, sanitizers, fuzz, style; the Windows stage was SKIPPED (see above), in $(( $(date +%s) - started )) s"
else
  echo "ALL CHECKS PASSED: build, sanitizers, fuzz, style, Windows under Wine in $(( $(date +%s) - started )) s"
fi
