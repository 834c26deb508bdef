"""Many recordings as one Dask DataFrame of CAN frames.

    import orvek.dask
    frames = orvek.dask.read_frames("recordings/*.log")      # lazy
    frames.loc[3600.0:3660.0].compute()                       # one minute

One partition per file, and a file larger than ``split_size`` bytes cut into
windows of time that each begin with the library's time seek, so that one
long recording is read by several workers at once. Each partition holds the
frames of its window as :meth:`orvek.Frames.to_pandas` gives them (the time
in seconds as the index), with 8 data byte columns, or 64 with ``fd=True``
for recordings of CAN FD frames: a Dask DataFrame has one set of columns for
all its partitions, which it must know before it reads any.

The partitions know their time bounds. When the files follow one another in
time (a day of recordings, say), these become the DataFrame's divisions, and
a selection by time (``.loc``) reads only the files it touches. Files that
overlap in time (several vehicles at once) leave the divisions unknown; the
``start`` and ``stop`` arguments prune whole files in either case. The
bounds come from each file's first frame and from time seeks at its end;
they assume that a file's times do not go backwards.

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
from typing import Any, Iterable, List, Optional, Sequence, Tuple, Union

import dask.dataframe

from . import _frames
from ._logfile import LogFile
from ._structs import CAN_FD_FRAME_TYPE, CAN_FRAME_TYPE
from .errors import DamagedFileError, OrvekError

DEFAULT_SPLIT_SIZE = 64 << 20
# Partitions read in this process, by file: the tests count how many files a
# selection made the workers open.
opened: "collections.Counter[str]" = collections.Counter()


@dataclass(frozen=True)
class Piece:
    """One partition: the frames of ``path`` from ``start`` to ``stop``
    (nanoseconds, None for the file's own ends), whose times lie in
    [low, high] as far as the file's bounds tell."""

    path: str
    start: Optional[int]
    stop: Optional[int]
    low: int
    high: int


def read_frames(paths: Union[str, "os.PathLike[str]", Sequence[Union[str, "os.PathLike[str]"]]],
                start: Optional[int] = None, stop: Optional[int] = None, ids: Optional[Iterable[int]] = None,
                channels: Optional[Iterable[int]] = None, split_size: int = DEFAULT_SPLIT_SIZE,
                fd: bool = False) -> Any:
    """A Dask DataFrame of the CAN frames of many log files.

    ``paths`` is a glob pattern, a folder (its ``*.log`` files) or a list of
    files; ``start``, ``stop``, ``ids`` and ``channels`` select as
    :func:`orvek.read_frames` does, in every file. Files without frames in
    the window give no partition. A file that cannot be read raises
    :class:`orvek.DamagedFileError` naming it, here for what the bounds
    need, or when the partition is computed. ``fd`` gives the data bytes 64
    columns (data0 to data63) instead of 8; without it a partition that
    holds an FD frame of more than 8 bytes raises ValueError when computed,
    rather than lose its bytes.
    """
    if split_size <= 0:
        raise ValueError(f"split_size is a positive number of bytes, not {split_size!r}")
    pieces: List[Piece] = []
    for path in _expand(paths):
        bounds = time_bounds(path)
        if bounds is not None:
            pieces += _split(path, bounds, os.path.getsize(path), split_size, start, stop)
    pieces.sort(key=lambda piece: (piece.low, piece.high))
    width = _frames.FD_WIDTH if fd else _frames.CLASSIC_WIDTH
    selection = (None if ids is None else tuple(ids), None if channels is None else tuple(channels), width)
    meta = _frames.empty_frames().to_pandas(data_width=width)
    if not pieces:
        return dask.dataframe.from_pandas(meta, npartitions=1)
    return dask.dataframe.from_map(_read_piece, pieces, args=selection, meta=meta, divisions=_divisions(pieces),
                                   label="orvek-read-frames", enforce_metadata=False)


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
    nanoseconds, or None for a file without frames."""
    try:
        with LogFile(path) as log:
            first = next((record.nanoseconds for record in log
                          if record.type in (CAN_FRAME_TYPE, CAN_FD_FRAME_TYPE)), None)
            if first is None:
                return None
            return first, _last_time(log, first)
    except OrvekError as error:
        if path in str(error):
            raise
        raise DamagedFileError(f"{path}: {error}") from error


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
           stop: Optional[int]) -> List[Piece]:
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
        pieces.append(Piece(path, window_start, window_stop, cuts[k], cuts[k + 1] - 1))
    return pieces


def _divisions(pieces: List[Piece]) -> Optional[Tuple[float, ...]]:
    """Seconds: the low bound of each piece and the high bound of the last,
    when the pieces follow one another in time; None when two overlap."""
    for before, after in zip(pieces, pieces[1:]):
        if before.high >= after.low:
            return None
    return tuple(piece.low / 1e9 for piece in pieces) + (pieces[-1].high / 1e9,)


def _read_piece(piece: Piece, ids: Optional[Tuple[int, ...]], channels: Optional[Tuple[int, ...]],
                width: int) -> Any:
    opened[piece.path] += 1
    frames = _frames.read_frames(piece.path, start=piece.start, stop=piece.stop, ids=ids, channels=channels)
    try:
        return frames.to_pandas(data_width=width)
    except ValueError as error:
        raise ValueError(f"{piece.path}: {error}; read it with fd=True") from error
