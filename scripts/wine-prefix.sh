#!/usr/bin/env bash
# Makes the Wine prefix named by $1 once, without Z:. Safe to run from many
# processes at a time.
set -euo pipefail
prefix=$1
mkdir -p "$prefix"
exec 9>"$prefix/.padout-lock"
flock 9
if [ ! -e "$prefix/.padout-ready" ]; then
  WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" wineboot --init >/dev/null 2>&1 || true
  WINEPREFIX=$prefix wineserver --wait
  rm -f "$prefix/dosdevices/z:"
  [ -d "$prefix/drive_c/windows" ] || { echo "wine-prefix: Wine could not make $prefix" >&2; exit 1; }
  touch "$prefix/.padout-ready"
fi
# Wine puts Z: back when it updates a prefix.
rm -f "$prefix/dosdevices/z:"
