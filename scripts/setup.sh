#!/usr/bin/env bash
# Installs what building and testing padout needs, from Debian's packages.
set -euo pipefail
packages=(build-essential dpkg-dev cmake ninja-build pkg-config libncurses-dev libgtest-dev libgmock-dev
          libbenchmark-dev libvterm-dev libfuse3-dev fuse3 clang libclang-rt-14-dev e2fsprogs
          # The FUSE drivers of USB sticks and Windows disks, and exFAT's format tool.
          exfat-fuse exfatprogs ntfs-3g
          # The Windows build: the cross compiler, GoogleTest's sources, Wine to test it.
          g++-mingw-w64-x86-64-posix googletest wine wine64)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi
