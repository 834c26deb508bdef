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
import datetime
import os
import warnings
from dataclasses import dataclass, field
from typing import Any, Dict, List, Optional, Tuple

from . import _library, _native_loops
from ._ending import DAMAGED, FileEnding, check_end, check_on_damage, damage_message, library_stop
from ._library import SeekProgress
from ._logfile import largest_object, open_handle, read_variable, statistics_record
from ._memory import off_huge_pages
from ._origin import Origin, RecordFollower, file_origin
from ._selection import channel_numbers, identifier_matches, window
from ._structs import CAN_FD_FRAME_SIZE, CAN_FD_FRAME_TYPE, CAN_FRAME_SIZE, CAN_FRAME_TYPE, HEADER_SIZE, \
    ObjectHeader

try:
    import numpy
except ImportError:  # pragma: no cover - depends on the machine
    numpy = None

IDENTIFIER_MASK = 0x1FFFFFFF
EXTENDED_IDENTIFIER = 0x80000000
FRAME_TX, FRAME_REMOTE, FRAME_ERROR = 0x01, 0x02, 0x04  # the bits of a frame's flags
FD_BRS, FD_ESI = 0x01, 0x02  # the bits of an FD frame's flags: bit-rate switch, error state indicator
FD_KIND = 0x80  # the loops' kind column: this bit for an FD frame, its FD flags below
CLASSIC_WIDTH, FD_WIDTH = 8, 64  # the widths of the data array
_FRAME_TYPES = (CAN_FRAME_TYPE, CAN_FD_FRAME_TYPE)
_FIRST_FD_CAPACITY = 1024
_INDEX_TYPE = 115
_FIRST_CAPACITY = 1 << 16
_NO_LIMIT = (1 << 64) - 1  # the loops' object limit of a reading not held to an intact part
# The origin record stands in front of the first frame: this many objects
# from the front are enough to find it.
_FRONT_OBJECTS = 64
# The stored frame, as numpy reads it from a buffer of frames one behind the other.
_STORED = None if numpy is None else numpy.dtype({
    "names": ["flags_header", "timestamp", "channel", "flags", "length", "identifier", "data"],
    "formats": ["<u4", "<u8", "<u2", "u1", "u1", "<u4", ("u1", 8)],
    "offsets": [16, 24, 32, 34, 35, 36, 40],
    "itemsize": CAN_FRAME_SIZE,
})
# The columns of a frame table, and the dtype of each: the one list the
# readers, the DataFrame and write_frames go by.
COLUMNS = (("nanoseconds", "uint64"), ("channel", "uint16"), ("identifier", "uint32"), ("extended", "bool"),
           ("frame_flags", "uint8"), ("length", "uint8"), ("fd", "bool"), ("brs", "bool"), ("esi", "bool"))
COLUMN_NAMES = tuple(name for name, _ in COLUMNS)
# The columns the C reading loop fills, in the order it takes them: name,
# dtype and the shape of one row's entry.
STORED_COLUMNS = (("nanoseconds", "uint64", ()), ("channel", "uint16", ()), ("frame_flags", "uint8", ()),
                  ("length", "uint8", ()), ("identifier", "uint32", ()), ("kind", "uint8", ()),
                  ("data", "uint8", (CLASSIC_WIDTH,)))
# Those it fills for the FD frames alone: their 64 bytes, and the row of each.
FD_COLUMNS = (("fd_data", "uint8", (FD_WIDTH,)), ("fd_row", "int64", ()))
DATA_COLUMNS = tuple(f"data{k}" for k in range(CLASSIC_WIDTH))
FD_DATA_COLUMNS = tuple(f"data{k}" for k in range(FD_WIDTH))
FLAGS_RENAMED = ("the frames' flags are now 'frame_flags' (pandas' own DataFrame.flags hides the name 'flags'); "
                 "'flags' goes away in the next release")


