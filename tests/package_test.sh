#!/bin/sh
# Makes the Debian package from a build directory, unpacks it and runs the
# unpacked binary; with --lint, checks it with lintian instead (skipped, 77,
# where lintian is not installed), and a release build's hardening.
#   tests/package_test.sh BUILD_DIR VERSION
#   tests/package_test.sh --lint BUILD_DIR
set -eu
lint=false
if [ "$1" = --lint ]; then
  lint=true
  shift
  command -v lintian >/dev/null || { echo "skipped: no lintian (scripts/setup.sh test installs it)"; exit 77; }
fi
build_dir=$1
version=${2:-}
work=$(mktemp -d "${TMPDIR:-/tmp}/padout-package.XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() {
  echo "package: $*" >&2
  exit 1
}

cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 || {
  cat "$work/cpack.log" >&2
  fail "cpack failed"
}
package=$(find "$work/out" -maxdepth 1 -name 'padout_*.deb' | head -n 1)
[ -n "$package" ] || fail "no padout_*.deb in $work/out"

if $lint; then
  # Every error and warning fails; notes are only shown.
  status=0
  lintian --fail-on error,warning --display-info "$package" >"$work/lintian.log" 2>&1 || status=$?
  grep -v '^running with root' "$work/lintian.log" || true
  [ "$status" -eq 0 ] || fail "lintian finds errors or warnings"
  # A release build, the package's own, is hardened as Debian's builds are.
  if grep -q '^CMAKE_BUILD_TYPE:[A-Z]*=Release$' "$build_dir/CMakeCache.txt" &&
     grep -q 'hardening-' "$work/lintian.log"; then
    fail "the release build lacks hardening"
  fi
  echo "package: lintian finds no error or warning"
  exit 0
fi

dpkg-deb -x "$package" "$work/root"
for file in usr/bin/padout usr/share/man/man1/padout.1.gz usr/share/doc/padout/README.md \
            usr/share/doc/padout/copyright usr/share/doc/padout/changelog.gz; do
  [ -f "$work/root/$file" ] || fail "no /$file in the package"
done
gzip -t "$work/root/usr/share/man/man1/padout.1.gz" || fail "the manual page is not gzip"
gzip -dc "$work/root/usr/share/man/man1/padout.1.gz" | grep -q '^\.TH PADOUT 1' ||
  fail "the manual page is not padout(1)"

gzip -dc "$work/root/usr/share/doc/padout/changelog.gz" | head -n 1 | grep -q "^padout ($version) " ||
  fail "the changelog's last entry is not version $version"

# The licence the package states is the source tree's, word for word.
licence=$(cd "$(dirname "$0")/.." && pwd)/LICENSE
awk '/^License: Expat$/ { body = ""; next } { body = body $0 "\n" } END { printf "%s", body }' \
  "$work/root/usr/share/doc/padout/copyright" | sed 's/^ //; s/^\.$//' >"$work/stated"
sed -n '/^Permission/,$p' "$licence" | cmp -s - "$work/stated" ||
  fail "the copyright file's licence is not the text of LICENSE"

shown=$("$work/root/usr/bin/padout" --version)
[ "$shown" = "padout $version" ] || fail "--version shows '$shown'"

[ "$(dpkg-deb -f "$package" Version)" = "$version" ] || fail "package version"
depends=$(dpkg-deb -f "$package" Depends)
case "$depends" in
  *libc6*) ;;
  *) fail "Depends '$depends' names no C library" ;;
esac
case "$depends" in
  *libtinfo*) ;;
  *) fail "Depends '$depends' names no terminfo library" ;;
esac
echo "package: $(basename "$package"), Depends: $depends"
