"""CAN frames (types 1 and 100) as columns, and as a pandas DataFrame.

A classic frame is 48 bytes: the 32-byte header (timestamp at 24, its unit
in the flags at 16), then channel u16 at 32 (buses counted from 1), flags u8
at 34 (0x01 sent by the recording node, 0x02 remote frame, 0x04 error frame;
bits 4 to 7 a length code of 9 to 15), length u8 at 35, identifier u32 at 36
(bits 0 to 28; bit 31 marks a 29-bit identifier) and 8 data bytes at 40. A
CAN FD frame is 112 bytes: the same fields up to 40, its FD flags u8 at 40
(0x01 bit-rate switch, 0x02 error state indicator, 0x04 the FD format bit),
7 reserved bytes and 64 data bytes at 48.

The data of the frames read is one (n, 8) array when they are all classic,
and one (n, 64) array as soon as one of them is an FD frame: a table keeps
one row per frame, so that pandas selects, sorts and groups frames with
their bytes (a second array for the FD frames would have to be joined back
by row after every such step), while the 56 more bytes a row fall only on
files that hold FD frames. The loops collect the FD frames' bytes apart and
widen the table once at the end.

A window of time starts with the library's time seek, so a window late in a
long file costs a seek and not a read from the front. The window is taken in
stored order, as the seek takes it: from the first object at or after
``start`` up to the first object at or after ``stop``. Windows that meet at
one time therefore split a file without a gap or an overlap.
"""

from __future__ import annotations

import ctypes
import os
from ctypes import byref
from dataclasses import dataclass
from typing import Any, Iterable, Optional, Tuple

from . import _library, _native_loops
from ._library import SeekProgress
from ._logfile import largest_object, open_handle
from ._structs import CAN_FD_FRAME_SIZE, CAN_FD_FRAME_TYPE, CAN_FRAME_SIZE, CAN_FRAME_TYPE, HEADER_SIZE, \
    FileStatistics
from .errors import DamagedFileError

try:
    import numpy
except ImportError:  # pragma: no cover - depends on the machine
    numpy = None

IDENTIFIER_MASK = 0x1FFFFFFF
EXTENDED_IDENTIFIER = 0x80000000
FRAME_TX, FRAME_REMOTE, FRAME_ERROR = 0x01, 0x02, 0x04  # the bits of a frame's flags
FD_BRS, FD_ESI = 0x01, 0x02  # the bits of an FD frame's flags: bit-rate switch, error state indicator
_FD_KIND = 0x80  # the loops' kind column: this bit for an FD frame, its FD flags below
CLASSIC_WIDTH, FD_WIDTH = 8, 64  # the widths of the data array
_INDEX_TYPE = 115
_INDEX_POSITION_AT = 72  # indexRegionPosition in the statistics block
_FIRST_CAPACITY = 1 << 16
# The stored frame, as numpy reads it from a buffer of frames one behind the other.
_STORED = None if numpy is None else numpy.dtype({
    "names": ["flags_header", "timestamp", "channel", "flags", "length", "identifier", "data"],
    "formats": ["<u4", "<u8", "<u2", "u1", "u1", "<u4", ("u1", 8)],
    "offsets": [16, 24, 32, 34, 35, 36, 40],
    "itemsize": CAN_FRAME_SIZE,
})
COLUMNS = ("nanoseconds", "channel", "identifier", "extended", "flags", "length", "fd", "brs", "esi")


@dataclass
class Frames:
    """The frames of a file (or a window of it), one entry per frame.

    ``nanoseconds`` (uint64) is the time since the measurement start,
    ``seconds`` the same as float64; ``identifier`` holds the 29 or 11 bits
    of the identifier and ``extended`` whether it is a 29-bit one; ``flags``
    the frame's bits (``FRAME_TX``, ``FRAME_REMOTE``, ``FRAME_ERROR``, and a
    classic frame's length code above 8 in bits 4 to 7); ``length`` the
    number of data bytes; ``fd`` whether it is a CAN FD frame, ``brs`` and
    ``esi`` its bit-rate switch and error state indicator. ``data`` is an
    (n, 8) uint8 array, or (n, 64) when one of the frames is an FD frame
    (see the module), of which the first ``length`` bytes of a row count.
    """

    nanoseconds: Any
    channel: Any
    identifier: Any
    extended: Any
    flags: Any
    length: Any
    data: Any
    fd: Any = None
    brs: Any = None
    esi: Any = None

    def __post_init__(self) -> None:
        for name in ("fd", "brs", "esi"):
            if getattr(self, name) is None:
                setattr(self, name, numpy.zeros(len(self.nanoseconds), bool))

    def __len__(self) -> int:
        return len(self.nanoseconds)

    @property
    def seconds(self) -> Any:
        return self.nanoseconds / 1e9

    def to_pandas(self, data_width: Optional[int] = None) -> Any:
        """A DataFrame with the time in seconds as its index ("time"), the
        columns of :data:`COLUMNS` and the data bytes as data0 to data7, or
        to data63 when the data holds FD frames; ``data_width`` (8 or 64)
        sets the number of byte columns instead (ValueError when frames
        have more bytes than 8 columns hold)."""
        import pandas

        columns = {name: getattr(self, name) for name in COLUMNS}
        data = widened(self.data, self.length, data_width)
        columns.update({f"data{k}": data[:, k] for k in range(data.shape[1])})
        return pandas.DataFrame(columns, index=pandas.Index(self.seconds, name="time"))


