#!/usr/bin/env bash
# Builds padout twice (optimised, and with the address and undefined-behaviour
# sanitizers) and runs every test in both, then the option reader's fuzzer
# for a bounded time.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
jobs=$(nproc)

cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$top/build" -j "$jobs"
cmake -S "$top" -B "$top/build-asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPADOUT_SANITIZE=ON >/dev/null
cmake --build "$top/build-asan" -j "$jobs"

ctest --test-dir "$top/build-asan" -j "$jobs" --output-on-failure --timeout 300
if [ -x "$top/cmdline/run_fuzz.sh" ]; then
  "$top/cmdline/run_fuzz.sh" "$top/build-fuzz" "${PADOUT_FUZZ_SECONDS:-60}"
fi
ctest --test-dir "$top/build" -j "$jobs" --output-on-failure --timeout 300
