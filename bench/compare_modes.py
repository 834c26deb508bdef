#!/usr/bin/env python3
"""The figures of scripts/bench.sh side by side: for each target and backend,
every worker count's ratios against the zlib floor, the seek on 10 M against
1 M objects, level 0 against the run without workers, and the peak memory at
N and 4N objects with what each worker adds to it.

    compare_modes.py FILE.json...   (files of orvek_side_by_side --json)
"""
import json
import sys
from collections import defaultdict

MIB = 1024 * 1024


def rows_by_name(figures):
    return {row["name"]: row for row in figures["rows"]}


def seek_ratio(figures):
    seeks = figures.get("seek", [])
    if len(seeks) == 2 and seeks[0]["median_us"] > 0:
        return seeks[1]["median_us"] / seeks[0]["median_us"]
    return None


def main(paths):
    groups = defaultdict(dict)
    for path in paths:
        with open(path) as file:
            figures = json.load(file)
        workers = int(figures.get("workers") or 0)
        groups[(figures["target"], figures["backend"])][workers] = figures

    for (target, backend), modes in sorted(groups.items()):
        print(f"\n{target}, {backend}: library / zlib floor (each ratio measured in one run)")
        names = []
        for figures in modes.values():
            for row in figures["rows"]:
                if row["name"] not in names:
                    names.append(row["name"])
        counts = sorted(modes)
        print("  %-22s" % "" + "".join("%12s" % f"{w} workers" for w in counts))
        for name in names:
            cells = []
            for w in counts:
                row = rows_by_name(modes[w]).get(name)
                cells.append("%12.3f" % row["ratio"] if row else "%12s" % "-")
            print("  %-22s" % name + "".join(cells))
        cells = [seek_ratio(modes[w]) for w in counts]
        print("  %-22s" % "seek 10 M / 1 M" + "".join("%12.2f" % c if c else "%12s" % "-" for c in cells))
        for w in counts:
            seeks = modes[w].get("seek", [])
            if seeks:
                print("  seek, %d workers: %s" % (w, ", ".join(
                    "%d objects %.0f us" % (s["objects"], s["median_us"]) for s in seeks)))
        if 0 in modes:
            plain = rows_by_name(modes[0])
            for w in counts:
                if w == 0:
                    continue
                mine = rows_by_name(modes[w])
                for name in ("write, level 0", "read, level 0"):
                    if name in plain and name in mine and plain[name]["library_s"] > 0:
                        print("  %s, %d workers against none: %.3f" % (
                            name, w, mine[name]["library_s"] / plain[name]["library_s"]))
        for w in counts:
            memory = modes[w].get("memory", {})
            if memory.get("objects_n"):
                n, at_n, at_4n = memory["objects_n"], memory["peak_n_bytes"], memory["peak_4n_bytes"]
                line = "  peak memory, %d workers: %.2f MiB at %d objects, %.2f MiB at %d (%+.2f MiB)" % (
                    w, at_n / MIB, n, at_4n / MIB, 4 * n, (at_4n - at_n) / MIB)
                base = modes.get(0, {}).get("memory", {})
                if w != 0 and base.get("objects_n"):
                    line += ", %.2f MiB per worker" % ((at_4n - base["peak_4n_bytes"]) / w / MIB)
                print(line)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    main(sys.argv[1:])
