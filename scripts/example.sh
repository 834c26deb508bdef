#!/usr/bin/env bash
# The main job: builds the optimised native configuration (build/release),
# writes a sample log file of synthetic bus traffic with `orvek demo` in a
# temporary folder, then shows what is in it (`orvek info`), checks it
# (`orvek verify`) and prints its first objects (`orvek dump`). Run as root,
# it first installs what is missing (scripts/setup.sh).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

if [ "$(id -u)" -eq 0 ]; then
    bash scripts/setup.sh
fi

# Only the library and the tool: the test programs belong to scripts/test.sh.
cmake -S "$root" -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVEK_BUILD_TESTS=OFF
cmake --build build/release --target orvek_tool ${ORVEK_JOBS:+-j "$ORVEK_JOBS"}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
orvek=build/release/bin/orvek
log=$work/demo.log

"$orvek" demo "$log" --duration 60
echo
"$orvek" info "$log"
echo
"$orvek" verify "$log"
echo
"$orvek" dump "$log" --count 12
