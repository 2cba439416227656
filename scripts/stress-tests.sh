#!/usr/bin/env bash
# Runs the tests that drive a real window or a real process (CTest names with
# real_window, e2e, instance, arguments, boxes_look, early_exit, and the
# game-race tests, where a second process saves over the file) again and
# again under the load of a busy CI machine: a busy loop on every core, and
# another X server starting and stopping every two seconds. Prints how many
# runs of each test passed and ends with an error unless every run of every
# test passed.
#
#   scripts/stress-tests.sh [-n RUNS] [-j PARALLEL] [--asan] [BUILD_FOLDER...]
#
# RUNS defaults to 10, PARALLEL (CTest's -j) to 3, the folder to build/; with
# --asan the sanitizer build (build-asan/) is run too, with the sanitizer
# options of scripts/test.sh. The folders must be built already. The output of
# every failed round, with the failed tests' screenshots and logs, is kept
# under FOLDER/stress/.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=10
parallel=3
folders=()
while [ $# -gt 0 ]; do
  case "$1" in
    -n) runs=$2; shift ;;
    -j) parallel=$2; shift ;;
    --asan) asan=1 ;;
    -h|--help) sed -n '2,16p' "$0"; exit 0 ;;
    -*) echo "unknown option: $1" >&2; exit 2 ;;
    *) folders+=("$1") ;;
  esac
  shift
done
[ ${#folders[@]} -gt 0 ] || folders=(build)
[ -z "${asan:-}" ] || folders+=(build-asan)
pattern='real_window|e2e|instance|arguments|boxes_look|early_exit|GameRace'

for folder in "${folders[@]}"; do
  if [ ! -f "$folder/CTestTestfile.cmake" ]; then
    echo "stress-tests: $folder is not a configured build folder" >&2
    exit 2
  fi
done
for tool in Xvfb ctest; do
  command -v "$tool" >/dev/null 2>&1 || { echo "stress-tests: $tool is missing" >&2; exit 2; }
done

# -- the load
# Each load process leads a process group of its own, so that stopping it
# stops the X server it has started too.
load_pids=()
stop_load() {
  for pid in "${load_pids[@]}"; do
    kill -- "-$pid" 2>/dev/null || true
  done
  for pid in "${load_pids[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  load_pids=()
}
trap stop_load EXIT
trap 'exit 130' INT TERM

start_load() {
  local cores
  cores=$(nproc 2>/dev/null || echo 2)
  for _ in $(seq "$cores"); do
    setsid bash -c 'while :; do :; done' &
    load_pids+=($!)
  done
  # Another X server that comes and goes, taking whichever display number is
  # free, as other jobs' servers do on CI.
  setsid bash -c '
    while :; do
      Xvfb -displayfd 1 -screen 0 640x480x24 -nolisten tcp >/dev/null 2>&1 &
      x=$!
      sleep 1
      kill $x 2>/dev/null
      wait $x 2>/dev/null
      sleep 1
    done' &
  load_pids+=($!)
}

# -- the runs
declare -A passed total
names=()
all_passed=1

run_folder() {
  local folder=$1 logs round log name result
  logs=$folder/stress
  rm -rf "$logs"
  mkdir -p "$logs"
  for round in $(seq "$runs"); do
    log=$logs/round-$round.log
    # ctest's own result is read per test below.
    (cd "$folder" && QT_QPA_PLATFORM=offscreen ctest -R "$pattern" -j "$parallel" --output-on-failure) >"$log" 2>&1 ||
      true
    local failed_here=()
    while read -r name result; do
      key="$folder $name"
      if [ -z "${total[$key]:-}" ]; then
        names+=("$key")
        total[$key]=0
        passed[$key]=0
      fi
      total[$key]=$((total[$key] + 1))
      if [ "$result" = Passed ]; then
        passed[$key]=$((passed[$key] + 1))
      else
        failed_here+=("$name")
      fi
    done < <(sed -nE 's/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: ([^ ]+) \.+ *(\*\*\*)?([A-Za-z]+).*/\1 \3/p' "$log")
    if [ ${#failed_here[@]} -gt 0 ]; then
      all_passed=0
      # What the failed tests left: screenshots and program logs.
      mkdir -p "$logs/round-$round"
      cp -r "$folder/tests/e2e/work" "$folder/tests/e2e/arguments" "$logs/round-$round/" 2>/dev/null || true
      cp "$folder"/tests/app/app_real_window*.png "$logs/round-$round/" 2>/dev/null || true
      echo "$folder round $round/$runs: failed ${failed_here[*]} (log: $log)"
    else
      rm -f "$log"
      echo "$folder round $round/$runs: all passed"
    fi
  done
}

started=$(date +%s)
start_load
echo "load: $(nproc 2>/dev/null || echo 2) busy loops and an X server starting and stopping every 2 s"
for folder in "${folders[@]}"; do
  if [ "$(basename "$folder")" = build-asan ]; then
    # As scripts/test.sh runs the sanitizer build.
    ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1" \
      UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
      LSAN_OPTIONS="suppressions=$PWD/cmake/lsan.supp:print_suppressions=0" \
      run_folder "$folder"
  else
    run_folder "$folder"
  fi
done
stop_load

echo
echo "runs passed, under load ($(( $(date +%s) - started )) s):"
for key in "${names[@]}"; do
  printf '  %-40s %d of %d\n' "$key" "${passed[$key]}" "${total[$key]}"
  [ "${passed[$key]}" -eq "$runs" ] || all_passed=0
done
if [ ${#names[@]} -eq 0 ]; then
  echo "  no test matched $pattern"
  exit 1
fi
[ "$all_passed" -eq 1 ]
