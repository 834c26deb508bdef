#!/usr/bin/env bash
# Builds the benchmarks in release mode and runs them.
#
#   bash scripts/bench.sh [arguments...]        the side-by-side program on
#                                               each target of ORVEK_BENCH_TARGETS
#                                               ("native win32 win64" by default;
#                                               the Windows targets run under
#                                               wine of their width), built with each
#                                               DEFLATE backend of
#                                               ORVEK_BENCH_BACKENDS ("zlib
#                                               libdeflate" by default), once per
#                                               worker count of ORVEK_BENCH_WORKERS
#                                               ("0 4" by default: containers on
#                                               the host's thread, then on four
#                                               workers)
#   bash scripts/bench.sh micro [arguments...]  the Google Benchmark program
#                                               (native only)
#
# The arguments go to the program (orvek_side_by_side: --objects N, --runs R,
# --skip memory,throughput,seek). The figures of each target, backend and
# worker count land in build/bench-<target>-<backend>/side-by-side-<W>-workers.json;
# at the end bench/compare_modes.py sets the worker counts side by side.
# ORVEK_CMAKE_ARGS adds configure arguments. The recorded bus traces calibrate
# the micro benchmarks when they are at hand: set ORVEK_CAN_TRAFFIC to their
# folder (default: ../shared/data/can-traffic).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs=()
if [ -n "${ORVEK_JOBS-}" ]; then jobs=(-j "$ORVEK_JOBS"); fi
read -r -a extra <<<"${ORVEK_CMAKE_ARGS-}"

configure() {  # build-dir [cmake arguments...]
    local dir=$1
    shift
    cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
          -DORVEK_BUILD_BENCH=ON -DORVEK_BUILD_TESTS=OFF "${extra[@]}" "$@" > /dev/null
    cmake --build "$dir" "${jobs[@]}"
}

if [ "${1-}" = micro ]; then
    shift
    traffic="${ORVEK_CAN_TRAFFIC:-$root/../shared/data/can-traffic}"
    configure "$root/build/bench"
    if [ -d "$traffic" ]; then export ORVEK_CAN_TRAFFIC="$traffic"; fi
    exec "$root/build/bench/bin/orvek_bench" "$@"
fi

wine_prefix=""
stop_wine() {
    if [ -n "$wine_prefix" ]; then bash "$root/scripts/wine-server.sh" stop "$wine_prefix" || true; fi
}
trap stop_wine EXIT

figures=()
for target in ${ORVEK_BENCH_TARGETS:-native win32 win64}; do
    for backend in ${ORVEK_BENCH_BACKENDS:-zlib libdeflate}; do
        dir="$root/build/bench-$target-$backend"
        case $target in
        native)
            configure "$dir" -DORVEK_DEFLATE="$backend"
            for workers in ${ORVEK_BENCH_WORKERS:-0 4}; do
                json="side-by-side-$workers-workers.json"
                (cd "$dir" && ./bin/orvek_side_by_side --workers "$workers" --json "$json" "$@")
                figures+=("$dir/$json")
            done
            ;;
        win32 | win64)
            configure "$dir" -DORVEK_DEFLATE="$backend" \
                -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw${target#win}.cmake"
            wine_prefix="$dir/wine"
            bash "$root/scripts/wine-server.sh" start "$wine_prefix" "$target"
            for workers in ${ORVEK_BENCH_WORKERS:-0 4}; do
                json="side-by-side-$workers-workers.json"
                (cd "$dir/bin" && bash "$root/scripts/wine-run.sh" --arch "$target" --prefix "$wine_prefix" \
                    orvek_side_by_side.exe --workers "$workers" --json "../$json" "$@")
                figures+=("$dir/$json")
            done
            stop_wine
            wine_prefix=""
            ;;
        *)
            echo "bench.sh: no such target: $target (native, win32, win64)" >&2
            exit 2
            ;;
        esac
    done
done

python3 "$root/bench/compare_modes.py" "${figures[@]}"
