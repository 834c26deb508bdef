#!/usr/bin/env bash
# Builds the benchmarks in release mode and runs them. The recorded bus
# traces calibrate the traffic generator when they are at hand: set
# ORVEK_CAN_TRAFFIC to their folder (default: ../shared/data/can-traffic).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
traffic="${ORVEK_CAN_TRAFFIC:-$root/../shared/data/can-traffic}"
cmake -S "$root" -B "$root/build/bench" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DORVEK_BUILD_BENCH=ON -DORVEK_BUILD_TESTS=OFF > /dev/null
cmake --build "$root/build/bench"
if [ -d "$traffic" ]; then export ORVEK_CAN_TRAFFIC="$traffic"; fi
exec "$root/build/bench/bin/orvek_bench" "$@"
