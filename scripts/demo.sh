#!/usr/bin/env bash
# Builds padout and fills a 1 MiB sized drive in a scratch directory: never a
# real disk.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$top/build" --target padout
demo=$(mktemp -d /tmp/padout-demo.XXXXXX)
cd "$demo"
status=0
PADOUT_DRIVES="C=$demo:1M" "$top/build/padout" "$@" || status=$?
echo "exit status $status; fill file: $(stat -c %s "$demo/FILL\$\$\$\$.UP") bytes in $demo"
