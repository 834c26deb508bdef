#!/usr/bin/python3
"""read_frames and read_columns of the Python package next to a C host
reading the same file, and write_frames next to a write_frame loop.

Writes a log file of N CAN frames (4 M by default; type 1, 48 bytes) with
write_frames, timing it, and times the write_frame loop on a tenth of them.
Then reads the file: read_frames with the package's C loops and the C host
that fills the same columns, sized from the file's count (python_host
frame-columns: peek, read, append), each in F fresh processes (10 by
default), one after the other in turns, with the spread of both, the ratio
of the medians and the largest ratio of a turn; the same for a mixed file
of as many frames, a fifth of them CAN FD frames of 12 to 64 bytes (type
100, 112 bytes), where the C host fills the same columns as read_frames
(its data 64 bytes a row from the first FD frame on); then the other readers R
times each (the C host's general columns, read_frames and read_columns with
the C loops and the ctypes fallback, ORVEK_NATIVE=0), as medians. Each
Python read runs in a process of its own, which reports its peak memory
growth next to the bytes of the arrays it returned.

    /usr/bin/python3 bench/python_columns.py [--objects N] [--fresh F] [--runs R] [--build build/native]

It uses the library, the package's extension and python_host of the build
folder (built natively, Release) and the package from python/src.
"""

from __future__ import annotations

