#!/usr/bin/env bash
# Builds padout and fills a 1 MiB sized drive in a scratch directory: never a
# real disk.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh" demo
# The release build of the test script, so the test build keeps its type.
cmake -S "$top" -B "$top/build-release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$top/build-release" --target padout
demo=$(mktemp -d /tmp/padout-demo.XXXXXX)
cd "$demo"
status=0
PADOUT_DRIVES="C=$demo:1M" "$top/build-release/padout" "$@" || status=$?
echo "exit status $status; fill file: $(stat -c %s "$demo/FILL\$\$\$\$.UP") bytes in $demo"
