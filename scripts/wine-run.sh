#!/usr/bin/env bash
# Runs a Windows program under Wine, in a prefix of padout's own: one per
# build tree, wine-prefix/ beside its CMakeCache.txt (beside the program when
# it is in no build tree), made on first use and removed with the tree.
# PADOUT_WINEPREFIX names another. The prefix has no Z: (Wine's usual map of
# the whole root file system), so no run can ever reach a real disk through
# a drive letter; C: is the prefix's own directory. Tests that need drives
# map their own letters.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 PROGRAM.exe [ARGUMENT...]" >&2; exit 2; }
program_dir=$(cd "$(dirname "$1")" && pwd)
tree=$program_dir
while [ "$tree" != / ] && [ ! -e "$tree/CMakeCache.txt" ]; do tree=$(dirname "$tree"); done
[ "$tree" != / ] || tree=$program_dir
export WINEPREFIX=${PADOUT_WINEPREFIX:-$tree/wine-prefix}
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
"$(dirname "$0")/wine-prefix.sh" "$WINEPREFIX"
# A server kept for half a minute after its last program, so that a program
# started as the last one ends never meets a server that is just leaving
# (Wine then ends it at start with a reset connection). Where one is already
# running this start fails, and that one serves.
wineserver -p30 >/dev/null 2>&1 || true
exec wine "$@"
