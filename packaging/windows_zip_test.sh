#!/bin/sh
# Makes the Windows zip from a Windows build directory, checks that it holds
# exactly padout.exe, the quick start, the README and the licence, the two
# text files with Windows' line ends, unpacks it and runs the unpacked
# padout.exe --version under Wine.
#   packaging/windows_zip_test.sh BUILD_DIR VERSION
set -eu
build_dir=$1
version=$2
source_dir=$(cd "$(dirname "$0")/.." && pwd)
scripts=$source_dir/scripts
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
expected="$name/LICENSE.txt $name/README-Windows.txt $name/README.md $name/padout.exe "
[ "$listed" = "$expected" ] || fail "the zip holds '$listed', not '$expected'"

mkdir "$work/unpacked"
(cd "$work/unpacked" && cmake -E tar xf "$zip")
unpacked=$work/unpacked/$name
cmp -s "$unpacked/README.md" "$source_dir/README.md" || fail "README.md differs"

# Every line ended by CR LF, the last one too, and no other CR.
crlf_only() {
  lines=$(tr -cd '\n' < "$1" | wc -c)
  returns=$(tr -cd '\r' < "$1" | wc -c)
  ended=$(grep -c "$(printf '\r')\$" "$1")
  [ "$lines" -gt 0 ] && [ "$returns" -eq "$lines" ] && [ "$ended" -eq "$lines" ] &&
    [ -z "$(tail -c 1 "$1" | tr -d '\n')" ]
}
crlf_only "$unpacked/README-Windows.txt" || fail "README-Windows.txt has a line not ended by CR LF"
sed 's/$/\r/' "$source_dir/LICENSE" | cmp -s - "$unpacked/LICENSE.txt" ||
  fail "LICENSE.txt is not LICENSE"
grep -q "^padout $version for Windows" "$unpacked/README-Windows.txt" ||
  fail "README-Windows.txt does not name version $version"
shown=$("$scripts/wine-run.sh" "$unpacked/padout.exe" --version </dev/null | tr -d '\r')
[ "$shown" = "padout $version" ] || fail "the unpacked padout.exe --version shows '$shown'"
echo "zip: $name.zip, $(wc -c < "$zip") bytes"
