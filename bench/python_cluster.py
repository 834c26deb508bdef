#!/usr/bin/python3
"""A folder of recordings read by orvek.dask on 1, 2 and 4 worker processes.

Writes F recordings of N CAN frames each (16 x 1 M by default; they follow
one another in time, written by four processes at once), then counts the
frames of the whole folder with a distributed LocalCluster of 1, 2 and 4
single-threaded worker processes: every partition is read in its worker and
only its length travels back, so the figure is the reading. Prints the
median of three runs per cluster and the speed-up over one worker.

    /usr/bin/python3 bench/python_cluster.py [--files F] [--frames N] [--runs R] [--build build/native]

It uses the library and the package's extension of the build folder (built
natively, Release) and the package from python/src. The machine's other
load shows in the figures: on a shared machine the speed-up is a floor.
"""

from __future__ import annotations

import argparse
import multiprocessing
import os
import statistics
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
SECOND = 10**9


def write_recording(job):
    import orvek

    path, number, frames = job
    spacing = 100_000  # 10 000 frames a second
    with orvek.open(path, "w") as log:
        for i in range(frames):
            log.write_frame(number * frames * spacing + i * spacing, 1 + i % 4, i % 0x800,
                            (i & 0xFFFFFFFF).to_bytes(8, "little"))
    return path


def count_frames(frames) -> int:
    return int(frames.map_partitions(len).compute().sum())


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--files", type=int, default=16)
    parser.add_argument("--frames", type=int, default=1_000_000)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--workers", default="1,2,4")
    parser.add_argument("--build", default=str(ROOT / "build" / "native"))
    options = parser.parse_args()
    build = Path(options.build)
    python_path = os.pathsep.join([str(ROOT / "python" / "src"), str(build / "python" / "package")])
    os.environ.update(ORVEK_LIBRARY=str(build / "bin" / "liborvek.so"),
                      PYTHONPATH=os.pathsep.join(filter(None, [python_path, os.environ.get("PYTHONPATH")])))
    sys.path[:0] = python_path.split(os.pathsep)
    import distributed
    import orvek.dask
    from orvek import _native_loops

    if not _native_loops.available():
        print("the package's C loops are not built in", build, file=sys.stderr)
        return 1

    with tempfile.TemporaryDirectory(prefix="orvek-cluster-bench-") as folder:
        jobs = [(str(Path(folder) / f"run{n:02}.log"), n, options.frames) for n in range(options.files)]
        started = time.perf_counter()
        with multiprocessing.get_context("spawn").Pool(4) as pool:
            pool.map(write_recording, jobs)
        size = sum(Path(path).stat().st_size for path, _, _ in jobs)
        print(f"{options.files} recordings of {options.frames} CAN frames, {size / 1e6:.0f} MB on disk, written in "
              f"{time.perf_counter() - started:.0f} s; medians of {options.runs} runs\n")
        frames = orvek.dask.read_frames(folder)
        total = options.files * options.frames
        print(f"{frames.npartitions} partitions, divisions known: {frames.known_divisions}\n")
        print("| worker processes | seconds | frames/s | speed-up |")
        print("|---|---|---|---|")
        base = None
        for workers in (int(text) for text in options.workers.split(",")):
            cluster = distributed.LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                                               dashboard_address=None, silence_logs=40)
            with cluster, distributed.Client(cluster):
                count_frames(orvek.dask.read_frames(jobs[0][0]))  # the workers import the package first
                times = []
                for _ in range(options.runs):
                    started = time.perf_counter()
                    counted = count_frames(orvek.dask.read_frames(folder))
                    times.append(time.perf_counter() - started)
                    if counted != total:
                        print(f"counted {counted} frames, not {total}", file=sys.stderr)
                        return 1
            seconds = statistics.median(times)
            base = base or seconds
            print(f"| {workers} | {seconds:.2f} | {total / seconds / 1e6:.1f} M | {base / seconds:.2f} |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