def widened(data: Any, length: Any, width: Optional[int]) -> Any:
    """The data array with width columns (None: as it is)."""
    if width is None or width == data.shape[1]:
        return data
    if width not in (CLASSIC_WIDTH, FD_WIDTH):
        raise ValueError(f"the data is {CLASSIC_WIDTH} or {FD_WIDTH} bytes wide, not {width!r}")
    if width > data.shape[1]:
        wide = numpy.zeros((len(data), width), numpy.uint8)
        wide[:, :data.shape[1]] = data
        return wide
    if len(length) and int(length.max()) > width:
        raise ValueError(f"frames of up to {int(length.max())} data bytes do not fit {width} columns")
    return numpy.ascontiguousarray(data[:, :width])


def empty_frames() -> Frames:
    return Frames(numpy.zeros(0, numpy.uint64), numpy.zeros(0, numpy.uint16), numpy.zeros(0, numpy.uint32),
                  numpy.zeros(0, bool), numpy.zeros(0, numpy.uint8), numpy.zeros(0, numpy.uint8),
                  numpy.zeros((0, CLASSIC_WIDTH), numpy.uint8))


def read_frames(path: Any, start: Optional[int] = None, stop: Optional[int] = None,
                ids: Optional[Iterable[int]] = None, channels: Optional[Iterable[int]] = None) -> Frames:
    """Reads the CAN frames of a log file into :class:`Frames`.

    ``start`` and ``stop`` (nanoseconds) give a window of time (see the
    module); ``ids`` keeps the frames of these identifiers (without the
    29-bit mark), ``channels`` those of these buses.

    Raises :class:`DamagedFileError`, naming the file, when a frame cannot
    be read or the reading stops before the objects the file's statistics
    count.
    """
    if numpy is None:
        raise RuntimeError("read_frames needs numpy")
    name = os.fspath(path)
    api = _library.api()
    handle = open_handle(api, name, "r")
    try:
        raw = _FrameReader(api, handle, name).run(start, stop)
    finally:
        api.KTCloseHandle(handle)
    return _select(raw, ids, channels)


def _select(raw: Tuple[Any, ...], ids: Optional[Iterable[int]], channels: Optional[Iterable[int]]) -> Frames:
    nanos, channel, flags, length, identifier, kind, data = raw
    keep = None
    if ids is not None:
        keep = numpy.isin(identifier & IDENTIFIER_MASK, numpy.fromiter(ids, numpy.uint32))
    if channels is not None:
        on_channels = numpy.isin(channel, numpy.fromiter(channels, numpy.uint16))
        keep = on_channels if keep is None else keep & on_channels
    if keep is not None:
        nanos, channel, flags, length, identifier, kind, data = (column[keep] for column in raw)
    extended = (identifier & EXTENDED_IDENTIFIER) != 0
    identifier &= IDENTIFIER_MASK  # in place: the column is this call's own
    if not kind.any():  # classic frames only: columns of zeros, which cost no pass over the rows
        return Frames(nanos, channel, identifier, extended, flags, length, data)
    return Frames(nanos, channel, identifier, extended, flags, length, data, fd=(kind & _FD_KIND) != 0,
                  brs=(kind & FD_BRS) != 0, esi=(kind & FD_ESI) != 0)


def _with_fd_data(data: Any, fd_data: Any, fd_rows: Any) -> Any:
    """The (n, 8) data of all frames widened to 64 bytes a row, the FD
    frames' rows holding their own bytes; as it is without FD frames."""
    if len(fd_rows) == 0:
        return data
    wide = numpy.zeros((len(data), FD_WIDTH), numpy.uint8)
    wide[:, :CLASSIC_WIDTH] = data
    wide[fd_rows] = fd_data
    return wide


