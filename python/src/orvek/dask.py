"""Many recordings as one Dask DataFrame of CAN frames.

    import orvek.dask
    frames = orvek.dask.read_frames("recordings/*.log")            # lazy
    frames.loc["2026-12-24 09:30":"2026-12-24 09:31"].compute()     # one minute, UTC

One partition per file, and a file larger than ``split_size`` bytes cut
into windows of time that each begin with the library's time seek, so that
one long recording is read by several workers at once. Each partition holds
the frames of its window as :meth:`orvek.Frames.to_pandas` gives them: the
wall-clock time (UTC) as the index, in time order within the partition.

The order across partitions: the files by the wall-clock time of their
first frame (then by path), each file's windows one after the other. It does
not depend on ``split_size``. When the files follow one another in time (a
day of recordings, made one after another), the partitions' wall-clock
bounds become the DataFrame's divisions, and a selection by time (``.loc``)
reads only the files it touches. Files that overlap in time (several
vehicles at once) leave the divisions unknown; the ``start`` and ``stop``
arguments prune whole files in either case. The bounds come from each
file's first frame and from time seeks at its end; they assume that a
file's times do not go backwards.

It runs on any Dask scheduler: threads, processes, or a ``distributed``
cluster of one machine or many (each worker opens the files itself, so they
must lie where every worker sees them). Dask is needed only here: ``import
orvek`` works without it.
"""

from __future__ import annotations

import collections
import glob
import os
from dataclasses import dataclass
from typing import Any, List, Optional, Sequence, Tuple, Union

import dask.dataframe
import pandas

from . import _frames
from ._ending import DAMAGED, check_on_damage
from ._logfile import LogFile
from ._selection import window
from ._structs import CAN_FD_FRAME_TYPE, CAN_FRAME_TYPE
from .errors import DamagedFileError, OrvekError

DEFAULT_SPLIT_SIZE = 64 << 20
# Partitions read in this process, by file: the tests count how many files a
# selection made the workers open.
opened: "collections.Counter[str]" = collections.Counter()


@dataclass(frozen=True)
class Piece:
    """One partition: the frames of ``path`` from ``start`` to ``stop``
    (nanoseconds from the file's start, None for the file's own ends), whose
    wall-clock times (nanoseconds since the epoch) lie in [low, high] as far
    as the file's bounds tell. ``damaged``: the file's walk found damage,
    so that its one window is judged even where it ends at its stop time."""

    path: str
    start: Optional[int]
    stop: Optional[int]
    low: int
    high: int
    damaged: bool = False


def read_frames(paths: Union[str, "os.PathLike[str]", Sequence[Union[str, "os.PathLike[str]"]]],
                start: Any = None, stop: Any = None, ids: Any = None, channels: Any = None, *,
                start_ns: Optional[int] = None, stop_ns: Optional[int] = None,
                split_size: int = DEFAULT_SPLIT_SIZE, source: bool = False, on_damage: str = "raise",
                fd: bool = False) -> Any:
    """A Dask DataFrame of the CAN frames of many log files.

    ``paths`` is a glob pattern, a folder (its ``*.log`` files) or a list of
    files; ``start``, ``stop``, ``ids``, ``channels`` and ``on_damage``
    select and judge as :func:`orvek.read_frames` does, in every file (times
    in seconds count from each file's own start; a datetime is one moment
    for all). ``source=True`` adds a categorical column "source": the file a
    row came from. Files without frames in the window give no partition. A
    file that cannot be read raises :class:`orvek.DamagedFileError` naming
    it, here for what the bounds need, or when the partition is computed.
    ``fd=True`` gives the data bytes 64 columns (data0 to data63) instead of
    8: a Dask DataFrame has one set of columns for all its partitions, known
    before any is read, so without it a partition that holds a CAN FD frame
    of more than 8 bytes raises ValueError when computed rather than lose
    its bytes.
    """
    if split_size <= 0:
        raise ValueError(f"split_size is a positive number of bytes, not {split_size!r}")
    check_on_damage(on_damage)
    files = _expand(paths)
    pieces: List[Piece] = []
    for path in files:
        found = _pieces_of(path, start, stop, start_ns, stop_ns, split_size)
        pieces += _whole_if_damaged(path, found) if on_damage == "stop" else found
    firsts = {}
    for piece in pieces:
        firsts.setdefault(piece.path, piece.low)
    pieces.sort(key=lambda piece: (firsts[piece.path], piece.path, piece.low))
    width = _frames.FD_WIDTH if fd else _frames.CLASSIC_WIDTH
    meta = _table(_frames.empty_frames(), files if source else None, "", width)
    if not pieces:
        return dask.dataframe.from_pandas(meta, npartitions=1)
    return dask.dataframe.from_map(_read_piece, pieces,
                                   args=(ids, channels, files if source else None, on_damage, width),
                                   meta=meta, divisions=_divisions(pieces), label="orvek-read-frames",
                                   enforce_metadata=False)


