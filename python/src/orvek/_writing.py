"""Whole tables of CAN frames written back as a log file.

The frames go to the library in one C loop (the extension's write_frames),
one KTWriteObject per row, without the interpreter in between. The file
keeps what ``read_frames`` gives back besides the frames: the wall-clock
start (the measurement start to the millisecond, and ``candump.start`` to
the microsecond, as the tool's import keeps it) and the interface names
(``candump.interface.N``), as comment attributes and, for a writer killed
before its close, as an origin record in front of the first frame.
"""

from __future__ import annotations

import datetime
from typing import Any, Dict, Mapping, Optional, Tuple

from . import _native_loops
from ._frames import CLASSIC_WIDTH, COLUMN_NAMES, DATA_COLUMNS, EXTENDED_IDENTIFIER, FD_BRS, FD_DATA_COLUMNS, FD_ESI, \
    FD_KIND, FD_WIDTH, Frames
from ._logfile import LogFile
from ._origin import RECORD_KIND, Origin, origin_record
from ._selection import nanoseconds_since_epoch
from ._structs import CAN_FD_FRAME_BODY, CAN_FD_FRAME_TYPE, CAN_FRAME_BODY, CAN_FRAME_TYPE, FD_LENGTHS

try:
    import numpy
except ImportError:  # pragma: no cover - depends on the machine
    numpy = None