@dataclass
class Frames:
    """The frames of a file (or a window of it), one entry per frame.

    ``nanoseconds`` (uint64) is the time since the measurement start,
    ``seconds`` the same as float64 and ``times`` as UTC wall-clock times
    (numpy datetime64[ns]) from ``start``; ``identifier`` holds the 29 or 11
    bits of the identifier and ``extended`` whether it is a 29-bit one;
    ``frame_flags`` the frame's bits (``FRAME_TX``, ``FRAME_REMOTE``,
    ``FRAME_ERROR``, and a classic frame's length code above 8 in bits 4 to
    7); ``length`` the number of data bytes; ``fd`` whether it is a CAN FD
    frame, ``brs`` and ``esi`` its bit-rate switch and error state
    indicator. ``data`` is an (n, 8) uint8 array, or (n, 64) when one of the
    frames is an FD frame (see the module), of which the first ``length``
    bytes of a row count. ``start_ns`` is the recording's
    wall-clock start in nanoseconds since the Unix epoch (None when the file
    keeps none), ``interfaces`` the interface name of each channel the file
    names, ``ending`` how the file ended where the reading reached its end
    (None when a window stopped before it).
    """

    nanoseconds: Any
    channel: Any
    identifier: Any
    extended: Any
    frame_flags: Any
    length: Any
    data: Any
    start_ns: Optional[int] = None
    interfaces: Dict[int, str] = field(default_factory=dict)
    ending: Optional[FileEnding] = None
    fd: Any = None
    brs: Any = None
    esi: Any = None

    def __post_init__(self) -> None:
        for name in ("fd", "brs", "esi"):
            if getattr(self, name) is None:  # classic frames: columns of zeros, which cost no pass over the rows
                setattr(self, name, numpy.zeros(len(self.nanoseconds), bool))

    def __len__(self) -> int:
        return len(self.nanoseconds)

    @property
    def flags(self) -> Any:
        """The old name of ``frame_flags``."""
        warnings.warn(FLAGS_RENAMED, DeprecationWarning, stacklevel=2)
        return self.frame_flags

    @property
    def seconds(self) -> Any:
        return self.nanoseconds / 1e9

    @property
    def start(self) -> Optional[datetime.datetime]:
        """The recording's wall-clock start (UTC, to the microsecond), None when the file keeps none."""
        if self.start_ns is None:
            return None
        epoch = datetime.datetime(1970, 1, 1, tzinfo=datetime.timezone.utc)
        return epoch + datetime.timedelta(microseconds=self.start_ns // 1000)

    @property
    def times(self) -> Any:
        """The frames' UTC wall-clock times (datetime64[ns]): the start plus
        their time; a file without a start counts from the Unix epoch."""
        return (self.nanoseconds.astype(numpy.int64) + numpy.int64(self.start_ns or 0)).view("datetime64[ns]")

    def to_pandas(self, index: str = "time", data_width: Optional[int] = None) -> Any:
        """A DataFrame of the frames: the columns of :data:`COLUMNS` and the
        data bytes as data0 to data7, or to data63 when the data holds FD
        frames (``data_width``, 8 or 64, sets the number of byte columns
        instead; ValueError when frames have more bytes than 8 columns
        hold), indexed by

        - ``index="time"`` (default): the wall-clock time, a UTC
          DatetimeIndex in nanoseconds, on which ``resample``,
          ``between_time`` and joins with other timed data work;
        - ``index="seconds"``: the seconds since the recording's start (float).

        ``attrs`` keeps the start and the interface names, which
        :func:`orvek.write_frames` writes back.
        """
        import pandas

        if index not in ("time", "seconds"):
            raise ValueError(f"index is 'time' or 'seconds', not {index!r}")
        columns = {name: getattr(self, name) for name in COLUMN_NAMES}
        data = widened(self.data, self.length, data_width)
        columns.update({name: data[:, k] for k, name in enumerate(FD_DATA_COLUMNS[:data.shape[1]])})
        if index == "time":
            labels = pandas.DatetimeIndex(self.times, name="time").tz_localize("UTC")
        else:
            labels = pandas.Index(self.seconds, name="seconds")
        table = frame_table()(columns, index=labels)
        table.attrs.update(start=None if self.start_ns is None else pandas.Timestamp(self.start_ns, tz="UTC"),
                           interfaces=dict(self.interfaces))
        return table


_TABLE: Any = None


def frame_table() -> Any:
    """The DataFrame class of frame tables: a DataFrame in which the old
    column name 'flags' still reads 'frame_flags', with a warning."""
    global _TABLE
    if _TABLE is None:
        import pandas

        class FrameTable(pandas.DataFrame):
            @property
            def _constructor(self) -> Any:
                return FrameTable

            def __getitem__(self, key: Any) -> Any:
                if isinstance(key, str) and key == "flags" and "flags" not in self.columns and \
                        "frame_flags" in self.columns:
                    warnings.warn(FLAGS_RENAMED, DeprecationWarning, stacklevel=2)
                    key = "frame_flags"
                return super().__getitem__(key)

        _TABLE = FrameTable
    return _TABLE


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
    return Frames(**{name: numpy.zeros(0, dtype) for name, dtype in COLUMNS},
                  data=numpy.zeros((0, CLASSIC_WIDTH), numpy.uint8))


def read_frames(path: Any, start: Any = None, stop: Any = None, ids: Any = None, channels: Any = None, *,
                start_ns: Optional[int] = None, stop_ns: Optional[int] = None, on_damage: str = "raise") -> Frames:
    """Reads the CAN frames of a log file into :class:`Frames`.

    ``start`` and ``stop`` give a window of time (see the module): seconds
    from the recording's start (int or float), a ``timedelta``, or an
    absolute ``datetime`` / ``pandas.Timestamp`` (naive ones are UTC);
    ``start_ns`` and ``stop_ns`` the same in nanoseconds. ``ids`` keeps the
    frames of these identifiers: numbers, ``(id, mask)`` pairs or
    :class:`orvek.CanId`; an identifier up to 0x7FF matches 11-bit frames,
    one above it 29-bit frames, as the tool's ``--id``; error frames never
    match. ``channels`` keeps those of these buses, by number (from 1) or
    interface name ("can1"). A single value works where a list does.

    ``on_damage``: where the file is damaged, "raise" (the default) raises
    :class:`DamagedFileError` naming the file, the offset, the intact
    objects before it and ``orvek recover``; "stop" returns the frames of
    the intact part and warns with the same words. A file whose writer was
    killed ends at its last complete object: no error, no warning.
    ``ending`` of the result says how the file ended.
    """
    return frames_of(path, start, stop, ids, channels, start_ns, stop_ns, on_damage)


def frames_of(path: Any, start: Any, stop: Any, ids: Any, channels: Any, start_ns: Optional[int],
              stop_ns: Optional[int], on_damage: str, windows_judged: bool = True) -> Frames:
    """read_frames; ``windows_judged=False`` for a caller that looked for
    damage itself (a Dask partition of a file walked when the graph was
    built), so that a window that stops before the end is not walked."""
    if numpy is None:
        raise RuntimeError("read_frames needs numpy")
    check_on_damage(on_damage)
    name = os.fspath(path)
    api = _library.api()
    handle = open_handle(api, name, "r")
    try:
        reader = _FrameReader(api, handle, name, on_damage)
        reader.windows_judged = windows_judged
        low, high = window(start, stop, start_ns, stop_ns, reader.origin.start_ns)
        raw = reader.run(low, high)
    finally:
        api.KTCloseHandle(handle)
    return _select(raw, identifier_matches(ids), channel_numbers(channels, reader.origin.interfaces),
                   reader.origin, reader.ending)


def _select(raw: Tuple[Any, ...], ids: Optional[List[Tuple[int, int, bool]]], channels: Optional[List[int]],
            origin: Origin, ending: Optional[FileEnding]) -> Frames:
    columns = {name: column for (name, _, _), column in zip(STORED_COLUMNS, raw)}
    kind = columns.pop("kind")
    if kind.any():
        columns.update(fd=(kind & FD_KIND) != 0, brs=(kind & FD_BRS) != 0, esi=(kind & FD_ESI) != 0)
    identifier = columns["identifier"]
    columns["extended"] = (identifier & EXTENDED_IDENTIFIER) != 0
    identifier &= IDENTIFIER_MASK  # in place: the column is this call's own
    keep = None
    if ids is not None:
        keep = _identifier_selection(identifier, columns["extended"], columns["frame_flags"], ids)
    if channels is not None:
        on_channels = numpy.isin(columns["channel"], numpy.array(channels, numpy.uint16))
        keep = on_channels if keep is None else keep & on_channels
    if keep is not None:
        columns = {name: column[keep] for name, column in columns.items()}
    return Frames(**columns, start_ns=origin.start_ns, interfaces=dict(origin.interfaces), ending=ending)


def _identifier_selection(identifier: Any, extended: Any, flags: Any, ids: List[Tuple[int, int, bool]]) -> Any:
    """The frames that one of the matches selects, error frames never."""
    keep = numpy.zeros(len(identifier), bool)
    for wide in (False, True):
        exact = [number for number, mask, width in ids if width == wide and mask == (IDENTIFIER_MASK if wide else 0x7FF)]
        if exact:
            keep |= (extended == wide) & numpy.isin(identifier, numpy.array(exact, numpy.uint32))
    for number, mask, wide in ids:
        if mask != (IDENTIFIER_MASK if wide else 0x7FF):
            keep |= (extended == wide) & ((identifier & numpy.uint32(mask)) == numpy.uint32(number & mask))
    return keep & ((flags & FRAME_ERROR) == 0)


def recording_origin(name: str) -> Origin:
    """The wall-clock start and interface names of a file, as read_frames finds them."""
    api = _library.api()
    handle = open_handle(api, name, "r")
    try:
        return _FrameReader(api, handle, name, "raise").origin
    finally:
        api.KTCloseHandle(handle)


class _FrameReader:
    """One pass over one handle: the seek, the loop, the end check."""

    def __init__(self, api: Any, handle: int, name: str, on_damage: str, limit: Optional[int] = None) -> None:
        self.api = api
        self.handle = handle
        self.name = name
        self.on_damage = on_damage
        self.statistics = statistics_record(api, handle, name)
        largest = largest_object(api, handle, os.path.getsize(name))
        counted = min(self.statistics.objectCount, largest // CAN_FRAME_SIZE)
        # one row more than the file counts: the loop then meets the end
        # with room to spare instead of growing the columns for nothing
        self.capacity = max(16, counted + 1) if counted else _FIRST_CAPACITY
        self.origin = file_origin(api, handle, self.statistics)
        self.follower: Optional[RecordFollower] = None
        # the objects this reading may pass: a reading again, held to the
        # intact part of a damaged file, takes no records (the first reading
        # followed them) and stops after the last intact object
        self.limit = limit
        if not self.origin.from_attributes and limit is None:
            # a file its writer never closed: the origin travels in records
            self.follower = RecordFollower(self.origin)
            self._read_front()
        self.ending: Optional[FileEnding] = None
        self.passed = 0
        self.window_stopped = False  # the reading ended at its stop time, before the end
        self.windows_judged = True
        self.header = ObjectHeader()

    def _read_front(self) -> None:
        """The origin records in front of the first frame, from a handle of
        their own (the reading proper may begin with a seek)."""
        handle = open_handle(self.api, self.name, "r")
        try:
            header = ObjectHeader()
            for _ in range(_FRONT_OBJECTS):
                if not self.api.KTPeekObject(handle, ctypes.byref(header)) or header.objectType in _FRAME_TYPES:
                    return
                if header.objectType == 65:
                    record = read_variable(self.api, handle, header)
                    if record is None:
                        return
                    self.follower.seen(record)  # type: ignore[union-attr]
                elif not self.api.KTSkipObject(handle, ctypes.byref(header)):
                    return
        finally:
            self.api.KTCloseHandle(handle)

    def run(self, start: Optional[int], stop: Optional[int]) -> Tuple[Any, ...]:
        columns = self._read(start, stop)
        ending = self.ending
        if ending is not None and ending.kind == DAMAGED and (start is not None or self.passed > ending.objects):
            # the library read on behind the damage (a damaged container it
            # took for whole, or one a seek passed over): the intact part is
            # what the tool keeps, the objects in front of the damage, so the
            # rows come from a reading again that stops there
            columns = self._intact(start, stop, ending.objects)
        elif self.window_stopped and self.windows_judged and self.on_damage == "stop":
            columns = self._window_intact(start, stop, columns)
        return columns

    def _window_intact(self, start: Optional[int], stop: Optional[int],
                       columns: Tuple[Any, ...]) -> Tuple[Any, ...]:
        """A window that ended at its stop time never met the end of the
        file, and behind a damaged middle container (which the seek passes
        over through the index) its frames are not of the intact part. The
        stop mode promises the intact part alone: the stored bytes are
        walked, and in a damaged file the window is read again, held to the
        objects in front of the damage; where that drops frames, the
        reading says so as at the end of the file."""
        from ._walk import walk

        walked = walk(self.name)
        if walked.kind != DAMAGED:
            return columns
        intact = self._intact(start, stop, walked.objects)
        if len(intact[0]) == len(columns[0]):
            return columns  # the window ends in front of the damage: nothing to say, as of any window
        self.ending = walked
        warnings.warn(damage_message(self.name, walked, walked.objects, ""), stacklevel=5)
        return intact

    def _read(self, start: Optional[int], stop: Optional[int]) -> Tuple[Any, ...]:
        sought = start is not None
        if sought:
            self.follower = None  # the records met behind a seek would repeat what the front gave
            if not self.api.KTSeekTime(self.handle, int(start), None, SeekProgress(), 0):
                # nothing at or after start: the end of the file, judged as any other
                if self.limit is None:
                    self._judge(_native_loops.END, sought, 0, 0)
                return _columns_of(empty_frames())
        loop = self._native if _native_loops.available() else self._ctypes
        status, type_number, size, columns = loop(stop)
        if self.limit is None:
            self._judge(status, sought, type_number, size)
        return columns

    def _intact(self, start: Optional[int], stop: Optional[int], objects: int) -> Tuple[Any, ...]:
        """The rows of the same window among the file's first ``objects``
        objects, read on a handle of their own from the first object: the
        count of objects a seek passed over is not exact in every file, the
        count from the front is. The window's start is then the first frame
        at or after it, where the seek lands in a file in time order."""
        handle = open_handle(self.api, self.name, "r")
        try:
            columns = _FrameReader(self.api, handle, self.name, self.on_damage, limit=objects)._read(None, stop)
        finally:
            self.api.KTCloseHandle(handle)
        if start is None:
            return columns
        later = numpy.flatnonzero(columns[0] >= numpy.uint64(start))
        first = int(later[0]) if len(later) else len(columns[0])
        return tuple(column[first:] for column in columns)

    def _left(self) -> int:
        """The objects the loop may still pass."""
        return _NO_LIMIT if self.limit is None else max(0, self.limit - self.passed)

    def _judge(self, status: int, sought: bool, type_number: int, size: int) -> None:
        """How the reading ended: a window that stopped before the end says
        nothing of it (run looks further in the stop mode); everything else
        is judged as the tool judges it, a reading behind a seek against a
        walk of the stored bytes (the seek may have passed over a damaged
        container: a selection must not hide damage)."""
        if status == _native_loops.STOPPED:
            self.window_stopped = True
            return
        if status == _native_loops.INDEX_REACHED:
            # the data region read to its end: the index and comments behind
            # it are not this reading's count, so only damage can be said
            statistics = statistics_record(self.api, self.handle, self.name)
            self.ending = check_end(self.name, statistics, self.passed, not sought, "", self.on_damage,
                                    stacklevel=7, whole=False)
            return
        failed = ""
        if status < 0:
            failed = library_stop(type_number, size, too_large=status == _native_loops.TOO_LARGE)
            if type_number == CAN_FRAME_TYPE and size < CAN_FRAME_SIZE:
                failed = f"a type 1 object of {size} bytes is no CAN frame"
            if type_number == CAN_FD_FRAME_TYPE and size < CAN_FD_FRAME_SIZE:
                failed = f"a type 100 object of {size} bytes is no CAN FD frame"
        statistics = statistics_record(self.api, self.handle, self.name)
        self.ending = check_end(self.name, statistics, self.passed, not sought, failed, self.on_damage, stacklevel=7)

    def _record(self, peeked: bytes) -> bool:
        """Reads the type 65 object the loop left peeked (its base header:
        ``peeked``) into the records followed; False when the library cannot
        read it."""
        ctypes.memmove(ctypes.byref(self.header), peeked, ctypes.sizeof(self.header))
        record = read_variable(self.api, self.handle, self.header)
        if record is None:
            return False
        self.passed += 1
        self.follower.seen(record)  # type: ignore[union-attr]
        return True

    def _native(self, stop: Optional[int]) -> Tuple[int, int, int, Tuple[Any, ...]]:
        functions = _native_loops.functions(self.api)
        capacity, fd_capacity = self.capacity, _FIRST_FD_CAPACITY
        columns = [numpy.empty((capacity,) + shape, dtype) for _, dtype, shape in STORED_COLUMNS]
        fd_columns = [numpy.empty((fd_capacity,) + shape, dtype) for _, dtype, shape in FD_COLUMNS]
        off_huge_pages(columns)
        filled = fd_filled = 0
        while True:
            status, filled, fd_filled, type_number, size, passed, peeked = _native_loops.extension.read_frames(
                functions, self.handle, stop, *columns, *fd_columns, filled, fd_filled, self.follower is not None,
                self._left())
            self.passed += passed
            if status == _native_loops.RECORD_MET:
                if self._record(peeked):
                    continue
                status, type_number, size = _native_loops.READ_FAILED, self.header.objectType, \
                    self.header.objectSize
            if status != _native_loops.FULL:
                break
            # whichever set of columns is full grows
            if filled == capacity:
                capacity *= 2
                for column in columns:
                    column.resize((capacity,) + column.shape[1:], refcheck=False)
                off_huge_pages(columns)
            if fd_filled == fd_capacity:
                fd_capacity *= 2
                for column in fd_columns:
                    column.resize((fd_capacity,) + column.shape[1:], refcheck=False)
        for column in columns:
            column.resize((filled,) + column.shape[1:], refcheck=False)
        columns[-1] = _with_fd_data(columns[-1], fd_columns[0][:fd_filled], fd_columns[1][:fd_filled])
        return status, type_number, size, tuple(columns)

    def _ctypes(self, stop: Optional[int]) -> Tuple[int, int, int, Tuple[Any, ...]]:
        """The same loop through ctypes: each classic frame is read in place
        into a buffer of stored frames, which numpy takes apart at the end; an
        FD frame is read into a buffer of its own, its fields up to the data
        and its first 8 bytes put into the row, its 64 bytes kept apart."""
        peek, read, skip = self.api.KTPeekObject, self.api.KTReadObjectSecure, self.api.KTSkipObject
        handle = self.handle
        frames = numpy.empty(self.capacity, _STORED)
        fd_frame = (ctypes.c_uint8 * CAN_FD_FRAME_SIZE)()
        fd_address = ctypes.addressof(fd_frame)
        fd_rows: List[int] = []
        fd_data: List[bytes] = []
        fd_kinds: List[int] = []
        off_huge_pages([frames])
        count, status = 0, _native_loops.FULL
        failed_type = failed_size = 0
        # the intact part's objects: checked only in a reading held to them
        limited, last = self.limit is not None, self.limit
        while status == _native_loops.FULL:
            raw = memoryview(frames.view(numpy.uint8))  # plain ints from here: the loop's cheapest reads
            words, stamps = raw.cast("I"), raw.cast("Q")
            base, rows = frames.ctypes.data, len(frames)
            while count < rows:
                at = base + CAN_FRAME_SIZE * count
                if limited and self.passed >= last:
                    status = _native_loops.STOPPED
                    break
                if not peek(handle, at):
                    status = _native_loops.END
                    break
                word = 12 * count
                type_number, size = words[word + 3], words[word + 2]
                # the usual object first: a well-formed frame, no stop time to watch
                if type_number == CAN_FRAME_TYPE and stop is None and size >= CAN_FRAME_SIZE and \
                        words[word + 1] & 0xFFFF == HEADER_SIZE:
                    if not read(handle, at, CAN_FRAME_SIZE):
                        status, failed_type, failed_size = _native_loops.READ_FAILED, type_number, size
                        break
                    self.passed += 1
                    count += 1
                    continue
                if type_number == _INDEX_TYPE:
                    status = _native_loops.INDEX_REACHED
                    break
                if type_number == 65 and self.follower is not None:
                    if self._record(bytes(raw[at - base:at - base + 16])):
                        continue
                    status, failed_type, failed_size = _native_loops.READ_FAILED, type_number, size
                    break
                header_size = words[word + 1] & 0xFFFF
                timed = header_size >= HEADER_SIZE and size >= HEADER_SIZE
                fd = type_number == CAN_FD_FRAME_TYPE
                if fd:
                    ctypes.memmove(fd_address, at, 16)
                    if size < CAN_FD_FRAME_SIZE or header_size != HEADER_SIZE or \
                            not read(handle, fd_address, CAN_FD_FRAME_SIZE):
                        status, failed_type, failed_size = _native_loops.READ_FAILED, type_number, size
                        break
                    ctypes.memmove(at + 16, fd_address + 16, 24)  # the header's rest and the fields to the data
                    ctypes.memmove(at + 40, fd_address + 48, 8)
                elif type_number == CAN_FRAME_TYPE or (stop is not None and timed):
                    frame = type_number == CAN_FRAME_TYPE
                    if (frame and (size < CAN_FRAME_SIZE or header_size != HEADER_SIZE)) or \
                            not read(handle, at, CAN_FRAME_SIZE if frame else HEADER_SIZE):
                        status, failed_type, failed_size = _native_loops.READ_FAILED, type_number, size
                        break
                elif not skip(handle, at):
                    status, failed_type, failed_size = _native_loops.SKIP_FAILED, type_number, size
                    break
                else:
                    self.passed += 1
                    continue
                self.passed += 1
                if stop is not None:
                    stamp = stamps[6 * count + 3]
                    if words[word + 4] & 1:
                        stamp *= 10000
                    if stamp >= stop:
                        status = _native_loops.STOPPED
                        break
                if fd:
                    fd_rows.append(count)
                    fd_data.append(bytes(fd_frame[48:]))
                    fd_kinds.append(FD_KIND | (fd_frame[40] & 0x7F))
                count += type_number in _FRAME_TYPES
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
        return status, failed_type, failed_size, (nanos, frames["channel"].copy(), frames["flags"].copy(),
                                                  frames["length"].copy(), frames["identifier"].copy(), kind, data)


def _with_fd_data(data: Any, fd_data: Any, fd_rows: Any) -> Any:
    """The (n, 8) data of all frames widened to 64 bytes a row, the FD
    frames' rows holding their own bytes; as it is without FD frames."""
    if len(fd_rows) == 0:
        return data
    wide = numpy.zeros((len(data), FD_WIDTH), numpy.uint8)
    wide[:, :CLASSIC_WIDTH] = data
    wide[fd_rows] = fd_data
    return wide


def _columns_of(frames: Frames) -> Tuple[Any, ...]:
    return tuple(numpy.zeros(len(frames), numpy.uint8) if name == "kind" else getattr(frames, name)
                 for name, _, _ in STORED_COLUMNS)

