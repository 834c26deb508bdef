#!/usr/bin/python3
"""read_columns of the Python package next to a C host reading the same file.

Writes a log file of N objects (4 M by default) of a fixed-size type, a CAN
frame with a 16-byte body, then reads it into columns three ways and prints
a table: the C host's loop (python_host columns: peek, read, append to
vectors), read_columns with numpy and read_columns with the array module.
Each Python read runs in a process of its own, which reports its peak
memory growth next to the bytes of the arrays it returned.

    /usr/bin/python3 bench/python_columns.py [--objects N] [--build build/native]

It uses the library and python_host of the build folder (built natively,
Release) and the package from python/src.
"""

from __future__ import annotations

import argparse
import json
import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]

# Runs inside a child: peak resident memory before and after read_columns.
_CHILD = r"""
import json, resource, sys, time
import orvek
try:
    import numpy  # loaded before the baseline, as a user's program has it already
except ImportError:
    pass
use_numpy = sys.argv[2] == "numpy"
baseline = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
started = time.perf_counter()
columns = orvek.read_columns(sys.argv[1], use_numpy=use_numpy)
seconds = time.perf_counter() - started
peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
def size(column):
    return column.nbytes if hasattr(column, "nbytes") else len(column) * column.itemsize
arrays = sum(size(c) for c in (columns.timestamps, columns.types, columns.flags, columns.offsets, columns.bodies))
print(json.dumps({"objects": len(columns), "seconds": seconds, "growth": (peak - baseline) * 1024, "arrays": arrays}))
"""


def write_file(path: Path, count: int) -> float:
    import orvek

    started = time.perf_counter()
    with orvek.open(path, "w") as log:
        body = bytearray(16)
        for i in range(count):
            body[0:8] = i.to_bytes(8, "little")
            log.write(1, body, timestamp=i * 100_000)
    return time.perf_counter() - started


def python_read(path: Path, backend: str, env: dict) -> dict:
    result = subprocess.run([sys.executable, "-c", _CHILD, str(path), backend], env=env, capture_output=True,
                            text=True, check=True)
    return json.loads(result.stdout)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--objects", type=int, default=4_000_000)
    parser.add_argument("--build", default=str(ROOT / "build" / "native"))
    options = parser.parse_args()
    binaries = Path(options.build) / "bin"
    env = dict(os.environ, ORVEK_LIBRARY=str(binaries / "liborvek.so"), PYTHONPATH=str(ROOT / "python" / "src"))
    os.environ.update(ORVEK_LIBRARY=env["ORVEK_LIBRARY"])
    sys.path.insert(0, env["PYTHONPATH"])

    with tempfile.TemporaryDirectory(prefix="orvek-python-bench-") as folder:
        path = Path(folder) / "columns.log"
        written = write_file(path, options.objects)
        print(f"{options.objects} objects of type 1 (48 bytes), {path.stat().st_size / 1e6:.1f} MB on disk, "
              f"written by the package in {written:.1f} s\n")
        host = subprocess.run([str(binaries / "python_host"), "columns", str(path)], capture_output=True, text=True,
                              check=True)
        host_count, host_seconds = host.stdout.split()
        rows = [("C host (peek, read, append)", int(host_count), float(host_seconds), None, None)]
        backends = ["array"]
        try:
            import numpy  # noqa: F401

            backends.insert(0, "numpy")
        except ImportError:
            pass
        for backend in backends:
            result = python_read(path, backend, env)
            rows.append((f"read_columns, {backend}", result["objects"], result["seconds"], result["growth"],
                         result["arrays"]))

    print("| reader | objects | seconds | objects/s | x C | peak memory growth | arrays returned |")
    print("|---|---|---|---|---|---|---|")
    base = rows[0][2]
    for name, count, seconds, growth, arrays in rows:
        memory = f"{growth / 1e6:.0f} MB ({growth / arrays:.2f} x)" if growth is not None else "-"
        returned = f"{arrays / 1e6:.0f} MB" if arrays is not None else "-"
        print(f"| {name} | {count} | {seconds:.2f} | {count / seconds / 1e6:.2f} M | {seconds / base:.1f} | "
              f"{memory} | {returned} |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
