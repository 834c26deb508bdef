#!/usr/bin/python3
"""read_frames and read_columns of the Python package next to a C host
reading the same file.

Writes a log file of N CAN frames (4 M by default; type 1, 48 bytes) and a
mixed one of as many frames, a fifth of them CAN FD frames of 12 to 64 bytes
(type 100, 112 bytes), then reads them, each reader three times, side by
side in one run, and prints a table of the medians: the C host's loops (python_host: peek, read, append to
vectors; one for the frame columns, one for the general columns), then
read_frames and read_columns with the package's C loops and with its ctypes
fallback (ORVEK_NATIVE=0). Each Python read runs in a process of its own,
which reports its peak memory growth next to the bytes of the arrays it
returned.

    /usr/bin/python3 bench/python_columns.py [--objects N] [--runs R] [--build build/native]

It uses the library, the package's extension and python_host of the build
folder (built natively, Release) and the package from python/src.
"""

from __future__ import annotations

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]

# Runs inside a child: peak resident memory before and after one read.
_CHILD = r"""
import json, resource, sys, time
import numpy  # loaded before the baseline, as a user's program has it already
import orvek
path, reader = sys.argv[1], sys.argv[2]
baseline = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
started = time.perf_counter()
if reader == "frames":
    result = orvek.read_frames(path)
    columns = (result.nanoseconds, result.channel, result.identifier, result.extended, result.flags,
               result.length, result.data, result.fd, result.brs, result.esi)
else:
    result = orvek.read_columns(path, use_numpy=reader == "columns-numpy")
    columns = (result.timestamps, result.types, result.flags, result.offsets, result.bodies)
seconds = time.perf_counter() - started
peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
def size(column):
    return column.nbytes if hasattr(column, "nbytes") else len(column) * column.itemsize
print(json.dumps({"objects": len(result), "seconds": seconds, "growth": (peak - baseline) * 1024,
                  "arrays": sum(size(c) for c in columns)}))
"""

# (row name, python_host mode or None, child reader, the C loops of the package, the file)
READERS = [
    ("C host, frame columns", "frame-columns", None, None, "classic"),
    ("read_frames, C loops", None, "frames", True, "classic"),
    ("read_frames, ctypes fallback", None, "frames", False, "classic"),
    ("C host, frame columns, 20 % FD", "frame-columns", None, None, "mixed"),
    ("read_frames, C loops, 20 % FD", None, "frames", True, "mixed"),
    ("C host, general columns", "columns", None, None, "classic"),
    ("read_columns numpy, C loops", None, "columns-numpy", True, "classic"),
    ("read_columns numpy, ctypes fallback", None, "columns-numpy", False, "classic"),
    ("read_columns array, C loops", None, "columns-array", True, "classic"),
]
# each Python row is set against the C host row of its kind and file
BASELINE = {("frames", "classic"): "C host, frame columns", ("frames", "mixed"): "C host, frame columns, 20 % FD",
            ("columns-numpy", "classic"): "C host, general columns",
            ("columns-array", "classic"): "C host, general columns"}
FD_LENGTHS = (12, 16, 20, 24, 32, 48, 64)


def write_file(path: Path, count: int, fd_share: float) -> float:
    import orvek

    every = round(1 / fd_share) if fd_share else 0
    started = time.perf_counter()
    with orvek.open(path, "w") as log:
        for i in range(count):
            data = (i & 0xFFFFFFFFFFFFFFFF).to_bytes(8, "little")
            if every and i % every == 0:
                length = FD_LENGTHS[i // every % len(FD_LENGTHS)]
                log.write_frame(i * 100_000, 5, i % 0x800, (data * 8)[:length], fd=True, brs=True)
            else:
                log.write_frame(i * 100_000, 1 + i % 4, i % 0x800, data)
    return time.perf_counter() - started


def host_read(binaries: Path, mode: str, path: Path) -> dict:
    result = subprocess.run([str(binaries / "python_host"), mode, str(path)], capture_output=True, text=True,
                            check=True)
    count, seconds = result.stdout.split()
    return {"objects": int(count), "seconds": float(seconds), "growth": None, "arrays": None}


def python_read(path: Path, reader: str, native: bool, env: dict) -> dict:
    child_env = dict(env, ORVEK_NATIVE="1" if native else "0")
    result = subprocess.run([sys.executable, "-c", _CHILD, str(path), reader], env=child_env, capture_output=True,
                            text=True, check=True)
    return json.loads(result.stdout)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--objects", type=int, default=4_000_000)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--build", default=str(ROOT / "build" / "native"))
    options = parser.parse_args()
    build = Path(options.build)
    binaries = build / "bin"
    python_path = os.pathsep.join([str(ROOT / "python" / "src"), str(build / "python" / "package")])
    env = dict(os.environ, ORVEK_LIBRARY=str(binaries / "liborvek.so"), PYTHONPATH=python_path)
    os.environ.update(ORVEK_LIBRARY=env["ORVEK_LIBRARY"])
    sys.path[:0] = python_path.split(os.pathsep)
    from orvek import _native_loops

    if not _native_loops.available():
        print("the package's C loops are not built in", build, file=sys.stderr)
        return 1

    with tempfile.TemporaryDirectory(prefix="orvek-python-bench-") as folder:
        paths = {"classic": Path(folder) / "frames.log", "mixed": Path(folder) / "mixed.log"}
        for kind, path in paths.items():
            written = write_file(path, options.objects, 0.2 if kind == "mixed" else 0)
            print(f"{options.objects} CAN frames ({kind}), {path.stat().st_size / 1e6:.1f} MB on disk, "
                  f"written by the package in {written:.1f} s")
        print(f"medians of {options.runs} runs, side by side\n")
        runs = {name: [] for name, _, _, _, _ in READERS}
        for _ in range(options.runs):
            for name, mode, reader, native, kind in READERS:
                path = paths[kind]
                runs[name].append(host_read(binaries, mode, path) if mode else python_read(path, reader, native, env))

    medians = {name: statistics.median(run["seconds"] for run in results) for name, results in runs.items()}
    print("| reader | objects | seconds | objects/s | x its C host | peak memory growth | arrays returned |")
    print("|---|---|---|---|---|---|---|")
    for name, mode, reader, _, kind in READERS:
        last = runs[name][-1]
        seconds = medians[name]
        ratio = seconds / medians[BASELINE[reader, kind]] if reader else 1.0
        growth, arrays = last["growth"], last["arrays"]
        memory = f"{growth / 1e6:.0f} MB ({growth / arrays:.2f} x)" if growth is not None else "-"
        returned = f"{arrays / 1e6:.0f} MB" if arrays is not None else "-"
        print(f"| {name} | {last['objects']} | {seconds:.2f} | {last['objects'] / seconds / 1e6:.2f} M | "
              f"{ratio:.2f} | {memory} | {returned} |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
