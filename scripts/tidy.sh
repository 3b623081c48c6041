#!/usr/bin/env bash
# Checks every C++ source of a build by .clang-tidy, the files in parallel,
# and fails on any finding.
#   scripts/tidy.sh BUILD_DIR [JOBS]   (JOBS: PADOUT_JOBS, else every core)
# Exits 77 (skipped) without clang-tidy or without the build's compile
# database.
set -euo pipefail
build=${1:?usage: scripts/tidy.sh BUILD_DIR [JOBS]}
jobs=${2:-${PADOUT_JOBS:-$(nproc)}}
top=$(cd "$(dirname "$0")/.." && pwd)
tidy=$(command -v clang-tidy || command -v clang-tidy-14 || true)
if [ -z "$tidy" ]; then
  echo "skipped: no clang-tidy (scripts/setup.sh test installs it)"
  exit 77
fi
if [ ! -f "$build/compile_commands.json" ]; then
  echo "skipped: no compile database in $build"
  exit 77
fi
# The tree's own sources that the build compiles, each once.
mapfile -t files < <(sed -n 's/^ *"file": "\(.*\)",\{0,1\}$/\1/p' "$build/compile_commands.json" |
  grep "^$top/" | grep -v "^$top/build" | sort -u)
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# The build's flags are GCC's: the ones clang does not know are not findings.
if ! printf '%s\0' "${files[@]}" |
  xargs -0 -P "$jobs" -n 4 "$tidy" -p "$build" --quiet \
    --extra-arg=-Wno-unknown-warning-option >"$log" 2>&1; then
  grep -E '(warning|error):' "$log" | sort -u
  echo "tidy: findings in the files above (.clang-tidy says why each check is on or off)"
  exit 1
fi
echo "tidy: ${#files[@]} files follow .clang-tidy"
