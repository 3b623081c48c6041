#!/usr/bin/env bash
# Installs what the tests need, then builds five trees and tests them, one
# line a stage with its time; a stage's output goes to its log, whose end is
# shown when it fails:
#   build-release  as the package is built, without tests: lintian on it
#   build          optimised, with the tests and benchmarks: every test
#   build-asan     address and undefined-behaviour sanitizers: every test
#   build-fuzz     clang: the option reader's fuzzer, PADOUT_FUZZ_SECONDS (60)
#   build-windows  cross, with MinGW-w64: its tests under Wine
# PADOUT_JOBS (default: every core) bounds the parallel jobs.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=${PADOUT_JOBS:-$(nproc)}
logs=$top/build-logs
mkdir -p "$logs"
stages=9
stage_number=0

# stage NAME COMMAND...: runs COMMAND with its output in a log.
stage() {
  local name=$1 started=$SECONDS
  shift
  stage_number=$((stage_number + 1))
  local log="$logs/$stage_number-${name%% (*}.log"
  log=${log// /-}
  printf '== [%d/%d] %s ... ' "$stage_number" "$stages" "$name"
  if "$@" >"$log" 2>&1; then
    echo "$((SECONDS - started)) s"
    # A test stage's own count, so the run says what it ran.
    grep -E '^[0-9]+% tests passed' "$log" || true
  else
    echo "FAILED after $((SECONDS - started)) s; the end of $log:"
    tail -n 100 "$log"
    exit 1
  fi
}
configure_and_build() {  # configure_and_build DIR CMAKE_ARGUMENT...
  local dir=$1
  shift
  cmake -S "$top" -B "$dir" -G Ninja "$@" && cmake --build "$dir" -j "$jobs"
}
# The package as it ships, checked with lintian.
package_build() {
  configure_and_build "$top/build-release" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF &&
    "$top/tests/package_test.sh" --lint "$top/build-release"
}
run_tests() { ctest --test-dir "$1" -j "$jobs" --output-on-failure --timeout 300; }
windows_build() {
  cd "$top" && cmake --preset windows && cmake --build --preset windows -j "$jobs"
}
# Under load Wine now and then ends a program at start with no output (seen
# once in a dozen runs); a test that fails twice in a row still fails.
windows_tests() { cd "$top" && ctest --preset windows -j "$jobs" --repeat until-pass:2; }

stage "set-up (missing packages)" "$top/scripts/setup.sh" test windows
stage "package build (Release, no tests; lintian)" package_build
stage "test build (RelWithDebInfo, benchmarks)" \
  configure_and_build "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPADOUT_BENCH=ON
stage "sanitizer build (ASan+UBSan)" \
  configure_and_build "$top/build-asan" -DCMAKE_BUILD_TYPE=Debug -DPADOUT_SANITIZE=ON
stage "sanitizer tests" run_tests "$top/build-asan"
stage "fuzzer (clang, ${PADOUT_FUZZ_SECONDS:-60} s)" \
  env PADOUT_JOBS="$jobs" "$top/scripts/run_fuzz.sh" "$top/build-fuzz" "${PADOUT_FUZZ_SECONDS:-60}"
stage "tests" run_tests "$top/build"
stage "Windows build (MinGW-w64)" windows_build
stage "Windows tests (Wine)" windows_tests
echo "== every stage passed; logs in $logs"
