#!/usr/bin/env bash
# Checks that every include follows the layers, builds padout three times
# (without its tests, as a package build does; optimised; and with the
# address and undefined-behaviour sanitizers), runs every test in the last
# two, then the option reader's fuzzer for a bounded time; then the Windows
# build (cross, with MinGW-w64) and its tests under Wine.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
"$top/scripts/check_layers.sh" "$top"
jobs=${PADOUT_JOBS:-$(nproc)}

cmake -S "$top" -B "$top/build-release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$top/build-release" -j "$jobs"
cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$top/build" -j "$jobs"
cmake -S "$top" -B "$top/build-asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPADOUT_SANITIZE=ON >/dev/null
cmake --build "$top/build-asan" -j "$jobs"

ctest --test-dir "$top/build-asan" -j "$jobs" --output-on-failure --timeout 300
if [ -x "$top/cmdline/run_fuzz.sh" ]; then
  "$top/cmdline/run_fuzz.sh" "$top/build-fuzz" "${PADOUT_FUZZ_SECONDS:-60}"
fi
ctest --test-dir "$top/build" -j "$jobs" --output-on-failure --timeout 300

cd "$top"
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"
# Under load Wine now and then ends a program at start with no output (seen
# once in a dozen runs); a test that fails twice in a row still fails.
ctest --preset windows -j "$jobs" --repeat until-pass:2
