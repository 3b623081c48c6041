#!/usr/bin/env bash
# Installs what the tests need, then builds five trees and tests them, one
# line a stage with its time; a stage's output goes to its log. When a stage
# fails, what failed is shown: each failing test with its own output, each
# failing build step with its errors, or else the end of the log:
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
    echo "FAILED after $((SECONDS - started)) s (the whole output: $log)"
    show_failures "$log"
    exit 1
  fi
}
# show_failures LOG: the failing tests that ctest names, each with its own
# output as --output-on-failure printed it (the lines after its result, up
# to the next test's); or the failing build steps with what the compiler
# said; or, for anything else, the end of the log.
show_failures() {
  local log=$1
  if grep -q '^The following tests FAILED:' "$log"; then
    local failed
    failed=$(sed -n '/^The following tests FAILED:/,/^Errors while running/p' "$log" |
      grep -E '^[[:space:]]+[0-9]+ - ')
    echo "The following tests FAILED:"
    echo "$failed"
    sed -E 's/^[[:space:]]+([0-9]+) - .*/\1/' <<< "$failed" | while read -r number; do
      echo "---- $(sed -nE "s/^[[:space:]]+$number - (.*)/\1/p" <<< "$failed")"
      awk -v number="$number" '
        /^ *([0-9]+\/[0-9]+ )?Test +#[0-9]+: / {
          inside = ($0 ~ ("Test +#" number ": ")) && $0 !~ / Passed +[0-9.]+ sec$/
          if (inside) next
        }
        /^ *Start +[0-9]+: / || /^[0-9]+% tests passed/ { inside = 0 }
        inside' "$log"
    done
  elif grep -q '^FAILED: ' "$log"; then
    awk '/^FAILED: / { inside = 1 } /^\[[0-9]+\/[0-9]+\] / { inside = 0 } inside' "$log" | head -n 200
  else
    tail -n 40 "$log"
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
windows_tests() { cd "$top" && ctest --preset windows -j "$jobs"; }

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
