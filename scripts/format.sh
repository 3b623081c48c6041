#!/usr/bin/env bash
# Formats every C++ file of the tree by .clang-format, or with --check lists
# the files it would change and fails.
#   scripts/format.sh [--check] [SOURCE_DIR]
# --check exits 77 (skipped) without clang-format, or while .clang-format's
# first line says the style is not yet applied.
set -euo pipefail
check=false
if [ "${1:-}" = --check ]; then
  check=true
  shift
fi
top=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$top"
if ! command -v clang-format >/dev/null; then
  echo "skipped: no clang-format (scripts/setup.sh test installs it)"
  exit 77
fi
if $check && head -n 1 .clang-format | grep -q '^# Not yet applied'; then
  echo "skipped: the tree is not yet formatted (.clang-format's first line)"
  exit 77
fi
files=()
while IFS= read -r file; do files+=("$file"); done < <(
  git ls-files -- '*.h' '*.cc' 2>/dev/null || find . -name '*.h' -o -name '*.cc' | sed 's#^\./##')
if ! $check; then
  clang-format -i --style=file "${files[@]}"
  exit 0
fi
unformatted=()
for file in "${files[@]}"; do
  clang-format --style=file --dry-run --Werror "$file" >/dev/null 2>&1 || unformatted+=("$file")
done
if [ ${#unformatted[@]} -ne 0 ]; then
  printf '%s\n' "${unformatted[@]}" >&2
  echo "format: ${#unformatted[@]} files differ from .clang-format; scripts/format.sh formats them" >&2
  exit 1
fi
echo "format: every file follows .clang-format"
