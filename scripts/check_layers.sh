#!/usr/bin/env bash
# Fails when an #include runs against the layers:
#   app -> driver -> parts -> common -> platform interfaces
# with the parts in the order cmdline -> errors, interrupts -> console, and
# fillfile on its own; the hosts and the in-memory machine see only the platform's
# interfaces, what they share (platform/shared/) and their own directory. Test
# files (*_test.cc, *_fuzz.cc, tests/, bench/) may reach any layer but app/;
# the platform's own tests stay below the program too.
#   scripts/check_layers.sh [SOURCE_DIR]
set -euo pipefail
top=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$top"

# The layer a file or an included path belongs to.
layer_of() {
  case $1 in
    platform/*_test.cc) echo tests:platform ;;
    *_test.cc | *_fuzz.cc | *_bench.cc | tests/* | bench/*) echo tests ;;
    app/*) echo app ;;
    driver/*) echo driver ;;
    cmdline/* | errors/* | interrupts/* | console/* | fillfile/*) echo "part:${1%%/*}" ;;
    common/*) echo common ;;
    platform/*/*) echo "platform:$(cut -d/ -f2 <<<"$1")" ;;
    platform/*) echo platform ;;
    *) echo other ;;
  esac
}

# Whether a file of layer $1 may include a header of layer $2.
allowed() {
  local from=$1 to=$2
  case $from in
    tests) [[ $to != app ]] ;;
    tests:platform) [[ $to == platform || $to == platform:* || $to == tests ]] ;;
    app) [[ $to != tests ]] ;;
    driver) [[ $to == driver || $to == part:* || $to == common || $to == platform ]] ;;
    part:*)
      case "$from>$to" in
        "$from>$from" | *">common" | *">platform") return 0 ;;
        "part:cmdline>part:errors" | "part:cmdline>part:interrupts" | "part:cmdline>part:console") return 0 ;;
        "part:errors>part:console" | "part:interrupts>part:console") return 0 ;;
        *) return 1 ;;
      esac
      ;;
    common) [[ $to == common || $to == platform ]] ;;
    platform) [[ $to == platform ]] ;;
    platform:shared) [[ $to == platform || $to == platform:shared ]] ;;
    platform:*) [[ $to == platform || $to == platform:shared || $to == "$from" ]] ;;
    *) return 0 ;;
  esac
}

status=0
while IFS= read -r file; do
  from=$(layer_of "$file")
  while IFS= read -r line; do
    number=${line%%:*}
    included=$(sed -E 's/^[0-9]+:[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)".*/\1/' <<<"$line")
    to=$(layer_of "$included")
    [[ $to == other ]] && continue
    if ! allowed "$from" "$to"; then
      echo "$file:$number: $from includes $included ($to)" >&2
      status=1
    fi
  done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" || true)
done < <(git ls-files -- '*.h' '*.cc' 2>/dev/null || find . -name '*.h' -o -name '*.cc' | sed 's#^\./##')

if [[ $status -ne 0 ]]; then
  echo "check_layers: includes run against the layers" >&2
else
  echo "check_layers: every include follows the layers"
fi
exit $status
