"""What the frame tests share: the recorded traces, a converter of candump
logs written with the package itself, and the two reading loops."""

from __future__ import annotations

import os
from pathlib import Path
from typing import List, Tuple

import orvek

SOURCE_TREE = Path(__file__).resolve().parents[2]
# One stored frame as the tests expect it: nanoseconds, channel, flags,
# length, identifier with the 29-bit mark, the 8 data bytes.
Frame = Tuple[int, int, int, int, int, bytes]


def traces_folder() -> Path:
    """The folder of recorded candump traces: ORVEK_CAN_TRAFFIC, or
    shared/data/can-traffic beside one of the folders around the tree."""
    chosen = os.environ.get("ORVEK_CAN_TRAFFIC")
    if chosen:
        return Path(chosen)
    for parent in SOURCE_TREE.parents:
        candidate = parent / "shared" / "data" / "can-traffic"
        if candidate.is_dir():
            return candidate
    return SOURCE_TREE / "missing-can-traffic"


def traces() -> List[Path]:
    return sorted(traces_folder().glob("*.log"))


def import_candump(trace: Path, log: Path, level: int = 6) -> List[Frame]:
    """Writes the frames of a candump -l log ("(seconds) interface id#data",
    "id#R" for a remote frame) as type-1 objects, the time counted from the
    first frame, the interfaces numbered from 1 in the order they appear.
    Returns the frames as written."""
    frames: List[Frame] = []
    channels: dict = {}
    first = None
    with trace.open(encoding="ascii") as lines, orvek.open(log, "w", level=level) as out:
        for line in lines:
            fields = line.split()
            if len(fields) != 3:
                continue
            seconds, fraction = fields[0].strip("()").split(".")
            moment = int(seconds) * 10**9 + int(fraction.ljust(9, "0"))
            first = moment if first is None else first
            channel = channels.setdefault(fields[1], len(channels) + 1)
            identifier_text, data_text = fields[2].split("#", 1)
            remote = data_text.startswith("R")
            data = b"" if remote else bytes.fromhex(data_text)
            extended = len(identifier_text) > 3
            flags = orvek.FRAME_REMOTE if remote else 0
            identifier = int(identifier_text, 16)
            out.write_frame(moment - first, channel, identifier, data, extended=extended, flags=flags)
            frames.append((moment - first, channel, flags, len(data),
                           identifier | (0x80000000 if extended else 0), data.ljust(8, b"\0")))
    return frames


def frames_of(columns: orvek.Frames) -> List[Frame]:
    marks = [0x80000000 if extended else 0 for extended in columns.extended.tolist()]
    return [(int(t), int(c), int(f), int(n), int(i) | m, bytes(d))
            for t, c, f, n, i, m, d in zip(columns.nanoseconds, columns.channel, columns.frame_flags, columns.length,
                                           columns.identifier, marks, columns.data)]


def host_frames(host, log: Path) -> List[Frame]:
    """The frames as python_host reads them through the exports."""
    result = []
    for line in host.dump_frames(log):
        t, c, f, n, i, data = line.split()
        result.append((int(t), int(c), int(f), int(n), int(i), bytes.fromhex(data)))
    return result