def write_frames(path: Any, frames: Any, *, start: Any = None, interfaces: Optional[Mapping[int, str]] = None,
                 level: int = 6, comments: Optional[Mapping[str, str]] = None) -> int:
    """Writes a table of CAN frames as a new log file and returns the count.

    ``frames`` is :class:`orvek.Frames` or a DataFrame as ``to_pandas()``
    gives it (a "time" DatetimeIndex or a "seconds" index; the columns
    channel, identifier, extended, frame_flags, length and data0 to data7,
    and for CAN FD frames fd, brs, esi and data0 to data63).
    The times: with a wall-clock index, the index; else the nanoseconds
    column, else the seconds index. ``start`` (a datetime, pandas.Timestamp
    or nanoseconds since the Unix epoch) is the wall-clock time of time 0;
    by default the table's own (``Frames.start_ns``, ``DataFrame.attrs``,
    else the first row's wall-clock time less its nanoseconds).
    ``interfaces`` names the channels (default: the table's). ``comments``
    adds comment attributes. ``read_frames`` of the file equals the table.
    """
    if numpy is None:
        raise RuntimeError("write_frames needs numpy")
    columns, start_ns, names = _columns(frames, start)
    if interfaces is not None:
        names = {int(channel): str(name) for channel, name in interfaces.items()}
    _check(columns)
    origin = Origin(start_ns=start_ns, interfaces=names)
    with LogFile(path, "w", level) as log:
        if start_ns is not None:
            log.set_measurement_start(datetime.datetime(1970, 1, 1, tzinfo=datetime.timezone.utc)
                                      + datetime.timedelta(microseconds=start_ns // 1000))
        if origin.attributes() and log._api.has("KTWriteMetadata"):
            log.write_metadata(RECORD_KIND, origin_record(origin))
        for name, value in list(origin.attributes()) + list((comments or {}).items()):
            log.comments[name] = value
        written = _write_rows(log, columns)
    return written


def _write_rows(log: LogFile, columns: Tuple[Any, ...]) -> int:
    nanos, channel, flags, length, identifier, kind, data = columns
    count = len(nanos)
    if _native_loops.available():
        write = _native_loops.write_function(log._api)
        with log._call("w") as handle:
            written = _native_loops.extension.write_frames(write, handle, nanos, channel, flags, length, identifier,
                                                           kind, data)
    else:
        written = 0
        for row in range(count):
            if kind[row] & FD_KIND:
                body = CAN_FD_FRAME_BODY.pack(int(channel[row]), int(flags[row]), int(length[row]),
                                              int(identifier[row]), int(kind[row]) & 0x7F, data[row].tobytes())
                log.write(CAN_FD_FRAME_TYPE, body, timestamp=int(nanos[row]))
            else:
                body = CAN_FRAME_BODY.pack(int(channel[row]), int(flags[row]), int(length[row]),
                                           int(identifier[row]), data[row][:CLASSIC_WIDTH].tobytes())
                log.write(CAN_FRAME_TYPE, body, timestamp=int(nanos[row]))
            written += 1
    if written != count:
        raise OSError(f"{log.name}: the library refused frame {written} of {count}")
    return written


def _columns(frames: Any, start: Any) -> Tuple[Tuple[Any, ...], Optional[int], Dict[int, str]]:
    """The stored columns (nanoseconds, channel, flags, length, identifier
    with the 29-bit mark, data), the start and the interface names of a table."""
    chosen = _start_of(start)
    if isinstance(frames, Frames):
        nanos = numpy.asarray(frames.nanoseconds, numpy.uint64)
        start_ns = chosen if chosen is not None else frames.start_ns
        if chosen is not None and frames.start_ns is not None:
            nanos = _shifted(nanos.astype(numpy.int64) + numpy.int64(frames.start_ns - chosen))
        return _stored(nanos, frames.channel, frames.frame_flags, frames.length, frames.identifier, frames.extended,
                       _kinds(frames.fd, frames.brs, frames.esi), frames.data), start_ns, dict(frames.interfaces)
    return _from_table(frames, chosen)


def _from_table(table: Any, chosen: Optional[int]) -> Tuple[Tuple[Any, ...], Optional[int], Dict[int, str]]:
    import pandas

    if not isinstance(table, pandas.DataFrame):
        raise TypeError(f"frames is orvek.Frames or a pandas DataFrame, not {type(table).__name__}")
    missing = [name for name in COLUMN_NAMES + DATA_COLUMNS
               if name not in table.columns and name not in ("nanoseconds", "frame_flags")]
    if missing:
        raise ValueError(f"the table has no column {', '.join(missing)}")
    flags = table["frame_flags"] if "frame_flags" in table.columns else table.get("flags", 0)
    attrs = getattr(table, "attrs", {}) or {}
    names = {int(channel): str(name) for channel, name in (attrs.get("interfaces") or {}).items()}
    start_ns = chosen if chosen is not None else _start_of(attrs.get("start"))
    index = table.index
    if isinstance(index, pandas.DatetimeIndex):
        wall = (index.tz_convert("UTC").tz_localize(None) if index.tz is not None else index).asi8
        if start_ns is None and len(table):
            start_ns = int(wall[0]) - int(table["nanoseconds"].iloc[0] if "nanoseconds" in table.columns else 0)
        nanos = _shifted(wall - numpy.int64(start_ns or 0))
    elif "nanoseconds" in table.columns:
        nanos = table["nanoseconds"].to_numpy(numpy.uint64)
    else:
        nanos = _shifted(numpy.round(index.to_numpy(numpy.float64) * 1e9).astype(numpy.int64))
    names_of_data = FD_DATA_COLUMNS if FD_DATA_COLUMNS[-1] in table.columns else DATA_COLUMNS
    data = numpy.stack([table[name].to_numpy(numpy.uint8) for name in names_of_data], axis=1) if len(table) else \
        numpy.zeros((0, len(names_of_data)), numpy.uint8)
    absent = numpy.zeros(len(table), bool)
    kind = _kinds(*(table[name].to_numpy(bool) if name in table.columns else absent for name in ("fd", "brs", "esi")))
    return _stored(nanos, table["channel"], flags, table["length"], table["identifier"], table["extended"], kind,
                   data), start_ns, names


def _kinds(fd: Any, brs: Any, esi: Any) -> Any:
    """The kind column of the C loops: FD_KIND and the FD flags of each FD frame."""
    fd = numpy.asarray(fd, bool)
    return numpy.where(fd, FD_KIND | numpy.where(numpy.asarray(brs, bool), FD_BRS, 0)
                       | numpy.where(numpy.asarray(esi, bool), FD_ESI, 0), 0).astype(numpy.uint8)


def _shifted(nanos: Any) -> Any:
    if len(nanos) and int(nanos.min()) < 0:
        raise ValueError("a frame lies before the start: its time from the start would be negative")
    return nanos.astype(numpy.uint64)


def _start_of(value: Any) -> Optional[int]:
    if value is None:
        return None
    if isinstance(value, (int, numpy.integer)) and not isinstance(value, bool):
        return int(value)
    nanos = nanoseconds_since_epoch(value)
    if nanos is None:
        raise TypeError(f"start is a datetime, a pandas.Timestamp or nanoseconds since the epoch, not {value!r}")
    return nanos


def _stored(nanos: Any, channel: Any, flags: Any, length: Any, identifier: Any, extended: Any, kind: Any,
            data: Any) -> Tuple[Any, ...]:
    def column(values: Any, dtype: Any) -> Any:
        raw = numpy.asarray(values)
        if raw.size and (raw.min() < 0 or raw.max() > numpy.iinfo(dtype).max):
            raise ValueError(f"values outside {numpy.dtype(dtype).name}: {raw.min()} to {raw.max()}")
        return numpy.ascontiguousarray(raw, dtype)

    wide = numpy.asarray(extended, bool)
    ids = column(identifier, numpy.uint32)
    return (numpy.ascontiguousarray(nanos, numpy.uint64), column(channel, numpy.uint16), column(flags, numpy.uint8),
            column(length, numpy.uint8), ids | numpy.where(wide, numpy.uint32(EXTENDED_IDENTIFIER), numpy.uint32(0)),
            numpy.ascontiguousarray(kind, numpy.uint8), _rows(numpy.asarray(data, numpy.uint8)))


def _rows(data: Any) -> Any:
    """The data as rows of 8 bytes, or of 64 when any are wider."""
    width = FD_WIDTH if data.ndim == 2 and data.shape[1] > CLASSIC_WIDTH else CLASSIC_WIDTH
    return numpy.ascontiguousarray(data, numpy.uint8).reshape(-1, width)


def _check(columns: Tuple[Any, ...]) -> None:
    """The rows a frame cannot hold, refused before anything is written (as write_frame refuses them)."""
    _, channel, flags, length, identifier, kind, data = columns
    wide = (identifier & numpy.uint32(EXTENDED_IDENTIFIER)) != 0
    bits = identifier & numpy.uint32(0x7FFFFFFF)
    fd = (kind & FD_KIND) != 0
    problems = [(channel == 0, "a channel is 1 to 65535"), (~fd & (length > 8), "a frame has 0 to 8 data bytes"),
                (fd & ~numpy.isin(length, FD_LENGTHS), "an FD frame has 0 to 8, 12, 16, 20, 24, 32, 48 or 64 data bytes"),
                (fd & ((flags & ~numpy.uint8(1)) != 0), "an FD frame has no flag but 0x01"),
                (length > data.shape[1], "the data columns hold fewer bytes than the frame's length"),
                (numpy.where(wide, bits >= 1 << 29, bits >= 1 << 11), "an identifier lies beyond its 11 or 29 bits")]
    if len(data) != len(channel):
        raise ValueError("the data rows and the frames differ in number")
    for bad, message in problems:
        rows = numpy.flatnonzero(bad)
        if len(rows):
            raise ValueError(f"row {int(rows[0])}: {message}")

