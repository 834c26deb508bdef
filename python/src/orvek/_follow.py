"""Following a log file while it is written: the CAN frames in batches, as
the writer flushes them, until it closes the file.

    for batch in orvek.follow_frames("run.log"):
        print(len(batch), batch.identifier)

A batch holds the frames that arrived since the one before (never an empty
one). Following ends when the file's statistics block says it was closed
(the close stores it last, so every frame is in the file by then), when the
writer's lock is gone while the file is still unclosed (``orvek import``
holds one while it records: its process ended without closing the file), or
when the file did not grow for ``idle_timeout`` seconds; these two say so
with ``warnings.warn``. A writer that holds
no lock and died cannot be told from a quiet one by the file alone: without
``idle_timeout`` the follower then waits on, as ``tail -f`` does.

The wait polls the file's size, with a pause that grows to a tenth of a
second while nothing happens, so an idle follower costs next to nothing.
"""

from __future__ import annotations

import os
import struct
import time
import warnings
from typing import Any, Iterable, Iterator, List, Optional

from ._frames import _select, numpy
from ._logfile import LogFile
from ._structs import CAN_FRAME_TYPE

try:
    import fcntl
except ImportError:  # pragma: no cover - Windows has no advisory locks of this kind
    fcntl = None

_FILE_SIZE_AT = 16  # fileSize in the statistics block: 0 until the close
_FIRST_PAUSE = 0.005
_LONGEST_PAUSE = 0.1
# A frame's body behind its 32-byte header: channel, flags, length, identifier, data.
_BODY = struct.Struct("<HBBI8s")


def _closed(name: str) -> bool:
    with open(name, "rb") as file:
        block = file.read(_FILE_SIZE_AT + 8)
    return len(block) == _FILE_SIZE_AT + 8 and struct.unpack_from("<Q", block, _FILE_SIZE_AT)[0] != 0


def _writer_holds_lock(name: str) -> bool:
    """Whether a writer holds its advisory lock on the file now."""
    if fcntl is None:
        return False
    with open(name, "rb") as file:
        try:
            fcntl.flock(file.fileno(), fcntl.LOCK_SH | fcntl.LOCK_NB)
        except OSError:
            return True
    return False  # closing the file gave the shared lock back


class _Wait:
    """Waits until the file grows or following ends (see the module)."""

    def __init__(self, name: str, idle_timeout: Optional[float]) -> None:
        self.name = name
        self.idle_timeout = idle_timeout
        self.size = os.path.getsize(name)
        self.last_growth = time.monotonic()
        self.saw_writer = _writer_holds_lock(name)
        self.closed = False

    def more(self) -> bool:
        """True when the reader should read on, False when following ended."""
        if self.closed:
            return False
        pause = _FIRST_PAUSE
        while True:
            if _closed(self.name):
                self.closed = True
                return True
            size = os.path.getsize(self.name)
            if size != self.size:
                self.size, self.last_growth = size, time.monotonic()
                return True
            writing = _writer_holds_lock(self.name)
            self.saw_writer = self.saw_writer or writing
            if self.saw_writer and not writing:
                self.closed = _closed(self.name)
                if not self.closed:
                    warnings.warn(f"the writer of {self.name!r} ended without closing it", stacklevel=3)
                return self.closed
            if self.idle_timeout is not None and time.monotonic() - self.last_growth >= self.idle_timeout:
                warnings.warn(f"{self.name!r} did not grow for {self.idle_timeout} s and was never closed",
                              stacklevel=3)
                return False
            time.sleep(pause)
            pause = min(pause * 2, _LONGEST_PAUSE)


def _batch(records: List[Any], ids: Optional[Iterable[int]], channels: Optional[Iterable[int]]) -> Any:
    count = len(records)
    nanos = numpy.fromiter((r.nanoseconds for r in records), numpy.uint64, count)
    fields = [_BODY.unpack_from(r.body) for r in records]
    channel = numpy.fromiter((f[0] for f in fields), numpy.uint16, count)
    flags = numpy.fromiter((f[1] for f in fields), numpy.uint8, count)
    length = numpy.fromiter((f[2] for f in fields), numpy.uint8, count)
    identifier = numpy.fromiter((f[3] for f in fields), numpy.uint32, count)
    data = numpy.frombuffer(b"".join(f[4] for f in fields), numpy.uint8).reshape(count, 8).copy()
    return _select((nanos, channel, flags, length, identifier, data), ids, channels)


def follow_frames(path: Any, ids: Optional[Iterable[int]] = None, channels: Optional[Iterable[int]] = None,
                  idle_timeout: Optional[float] = None) -> Iterator[Any]:
    """Yields the CAN frames of a log file in batches of :class:`Frames` as
    its writer flushes them, and ends when the writer closes the file (see
    the module for the other ends). ``ids`` and ``channels`` select as in
    :func:`orvek.read_frames`; ``ids`` and ``channels`` are taken once.

    Raises :class:`DamagedFileError`, naming the file, when the closed file
    cannot be read to its end.
    """
    if numpy is None:
        raise RuntimeError("follow_frames needs numpy")
    if idle_timeout is not None and not idle_timeout > 0:
        raise ValueError(f"idle_timeout must be more than 0 seconds, not {idle_timeout!r}")
    ids = None if ids is None else list(ids)
    channels = None if channels is None else list(channels)
    name = os.fspath(path)
    wait = _Wait(name, idle_timeout)
    with LogFile(name) as log:
        while True:
            records = [r for r in iter(log.read, None) if r.type == CAN_FRAME_TYPE and len(r.body) >= _BODY.size]
            if records:
                batch = _batch(records, ids, channels)
                if len(batch):
                    yield batch
            if not wait.more():
                return
