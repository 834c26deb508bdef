#!/usr/bin/env bash
# Builds the native configuration (build/native) and runs the example host on
# a log file in a temporary folder: it writes the file, reads it back and
# prints its statistics. Run as root, it first installs what is missing
# (scripts/setup.sh).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

if [ "$(id -u)" -eq 0 ]; then
    bash scripts/setup.sh
fi

cmake -S "$root" -B build/native -G Ninja
cmake --build build/native ${ORVEK_JOBS:+-j "$ORVEK_JOBS"}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build/native/bin/orvek_example "$work/example.log"
