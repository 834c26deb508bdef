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

import ctypes
import os
import struct
import time
import warnings
from typing import Any, Iterable, Iterator, List, Optional

from . import _library
from ._frames import FD_KIND, FD_WIDTH, _select, _with_fd_data, numpy, recording_origin
from ._logfile import open_handle
from ._selection import channel_numbers, identifier_matches
from ._structs import CAN_FD_FRAME_SIZE, CAN_FD_FRAME_TYPE, CAN_FRAME_SIZE, CAN_FRAME_TYPE, ObjectHeader
from .errors import DamagedFileError

try:
    import fcntl
except ImportError:  # pragma: no cover - Windows has no advisory locks of this kind
    fcntl = None

_FILE_SIZE_AT = 16  # fileSize in the statistics block: 0 until the close
_FIRST_PAUSE = 0.005
_LONGEST_PAUSE = 0.1
_TEN_MICROS = 0x1  # the time unit bit of a frame's flags
# A stored frame: the time unit in the flags at 16, the time at 24, then
# channel, flags, length, identifier at 32; a classic frame's 8 data bytes
# at 40, an FD frame's FD flags at 40 and its 64 bytes at 48.
_FRAME = struct.Struct("<16xI4xQHBBI")
_SIZES = {CAN_FRAME_TYPE: CAN_FRAME_SIZE, CAN_FD_FRAME_TYPE: CAN_FD_FRAME_SIZE}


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


class _Reader:
    """Reads on from where it stopped each time the file has grown: a handle
    of the library keeps its place at the end of what is there. (A
    :class:`LogFile` judges its end once and stays there.)"""

    def __init__(self, name: str) -> None:
        self.name = name
        self.api = _library.api()
        self.handle = open_handle(self.api, name, "r")
        self.header = ObjectHeader()
        self.buffer = ctypes.create_string_buffer(CAN_FD_FRAME_SIZE)
        self.objects = 0

    def close(self) -> None:
        self.api.KTCloseHandle(self.handle)

    def frames(self, closed: bool) -> List[bytes]:
        """The stored frames the file holds beyond the last call. Where an
        object cannot be read, a writer may still be writing its container;
        in a closed file that is damage."""
        found = []
        while self.api.KTPeekObject(self.handle, ctypes.byref(self.header)):
            size = _SIZES.get(self.header.objectType)
            if size is not None and self.header.objectSize >= size:
                ctypes.memmove(self.buffer, ctypes.byref(self.header), ctypes.sizeof(self.header))
                done = self.api.KTReadObjectSecure(self.handle, self.buffer, size)
                if done:
                    found.append(self.buffer.raw[:size])
            else:
                done = self.api.KTSkipObject(self.handle, ctypes.byref(self.header))
            if not done:
                if closed:
                    raise DamagedFileError(f"{self.name}: reading stops after object {self.objects}; "
                                           f"orvek recover {self.name} OUT gets the intact part out")
                break
            self.objects += 1
        return found


def _columns(stored: List[bytes]) -> tuple:
    """The stored columns of the frames, as read_frames gathers them."""
    count = len(stored)
    fields = [_FRAME.unpack_from(frame) for frame in stored]
    nanos = numpy.fromiter((f[1] * 10000 if f[0] & _TEN_MICROS else f[1] for f in fields), numpy.uint64, count)
    channel = numpy.fromiter((f[2] for f in fields), numpy.uint16, count)
    flags = numpy.fromiter((f[3] for f in fields), numpy.uint8, count)
    length = numpy.fromiter((f[4] for f in fields), numpy.uint8, count)
    identifier = numpy.fromiter((f[5] for f in fields), numpy.uint32, count)
    fd_rows = [row for row, frame in enumerate(stored) if len(frame) == CAN_FD_FRAME_SIZE]
    kind = numpy.zeros(count, numpy.uint8)
    kind[fd_rows] = [FD_KIND | (stored[row][40] & 0x7F) for row in fd_rows]
    data = numpy.frombuffer(b"".join(frame[40:48] for frame in stored), numpy.uint8).reshape(count, 8).copy()
    fd_data = numpy.frombuffer(b"".join(stored[row][48:48 + FD_WIDTH] for row in fd_rows),
                               numpy.uint8).reshape(len(fd_rows), FD_WIDTH)
    data = _with_fd_data(data, fd_data, numpy.array(fd_rows, numpy.int64))
    return nanos, channel, flags, length, identifier, kind, data


def follow_frames(path: Any, ids: Optional[Iterable[int]] = None, channels: Optional[Iterable[int]] = None,
                  idle_timeout: Optional[float] = None) -> Iterator[Any]:
    """Yields the CAN frames of a log file in batches of :class:`Frames` as
    its writer flushes them, and ends when the writer closes the file (see
    the module for the other ends). ``ids`` and ``channels`` select as in
    :func:`orvek.read_frames` (channels also by interface name).

    Raises :class:`DamagedFileError`, naming the file, when the closed file
    cannot be read to its end.
    """
    if numpy is None:
        raise RuntimeError("follow_frames needs numpy")
    if idle_timeout is not None and not idle_timeout > 0:
        raise ValueError(f"idle_timeout must be more than 0 seconds, not {idle_timeout!r}")
    matches = identifier_matches(ids)
    name = os.fspath(path)
    wait = _Wait(name, idle_timeout)
    origin = None
    reader = _Reader(name)
    try:
        while True:
            stored = reader.frames(wait.closed)
            if stored:
                raw = _columns(stored)
                # The start and the interface names, from the origin records
                # that a recording writes as it meets them: read again when a
                # batch brings a channel they do not name yet.
                if origin is None or not set(int(c) for c in numpy.unique(raw[1])) <= set(origin.interfaces):
                    origin = recording_origin(name)
                batch = _select(raw, matches, channel_numbers(channels, origin.interfaces), origin, None)
                if len(batch):
                    yield batch
            if not wait.more():
                return
    finally:
        reader.close()