def _pieces_of(path: str, start: Any, stop: Any, start_ns: Optional[int], stop_ns: Optional[int],
               split_size: int) -> List[Piece]:
    try:
        origin = _frames.recording_origin(path)
        low, high = window(start, stop, start_ns, stop_ns, origin.start_ns)
        bounds = time_bounds(path)
    except OrvekError as error:
        if path in str(error):
            raise
        raise DamagedFileError(f"{path}: {error}", path=path) from error
    if bounds is None:
        return []
    return _split(path, bounds, os.path.getsize(path), split_size, low, high, origin.start_ns or 0)


def _whole_if_damaged(path: str, pieces: List[Piece]) -> List[Piece]:
    """One piece for the whole window of a damaged file. A window behind
    the damage that stops at its own end never meets the damage, and would
    give frames the intact part does not hold: read as one, the file's
    reading meets the damage and keeps the intact part alone, as the tool's
    recover does."""
    from ._walk import walk  # the stored bytes, judged once per file

    if not pieces or walk(path).kind != DAMAGED:
        return pieces
    return [Piece(path, pieces[0].start, pieces[-1].stop, pieces[0].low, pieces[-1].high, damaged=True)]


def _expand(paths: Any) -> List[str]:
    if isinstance(paths, (str, os.PathLike)):
        name = os.fspath(paths)
        if os.path.isdir(name):
            found = sorted(glob.glob(os.path.join(glob.escape(name), "*.log")))
        elif glob.has_magic(name):
            found = sorted(glob.glob(name))
        else:
            found = [name]
        if not found:
            raise FileNotFoundError(f"no log files match {name!r}")
        return found
    return [os.fspath(path) for path in paths]


def time_bounds(path: str) -> Optional[Tuple[int, int]]:
    """(first frame's time, a time at or after the last object's) in
    nanoseconds from the file's start, or None for a file without frames."""
    with LogFile(path) as log:
        first = next((record.nanoseconds for record in log if record.type in (CAN_FRAME_TYPE, CAN_FD_FRAME_TYPE)),
                     None)
        if first is None:
            return None
        return first, _last_time(log, first)


def _last_time(log: LogFile, first: int) -> int:
    """The latest time at which a seek still finds an object: a seek answers
    whether anything lies at or after a time, so the answer is a search."""
    low, step = first, 1 << 30  # a second
    while log.seek(low + step):
        low += step
        step *= 2
    high = low + step  # nothing at or after it
    while high - low > 1:
        middle = (low + high) // 2
        if log.seek(middle):
            low = middle
        else:
            high = middle
    return low


def _split(path: str, bounds: Tuple[int, int], size: int, split_size: int, start: Optional[int],
           stop: Optional[int], origin: int) -> List[Piece]:
    """The windows of one file, cut at evenly spaced times, clipped to the
    selection; none when the selection misses the file."""
    first, last = bounds
    low, high = max(first, start or 0), last if stop is None else min(last, stop - 1)
    if low > high:
        return []
    count = min(-(-size // split_size), high - low + 1)
    cuts = [low + (high + 1 - low) * k // count for k in range(count + 1)]
    pieces = []
    for k in range(count):
        window_start = None if k == 0 and start is None else cuts[k]
        window_stop = None if k == count - 1 and stop is None else cuts[k + 1]
        pieces.append(Piece(path, window_start, window_stop, origin + cuts[k], origin + cuts[k + 1] - 1))
    return pieces


def _divisions(pieces: List[Piece]) -> Optional[Tuple[Any, ...]]:
    """Wall-clock times: the low bound of each piece and the high bound of
    the last, when the pieces follow one another in time; None when two overlap."""
    for before, after in zip(pieces, pieces[1:]):
        if before.high >= after.low:
            return None
    bounds = [piece.low for piece in pieces] + [pieces[-1].high]
    return tuple(pandas.Timestamp(value, tz="UTC") for value in bounds)


def _table(frames: Any, sources: Optional[List[str]], path: str, width: int) -> Any:
    """A partition's DataFrame: a plain one (Dask's partitions), in time
    order, with width data byte columns and the source column when asked for."""
    try:
        table = pandas.DataFrame(frames.to_pandas(data_width=width))
    except ValueError as error:
        raise ValueError(f"{path}: {error}; read it with fd=True") from error
    if not table.index.is_monotonic_increasing:
        table = table.sort_index(kind="stable")
    if sources is not None:
        table["source"] = pandas.Categorical([path] * len(table), categories=sources)
    return table


def _read_piece(piece: Piece, ids: Any, channels: Any, sources: Optional[List[str]], on_damage: str,
                width: int) -> Any:
    opened[piece.path] += 1
    # a file's damage was looked for when the graph was built (_whole_if_damaged)
    frames = _frames.frames_of(piece.path, None, None, ids, channels, piece.start, piece.stop, on_damage,
                               windows_judged=piece.damaged)
    return _table(frames, sources, piece.path, width)
