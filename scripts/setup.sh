#!/usr/bin/env bash
# Installs, from Debian's packages, what one use of the tree needs; nothing
# that is there already.
#   scripts/setup.sh PURPOSE...
#     demo     build the binary, its manual page and its package
#     test     the Linux tests, the sanitizer build, the fuzzer, the lint
#     windows  cross-build padout.exe and run its tests under Wine
# Every purpose includes the build tools. --list prints the packages instead.
set -euo pipefail

usage() {
  echo "usage: $0 [--list] demo|test|windows..." >&2
  exit 2
}

# build-essential brings dpkg-dev, which the package build uses.
build=(build-essential cmake ninja-build pkg-config libncurses-dev)
test=(libgtest-dev libgmock-dev libbenchmark-dev libvterm-dev libfuse3-dev fuse3
      clang libclang-rt-14-dev e2fsprogs lintian clang-format clang-tidy
      # The FUSE drivers of USB sticks and Windows disks, and exFAT's format tool.
      exfat-fuse exfatprogs ntfs-3g)
# The cross compiler, GoogleTest's sources to build for Windows, Wine.
windows=(g++-mingw-w64-x86-64-posix googletest wine wine64)

list=false
if [ "${1:-}" = --list ]; then
  list=true
  shift
fi
[ $# -gt 0 ] || usage
packages=("${build[@]}")
# Wine is taken with what it recommends: a fresh machine may need it to start.
recommends=--no-install-recommends
for purpose in "$@"; do
  case $purpose in
    demo) ;;
    test) packages+=("${test[@]}") ;;
    windows) packages+=("${windows[@]}"); recommends= ;;
    *) usage ;;
  esac
done
if $list; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "setup: installing ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq $recommends "${missing[@]}"
fi
