#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) and fuzzes each for a share of a time budget:
#
#   scripts/fuzz.sh [seconds per target, default 60] [targets...]
#
# ORVEK_FUZZ_JOBS runs that many processes per target (default 1). Each
# target starts from its kept corpus in fuzz/corpus/<target> and the seeds
# the library's own writer makes; what a run adds is merged back into the
# kept corpus (commit it). Findings (crash-, leak-, timeout-, oom-) land in
# build/fuzz/findings/<target>/: turn each into a regression test and keep
# the input in fuzz/regressions/<target>/, which the test suite replays.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-60}"
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(read_fuzz update_fuzz structure_fuzz trace_fuzz)
jobs="${ORVEK_FUZZ_JOBS:-1}"
build="$root/build/fuzz"

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DORVEK_FUZZ=ON -DORVEK_BUILD_TESTS=OFF > /dev/null
cmake --build "$build" --target orvek_fuzz_seeds $(printf 'orvek_%s ' "${targets[@]}")

for target in "${targets[@]}"; do
    kept="$root/fuzz/corpus/$target"
    work="$build/corpus/$target"
    findings="$build/findings/$target"
    seeds="$build/seeds/$target"
    mkdir -p "$kept" "$work" "$findings" "$seeds"
    if [ "$target" = structure_fuzz ]; then
        "$build/bin/orvek_fuzz_seeds" "$seeds" recipes
    else
        "$build/bin/orvek_fuzz_seeds" "$seeds"
    fi
    echo "=== $target: $seconds s, $jobs process(es)"
    # A few kilobytes of damage must never make the library ask for
    # gigabytes: the allocation limit turns that into a finding.
    parallel=()
    [ "$jobs" -gt 1 ] && parallel=(-jobs="$jobs" -workers="$jobs")
    (cd "$findings" && "$build/bin/orvek_$target" -max_total_time="$seconds" -max_len=16384 \
        -rss_limit_mb=2048 -malloc_limit_mb=512 -timeout=10 -print_final_stats=1 \
        "${parallel[@]}" "$work" "$kept" "$seeds") 2>&1 | tail -n 12 || true
    # Only inputs that add coverage go back into the kept corpus.
    "$build/bin/orvek_$target" -merge=1 -malloc_limit_mb=512 "$kept" "$work" > /dev/null 2>&1 || true
    echo "=== $target: findings: $(ls "$findings" | grep -cE '^(crash|leak|timeout|oom|slow-unit)-' || true)"
done