class _FrameReader:
    """One pass over one handle: the seek, the loop, the end check."""

    def __init__(self, api: Any, handle: int, name: str) -> None:
        self.api = api
        self.handle = handle
        self.name = name
        statistics = self._statistics()
        largest = largest_object(api, handle, os.path.getsize(name))
        counted = min(statistics.objectCount, largest // CAN_FRAME_SIZE)
        self.fd_capacity = 1024
        # one row more than the file counts: the loop then meets the end
        # with room to spare instead of growing the columns for nothing
        self.capacity = max(16, counted + 1) if counted else _FIRST_CAPACITY
        self.object_count = statistics.objectCount

    def _statistics(self) -> FileStatistics:
        record = FileStatistics()
        record.size = ctypes.sizeof(record)
        if not self.api.KTGetFileStatistics(self.handle, byref(record)):
            raise DamagedFileError(f"{self.name}: the statistics cannot be read")
        return record

    def run(self, start: Optional[int], stop: Optional[int]) -> Tuple[Any, ...]:
        sought = start is not None and start > 0
        if sought and not self.api.KTSeekTime(self.handle, int(start), None, SeekProgress(), 0):
            return _columns_of(empty_frames())
        loop = self._native if _native_loops.available() else self._ctypes
        status, columns = loop(None if stop is None else int(stop))
        if status == _native_loops.END:
            self._check_end(sought)
        return columns

    def _check_end(self, sought: bool) -> None:
        """The objects ended before the index of a file that has one, or,
        read from the front, before the objects a closed file counts: damage
        cut the reading short. (A never-closed file has neither; after a
        seek the count of objects read is not exact.)"""
        if _has_index(self.name):
            raise DamagedFileError(f"{self.name}: reading stops before the end of the data; the file is damaged")
        read, counted = self._statistics().objectsRead, self.object_count
        if counted and read < counted and not sought:
            raise DamagedFileError(f"{self.name}: reading stops after {read} of its {counted} objects; "
                                   "the file is damaged there")

    def _failure(self, status: int, type_number: int, size: int) -> DamagedFileError:
        if status == _native_loops.TOO_LARGE:
            return DamagedFileError(f"{self.name}: an object of type {type_number} claims {size} bytes, more "
                                    "than the file can hold")
        if type_number == CAN_FRAME_TYPE and size < CAN_FRAME_SIZE:
            return DamagedFileError(f"{self.name}: a type 1 object of {size} bytes is no CAN frame")
        if type_number == CAN_FD_FRAME_TYPE and size < CAN_FD_FRAME_SIZE:
            return DamagedFileError(f"{self.name}: a type 100 object of {size} bytes is no CAN FD frame")
        verb = "skipped" if status == _native_loops.SKIP_FAILED else "read"
        return DamagedFileError(f"{self.name}: an object of type {type_number} ({size} bytes) cannot be {verb}")

    def _native(self, stop: Optional[int]) -> Tuple[int, Tuple[Any, ...]]:
        functions = _native_loops.functions(self.api)
        capacity, fd_capacity = self.capacity, self.fd_capacity
        columns = [numpy.empty(capacity, numpy.uint64), numpy.empty(capacity, numpy.uint16),
                   numpy.empty(capacity, numpy.uint8), numpy.empty(capacity, numpy.uint8),
                   numpy.empty(capacity, numpy.uint32), numpy.empty(capacity, numpy.uint8),
                   numpy.empty((capacity, CLASSIC_WIDTH), numpy.uint8)]
        fd_columns = [numpy.empty((fd_capacity, FD_WIDTH), numpy.uint8), numpy.empty(fd_capacity, numpy.int64)]
        filled = fd_filled = 0
        while True:
            status, filled, fd_filled, type_number, size = _native_loops.extension.read_frames(
                functions, self.handle, stop, *columns, *fd_columns, filled, fd_filled)
            if status < 0:
                raise self._failure(status, type_number, size)
            if status != _native_loops.FULL:
                break
            # whichever set of columns is full grows
            if filled == capacity:
                capacity *= 2
                for column in columns:
                    column.resize((capacity,) + column.shape[1:], refcheck=False)
            if fd_filled == fd_capacity:
                fd_capacity *= 2
                for column in fd_columns:
                    column.resize((fd_capacity,) + column.shape[1:], refcheck=False)
        for column in columns:
            column.resize((filled,) + column.shape[1:], refcheck=False)
        columns[-1] = _with_fd_data(columns[-1], fd_columns[0][:fd_filled], fd_columns[1][:fd_filled])
        return status, tuple(columns)

    def _ctypes(self, stop: Optional[int]) -> Tuple[int, Tuple[Any, ...]]:
        """The same loop through ctypes: each classic frame is read in place
        into a buffer of stored frames, which numpy takes apart at the end;
        an FD frame is read into a buffer of its own, its fields up to the
        data and its first 8 bytes put into the row, its 64 bytes kept apart."""
        peek, read, skip = self.api.KTPeekObject, self.api.KTReadObjectSecure, self.api.KTSkipObject
        handle = self.handle
        frames = numpy.empty(self.capacity, _STORED)
        fd_frame = (ctypes.c_uint8 * CAN_FD_FRAME_SIZE)()
        fd_address = ctypes.addressof(fd_frame)
        fd_rows, fd_data, fd_kinds = [], [], []
        count, status = 0, _native_loops.FULL
        while status == _native_loops.FULL:
            raw = memoryview(frames.view(numpy.uint8))  # plain ints from here: the loop's cheapest reads
            words, stamps = raw.cast("I"), raw.cast("Q")
            base, rows = frames.ctypes.data, len(frames)
            while count < rows:
                at = base + CAN_FRAME_SIZE * count
                if not peek(handle, at):
                    status = _native_loops.END
                    break
                word = 12 * count
                type_number, size = words[word + 3], words[word + 2]
                # the usual object first: a well-formed frame, no stop time to watch
                if type_number == CAN_FRAME_TYPE and stop is None and size >= CAN_FRAME_SIZE and \
                        words[word + 1] & 0xFFFF == HEADER_SIZE:
                    if not read(handle, at, CAN_FRAME_SIZE):
                        raise self._failure(_native_loops.READ_FAILED, type_number, size)
                    count += 1
                    continue
                if type_number == _INDEX_TYPE:
                    status = _native_loops.INDEX_REACHED
                    break
                header_size = words[word + 1] & 0xFFFF
                timed = header_size >= HEADER_SIZE and size >= HEADER_SIZE
                if type_number == CAN_FD_FRAME_TYPE:
                    ctypes.memmove(fd_address, at, 16)
                    if size < CAN_FD_FRAME_SIZE or header_size != HEADER_SIZE or \
                            not read(handle, fd_address, CAN_FD_FRAME_SIZE):
                        raise self._failure(_native_loops.READ_FAILED, type_number, size)
                    ctypes.memmove(at + 16, fd_address + 16, 24)
                    ctypes.memmove(at + 40, fd_address + 48, 8)
                elif type_number == CAN_FRAME_TYPE or (stop is not None and timed):
                    frame = type_number == CAN_FRAME_TYPE
                    if (frame and (size < CAN_FRAME_SIZE or header_size != HEADER_SIZE)) or \
                            not read(handle, at, CAN_FRAME_SIZE if frame else HEADER_SIZE):
                        raise self._failure(_native_loops.READ_FAILED, type_number, size)
                elif not skip(handle, at):
                    raise self._failure(_native_loops.SKIP_FAILED, type_number, size)
                else:
                    continue
                if stop is not None:
                    stamp = stamps[6 * count + 3]
                    if words[word + 4] & 1:
                        stamp *= 10000
                    if stamp >= stop:
                        status = _native_loops.STOPPED
                        break
                if type_number == CAN_FD_FRAME_TYPE:
                    fd_rows.append(count)
                    fd_data.append(bytes(fd_frame[48:]))
                    fd_kinds.append(_FD_KIND | (fd_frame[40] & 0x7F))
                count += type_number in (CAN_FRAME_TYPE, CAN_FD_FRAME_TYPE)
            else:
                del raw, words, stamps  # the buffer is exported while they live
                frames.resize(2 * len(frames), refcheck=False)
        frames = frames[:count]
        nanos = frames["timestamp"].astype(numpy.uint64)
        tens = (frames["flags_header"] & 1) != 0
        nanos[tens] *= numpy.uint64(10000)
        kind = numpy.zeros(count, numpy.uint8)
        kind[fd_rows] = fd_kinds
        fd_bytes = numpy.frombuffer(b"".join(fd_data), numpy.uint8).reshape(len(fd_rows), FD_WIDTH)
        data = _with_fd_data(frames["data"].copy(), fd_bytes, numpy.array(fd_rows, numpy.int64))
        return status, (nanos, frames["channel"].copy(), frames["flags"].copy(), frames["length"].copy(),
                        frames["identifier"].copy(), kind, data)


def _has_index(name: str) -> bool:
    """Whether the statistics block names an index region (its position,
    u64 at offset 72, is not 0): a closed file's data ends where it begins."""
    with open(name, "rb") as stream:
        block = stream.read(_INDEX_POSITION_AT + 8)
    return (len(block) == _INDEX_POSITION_AT + 8 and block[:4] == b"LOGG"
            and int.from_bytes(block[_INDEX_POSITION_AT:], "little") != 0)


def _columns_of(frames: Frames) -> Tuple[Any, ...]:
    return (frames.nanoseconds, frames.channel, frames.flags, frames.length, frames.identifier,
            numpy.zeros(len(frames), numpy.uint8), frames.data)
