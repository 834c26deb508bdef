#!/usr/bin/python3
"""What a recording's timed flush costs: `orvek import -` fed through a pipe
as fast as the pipe goes (a bus far busier than any real one), with
--flush 1 (the default), with no timed flush (--flush 0: a container is
written when it is full) and with --flush 0.01 (the cost when flushes come
often), each mode R times, interleaved, medians printed.

Frames per second count wall time from the start of the feed to the end of
the import; the CPU column is the import's own user and system time. The
file column shows what smaller containers cost in compression.

    /usr/bin/python3 bench/live_import.py [--frames N] [--runs R] [--build build/native]

The trace is synthetic (identifiers, lengths and data of a recorded bus's
kind; ORVEK_CAN_TRAFFIC's first trace repeated instead, when it is at hand).
"""

from __future__ import annotations

import argparse
import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

MODES = (("--flush 1", ["--flush", "1"]), ("no timed flush", ["--flush", "0"]), ("--flush 0.01", ["--flush", "0.01"]))


def synthetic_trace(frames: int) -> bytes:
    lines = []
    for i in range(frames):
        micros = i * 125  # 8,000 frames a second of trace time
        identifier = 0x100 + (i * 37) % 90
        length = 8 if identifier % 3 else 4
        data = bytes(((i >> (k * 3)) + identifier * k) & 0xFF for k in range(length)).hex().upper()
        lines.append(f"({1700000000 + micros // 1000000}.{micros % 1000000:06d}) can0 {identifier:03X}#{data}\n")
    return "".join(lines).encode()


def recorded_trace(frames: int) -> bytes | None:
    folder = os.environ.get("ORVEK_CAN_TRAFFIC", "")
    traces = sorted(Path(folder).glob("*.log")) if folder else []
    if not traces:
        return None
    lines = traces[0].read_bytes().splitlines(keepends=True)
    # Repeated with the times moved on, so that they keep rising.
    out, shift = [], 0
    first = float(lines[0][1:lines[0].index(b")")])
    span = float(lines[-1][1:lines[-1].index(b")")]) - first + 0.001
    while len(out) < frames:
        for line in lines[:frames - len(out)]:
            t = float(line[1:line.index(b")")]) + shift
            out.append(b"(%.6f)" % t + line[line.index(b")") + 1:])
        shift += span
    return b"".join(out)


def one_run(tool: str, trace: Path, out: Path, options: list[str]) -> tuple[float, float, int]:
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    started = time.perf_counter()
    with open(trace, "rb") as source:
        feed = subprocess.Popen(["cat"], stdin=source, stdout=subprocess.PIPE)
        subprocess.run([tool, "import", "-", str(out), "--force"] + options, stdin=feed.stdout,
                       stdout=subprocess.DEVNULL, check=True, env={**os.environ, "ORVEK_THREADS": "0"})
        feed.stdout.close()
        feed.wait()
    wall = time.perf_counter() - started
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall, cpu, out.stat().st_size


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--frames", type=int, default=2_000_000)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--build", default="build/native")
    args = parser.parse_args()
    tool = str(Path(args.build) / "bin" / "orvek")
    text = recorded_trace(args.frames)
    source = "the first recorded trace, repeated" if text else "synthetic"
    text = text or synthetic_trace(args.frames)
    results: dict[str, list[tuple[float, float, int]]] = {name: [] for name, _ in MODES}
    with tempfile.TemporaryDirectory(prefix="orvek-live-bench-") as folder:
        trace = Path(folder) / "trace.txt"
        trace.write_bytes(text)
        for _ in range(args.runs):
            for name, options in MODES:
                results[name].append(one_run(tool, trace, Path(folder) / "out.log", options))
    print(f"import - of {args.frames:,} frames ({source}, {len(text) / 1e6:.1f} MB of text) through a pipe, "
          f"no workers, medians of {args.runs}")
    print(f"{'mode':<16} {'frames/s':>12} {'wall s':>8} {'cpu s':>8} {'file bytes':>12}")
    base = statistics.median(w for w, _, _ in results[MODES[1][0]])
    for name, _ in MODES:
        wall = statistics.median(w for w, _, _ in results[name])
        cpu = statistics.median(c for _, c, _ in results[name])
        size = statistics.median(s for _, _, s in results[name])
        print(f"{name:<16} {args.frames / wall:>12,.0f} {wall:>8.3f} {cpu:>8.3f} {size:>12,.0f}"
              f"  ({wall / base:.3f} of the time without)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
