#!/bin/sh
# Makes the Debian package from a build directory, unpacks it and runs the
# unpacked binary.
#   tests/package_test.sh BUILD_DIR VERSION
set -eu
build_dir=$1
version=$2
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

dpkg-deb -x "$package" "$work/root"
for file in usr/bin/padout usr/share/man/man1/padout.1.gz usr/share/doc/padout/README.md \
            usr/share/doc/padout/copyright; do
  [ -f "$work/root/$file" ] || fail "no /$file in the package"
done
gzip -t "$work/root/usr/share/man/man1/padout.1.gz" || fail "the manual page is not gzip"
gzip -dc "$work/root/usr/share/man/man1/padout.1.gz" | grep -q '^\.TH PADOUT 1' ||
  fail "the manual page is not padout(1)"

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
