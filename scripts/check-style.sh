#!/usr/bin/env bash
# Style checks: clang-format over our C++ files and clang-tidy over src/, both
# with the rules in .clang-format and .clang-tidy at the top of the tree.
#
#   scripts/check-style.sh [--report] [BUILD_FOLDER]
#
# BUILD_FOLDER (default: build) must be configured already: clang-tidy reads
# its compile_commands.json. With --report the findings are printed but the
# script ends with 0.
set -euo pipefail
cd "$(dirname "$0")/.."

report=0
build=build
for arg in "$@"; do
  case "$arg" in
    --report) report=1 ;;
    *) build=$arg ;;
  esac
done

pick() {  # the versioned binary where there is one: the rules are written for 14
  if command -v "$1-14" >/dev/null 2>&1; then echo "$1-14"; else echo "$1"; fi
}
format=$(pick clang-format)
tidy=$(pick clang-tidy)
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 2 ] || jobs=2

if [ ! -f "$build/compile_commands.json" ]; then
  echo "check-style: $build/compile_commands.json is missing; configure $build first" >&2
  exit 2
fi

failed=0

mapfile -t cpp < <(find src tests bench fuzz -type f \( -name '*.cpp' -o -name '*.h' \) 2>/dev/null | sort)
log=$(mktemp)
trap 'rm -f "$log"' EXIT

echo "clang-format: ${#cpp[@]} files"
if ! "$format" --dry-run -Werror "${cpp[@]}" >"$log" 2>&1; then
  # One line per file with the number of places that differ.
  grep -o -E '^[^:]+:[0-9]+:[0-9]+: error' "$log" | cut -d: -f1 | uniq -c || cat "$log"
  echo "clang-format: these files differ from .clang-format (see: $format FILE | diff FILE -)"
  failed=1
fi

# Only the sources the build compiles have compile commands (src/app is left
# out of a build without the window).
mapfile -t sources < <(find src -type f -name '*.cpp' | sort | while read -r f; do
  grep -q "\"file\": \"$PWD/$f\"" "$build/compile_commands.json" && echo "$f"
done)
echo "clang-tidy: ${#sources[@]} files"
if ! printf '%s\0' "${sources[@]}" |
    xargs -0 -r -P "$jobs" -n 1 "$tidy" -p "$build" --quiet --warnings-as-errors='*' >"$log" 2>&1; then
  failed=1
fi
# Keep the findings, drop clang-tidy's counts of what it filtered out.
grep -v -E '^[0-9]+ warnings?( and [0-9]+ errors?)? generated\.$|^Suppressed [0-9]+ warnings|^Use -header-filter|^Error while processing' "$log" || true

if [ "$failed" -ne 0 ]; then
  if [ "$report" -eq 1 ]; then
    echo "check-style: findings above (report mode, not failing)"
    exit 0
  fi
  echo "check-style: FAILED"
  exit 1
fi
echo "check-style: clean"
