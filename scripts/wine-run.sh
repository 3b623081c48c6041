#!/usr/bin/env bash
# Runs a Windows program under Wine, in a prefix of padout's own in a
# temporary directory: one per directory of programs, made on first use.
# The prefix has no Z: (Wine's usual map of the whole root file system), so
# no run can ever reach a real disk through a drive letter; C: is the
# prefix's own directory. Tests that need drives map their own letters.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 PROGRAM.exe [ARGUMENT...]" >&2; exit 2; }
program_dir=$(cd "$(dirname "$1")" && pwd)
key=$(printf '%s' "$program_dir" | md5sum | cut -c1-16)
export WINEPREFIX=${PADOUT_WINEPREFIX:-${TMPDIR:-/tmp}/padout-wine-$key}
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
"$(dirname "$0")/wine-prefix.sh" "$WINEPREFIX"
exec wine "$@"
