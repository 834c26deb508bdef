#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a while:
#   scripts/fuzz.sh [seconds per target, default 60]
# Findings land in build/fuzz/findings/<target>/, the corpus beside them.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-60}"
build="$root/build/fuzz"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DORVEK_FUZZ=ON -DORVEK_BUILD_TESTS=OFF > /dev/null
cmake --build "$build" --target orvek_read_fuzz orvek_update_fuzz orvek_fuzz_seeds
for target in read_fuzz update_fuzz; do
    corpus="$build/corpus/$target"
    findings="$build/findings/$target"
    mkdir -p "$corpus" "$findings"
    # Files of the library's own writer start the search at real containers.
    "$build/bin/orvek_fuzz_seeds" "$corpus"
    (cd "$findings" && "$build/bin/orvek_$target" -max_total_time="$seconds" -max_len=8192 \
        -rss_limit_mb=4096 -malloc_limit_mb=4096 "$corpus")
done
