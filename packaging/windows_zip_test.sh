#!/bin/sh
# Makes the Windows zip from a Windows build directory, checks that it holds
# exactly padout.exe, the README and the copyright file, unpacks it and runs
# the unpacked padout.exe --version under Wine.
#   packaging/windows_zip_test.sh BUILD_DIR VERSION
set -eu
build_dir=$1
version=$2
scripts=$(cd "$(dirname "$0")/../scripts" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/padout-zip.XXXXXX")
# The unpacked program runs in a Wine prefix that goes with the rest.
export PADOUT_WINEPREFIX=$work/prefix
trap 'WINEPREFIX=$PADOUT_WINEPREFIX wineserver -k >/dev/null 2>&1; rm -rf "$work"' EXIT

fail() {
  echo "zip: $*" >&2
  exit 1
}

cpack --config "$build_dir/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 || {
  cat "$work/cpack.log" >&2
  fail "cpack failed"
}
name=padout-$version-win64
zip=$work/out/$name.zip
[ -f "$zip" ] || fail "no $name.zip in $work/out"

listed=$(cd "$work" && cmake -E tar tf "$zip" | grep -v '/$' | sort | tr '\n' ' ')
expected="$name/README.md $name/copyright $name/padout.exe "
[ "$listed" = "$expected" ] || fail "the zip holds '$listed', not '$expected'"

mkdir "$work/unpacked"
(cd "$work/unpacked" && cmake -E tar xf "$zip")
cmp -s "$work/unpacked/$name/README.md" "$(dirname "$0")/../README.md" || fail "README.md differs"
shown=$("$scripts/wine-run.sh" "$work/unpacked/$name/padout.exe" --version </dev/null | tr -d '\r')
[ "$shown" = "padout $version" ] || fail "the unpacked padout.exe --version shows '$shown'"
echo "zip: $name.zip, $(wc -c < "$zip") bytes"