import argparse
import json
import multiprocessing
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
    columns = (result.nanoseconds, result.channel, result.identifier, result.extended, result.frame_flags,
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

# (row name, python_host mode or None, child reader, the C loops of the package)
READERS = [
    ("C host, frame columns", "frame-columns", None, None),
    ("read_frames, C loops", None, "frames", True),
    ("read_frames, ctypes fallback", None, "frames", False),
    ("C host, general columns", "columns", None, None),
    ("read_columns numpy, C loops", None, "columns-numpy", True),
    ("read_columns numpy, ctypes fallback", None, "columns-numpy", False),
    ("read_columns array, C loops", None, "columns-array", True),
]
# each Python row is set against the C host row of its kind
BASELINE = {"frames": "C host, frame columns", "columns-numpy": "C host, general columns",
            "columns-array": "C host, general columns"}


def frames_table(count: int):
    import numpy
    import orvek

    rows = numpy.arange(count, dtype=numpy.uint64)
    return orvek.Frames(rows * numpy.uint64(100_000), (1 + rows % 4).astype(numpy.uint16),
                        (rows % 0x800).astype(numpy.uint32), numpy.zeros(count, bool), numpy.zeros(count, numpy.uint8),
                        numpy.full(count, 8, numpy.uint8), rows.view(numpy.uint8).reshape(count, 8).copy(),
                        start_ns=1_767_225_600 * 10**9, interfaces={1: "can0", 2: "can1", 3: "can2", 4: "can3"})


FD_LENGTHS = (12, 16, 20, 24, 32, 48, 64)


def mixed_table(count: int):
    """The frames of frames_table with every fifth one a CAN FD frame on
    channel 5 (bit-rate switch set), of 12 to 64 bytes in turn."""
    import numpy
    import orvek

    table = frames_table(count)
    fd = numpy.arange(count) % 5 == 0
    length = table.length.copy()
    length[fd] = numpy.array(FD_LENGTHS, numpy.uint8)[numpy.arange(int(fd.sum())) % len(FD_LENGTHS)]
    data = numpy.tile(table.data, 8)
    data[numpy.arange(64) >= length[:, None]] = 0
    channel = table.channel.copy()
    channel[fd] = 5
    return orvek.Frames(table.nanoseconds, channel, table.identifier, table.extended, table.frame_flags, length, data,
                        start_ns=table.start_ns, interfaces={**table.interfaces, 5: "can4"}, fd=fd, brs=fd,
                        esi=numpy.zeros(count, bool))


def write_file(path: Path, count: int, mixed: bool = False) -> float:
    """Seconds write_frames takes for the table."""
    import orvek

    table = mixed_table(count) if mixed else frames_table(count)
    started = time.perf_counter()
    orvek.write_frames(path, table)
    return time.perf_counter() - started


def write_loop(path: Path, count: int) -> float:
    """Seconds a write_frame loop takes for the same frames."""
    import orvek

    table = frames_table(count)
    columns = [column.tolist() for column in (table.nanoseconds, table.channel, table.identifier)]
    data = [bytes(row) for row in table.data]
    started = time.perf_counter()
    with orvek.open(path, "w") as log:
        for nanoseconds, channel, identifier, payload in zip(*columns, data):
            log.write_frame(nanoseconds, channel, identifier, payload)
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
    parser.add_argument("--fresh", type=int, default=10)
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
        path = Path(folder) / "frames.log"
        # the writers in a process of their own: the readers' processes start
        # from this one, and a peak of its own would stand in their figures
        with multiprocessing.get_context("spawn").Pool(1) as pool:
            written = pool.apply(write_file, (path, options.objects))
            looped = pool.apply(write_loop, (Path(folder) / "loop.log", options.objects // 10))
        print(f"{options.objects} CAN frames (type 1, 48 bytes), {path.stat().st_size / 1e6:.1f} MB on disk at level 6\n")
        print("| writer | frames/s |")
        print("|---|---|")
        print(f"| write_frames, {options.objects} frames | {options.objects / written / 1e6:.2f} M |")
        print(f"| write_frame loop, {options.objects // 10} frames | {options.objects // 10 / looped / 1e6:.2f} M |\n")

        mixed = Path(folder) / "mixed.log"
        with multiprocessing.get_context("spawn").Pool(1) as pool:
            pool.apply(write_file, (mixed, options.objects, True))
        print(f"{options.objects} CAN frames, a fifth of them FD, {mixed.stat().st_size / 1e6:.1f} MB on disk at "
              f"level 6\n")

        # the two readers compared, in fresh processes taking turns
        for kind, file in (("classic", path), ("a fifth FD", mixed)):
            host_times, python_times = [], []
            for _ in range(options.fresh):
                host_times.append(host_read(binaries, "frame-columns", file)["seconds"])
                python_times.append(python_read(file, "frames", True, env)["seconds"])
            ratio = statistics.median(python_times) / statistics.median(host_times)
            worst = max(p / h for p, h in zip(python_times, host_times))
            print(f"read_frames against the C host sized from the count, {kind}, {options.fresh} fresh processes "
                  f"each:\n")
            print("| reader | median s | fastest s | slowest s | slowest / fastest |")
            print("|---|---|---|---|---|")
            for name, times in (("C host, frame columns", host_times), ("read_frames, C loops", python_times)):
                print(f"| {name} | {statistics.median(times):.3f} | {min(times):.3f} | {max(times):.3f} | "
                      f"{max(times) / min(times):.2f} |")
            print(f"\nratio of the medians {ratio:.2f}; largest ratio of a turn {worst:.2f}\n")

        runs = {name: [] for name, _, _, _ in READERS}
        for _ in range(options.runs):
            for name, mode, reader, native in READERS:
                runs[name].append(host_read(binaries, mode, path) if mode else python_read(path, reader, native, env))

    medians = {name: statistics.median(run["seconds"] for run in results) for name, results in runs.items()}
    print(f"every reader, medians of {options.runs} runs side by side:\n")
    print("| reader | objects | seconds | objects/s | x its C host | peak memory growth | arrays returned |")
    print("|---|---|---|---|---|---|---|")
    for name, mode, reader, _ in READERS:
        last = runs[name][-1]
        seconds = medians[name]
        ratio = seconds / medians[BASELINE[reader]] if reader else 1.0
        growth, arrays = last["growth"], last["arrays"]
        memory = f"{growth / 1e6:.0f} MB ({growth / arrays:.2f} x)" if growth is not None else "-"
        returned = f"{arrays / 1e6:.0f} MB" if arrays is not None else "-"
        print(f"| {name} | {last['objects']} | {seconds:.2f} | {last['objects'] / seconds / 1e6:.2f} M | "
              f"{ratio:.2f} | {memory} | {returned} |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
