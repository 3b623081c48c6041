#!/bin/sh
# Builds the option reader's fuzz target with clang in BUILD_DIR and runs it
# for SECONDS, then prints how many inputs it executed.
#   scripts/run_fuzz.sh BUILD_DIR SECONDS
# SOURCE_DIR overrides the source tree (default: the one holding this script).
set -eu

if [ $# -ne 2 ]; then
  echo "usage: $0 BUILD_DIR SECONDS" >&2
  exit 2
fi
build_dir=$1
seconds=$2
source_dir=${SOURCE_DIR:-$(cd "$(dirname "$0")/.." && pwd)}

CC=clang CXX=clang++ cmake -S "$source_dir" -B "$build_dir" \
  -DPADOUT_FUZZ=ON -DPADOUT_SANITIZE=ON -DPADOUT_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build_dir" --target padout_options_fuzz -j "${PADOUT_JOBS:-$(nproc)}" >/dev/null
fuzzer=$(find "$build_dir" -type f -name padout_options_fuzz -perm -u+x | head -n 1)

corpus=$build_dir/options_corpus
mkdir -p "$corpus"
seed() { printf '%s' "$2" >"$corpus/seed_$1"; }
seed plain '/F /S /D:A /N:100'
seed help '/S /?'
seed radix '/N:&HFFFF& /N:&O17 /N:&-17'
seed decimal '/N: 1 2.5E+1D /N:1.000000000000000112%'
seed slashes '/F /S /F /S /F /S /F /S /F /D://'
seed joined '/F/S  /N:5/F	/D:A/'

dictionary=$build_dir/options.dict
cat >"$dictionary" <<'WORDS'
"/F"
"/S"
"/?"
"/D:"
"/N:"
"&H"
"&O"
"E+"
"D-"
"%"
"&"
"#"
"!"
" "
"\x09"
"\x0d"
"\x00"
WORDS

log=$build_dir/options_fuzz.log
"$fuzzer" "$corpus" -dict="$dictionary" -max_len=160 -max_total_time="$seconds" \
  -artifact_prefix="$build_dir/" -print_final_stats=1 >"$log" 2>&1 || {
  tail -n 40 "$log" >&2
  echo "fuzzing failed; log in $log" >&2
  exit 1
}
executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
echo "executions: $executions (in $seconds s; log in $log)"
