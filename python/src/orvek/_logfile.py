"""The log file object: one handle of the library, in the manner of ``io`` files."""

from __future__ import annotations

import ctypes
import datetime
import os
import threading
from ctypes import byref, c_uint32
from dataclasses import dataclass
from typing import Callable, Iterator, List, Optional, Sequence, Tuple, Union

from . import _library
from ._comments import Comments
from ._ending import DAMAGED, FileEnding, check_end, check_on_damage, library_stop
from ._library import MetadataRecord, SeekProgress, wide
from ._records import (
    TIME_UNIT_NANOS,
    Member,
    Object,
    host_structure,
    is_library_record,
    is_variable,
    record_from_host,
    record_from_stored,
    stored_object,
)
from ._structs import CAN_FD_FRAME_BODY, CAN_FD_FRAME_TYPE, CAN_FRAME_BODY, CAN_FRAME_TYPE, FD_LENGTHS, FIXED_SIZES, LAYOUTS, FileStatistics, ObjectHeader
from ._times import from_system_time, to_system_time
from .errors import ClosedFileError, DamagedFileError, MissingFileError, ModeError, OrvekError

ACCESS = {"r": 0x80000000, "w": 0x40000000, "a": 0xC0000000}
FLUSH_CONTAINER = 0x1
FLUSH_COMMIT = 0x2
CONTAINER_TYPE = 10
INDEX_TYPE = 115  # the library's time index and metadata directory
# zlib packs at most about 1032 bytes into one, so no object of a file can be
# larger than this many times the file; a bigger objectSize is damage.
_LARGEST_EXPANSION = 1032
_BLOCK_SIZE = 144  # the statistics block, counted in the uncompressed size
# read() hands this back for an object it passed over
_PASSED_OVER = object()
# Records this large never exceed the 24 bits the file keeps for their size.
METADATA_LIMIT = (1 << 24) - 1

PathLike = Union[str, "os.PathLike[str]"]
Progress = Callable[[float], object]


def open_handle(api: _library.Api, name: str, mode: str) -> int:
    """A handle of the library on the file, or the exception that says why not
    (the library itself only answers that it could not open it)."""
    wide_name = wide(os.fsdecode(name))  # refuses a zero character before anything else
    if mode != "w" and not os.path.exists(name):
        raise MissingFileError(2, "No such log file", name)
    handle = api.KTCreateFileW(wide_name, ACCESS[mode])
    if handle is not None and handle != _library.INVALID_HANDLE:
        return handle
    if mode == "w":
        raise OrvekError(f"cannot create {name!r}")
    if not os.access(name, os.R_OK | (os.W_OK if mode == "a" else 0)):
        raise OrvekError(f"no permission to open {name!r} in mode {mode!r}")
    raise DamagedFileError(f"{name!r} is not a log file, or its statistics block is damaged", path=name)


def largest_object(api: _library.Api, handle: int, file_size: int) -> int:
    """The most bytes one object of the file can have: no more than every
    byte the writer handed to the library, which a closed file's statistics
    count (the uncompressed size); a never-closed file has no count, and
    there the file's size times what deflate can expand to bounds it. A
    count beyond that bound is damage and not believed."""
    bound = file_size * _LARGEST_EXPANSION + (1 << 16)
    record = FileStatistics()
    record.size = ctypes.sizeof(record)
    if api.KTGetFileStatistics(handle, byref(record)) and _BLOCK_SIZE < record.uncompressedSize <= bound:
        return int(record.uncompressedSize)
    return bound


@dataclass(frozen=True)
class Statistics:
    """The file statistics: the application that wrote the file, its sizes
    and times, and how many objects this handle has read so far."""

    application_id: int
    application_major: int
    application_minor: int
    application_build: int
    file_size: int
    uncompressed_size: int
    object_count: int
    objects_read: int
    measurement_start: Optional[datetime.datetime]
    last_object_time: Optional[datetime.datetime]


def read_variable(api: _library.Api, handle: int, header: ObjectHeader) -> Optional[Object]:
    """The peeked object of a type with variable-length members, or None when
    the library cannot read it."""
    type_number = header.objectType
    layout = LAYOUTS[type_number]
    host = layout.structure()
    ctypes.memmove(byref(host), byref(header), ctypes.sizeof(header))
    if not api.KTReadObjectSecure(handle, byref(host), layout.host_size):
        return None
    try:
        return record_from_host(type_number, host)
    finally:
        api.KTFreeObject(handle, byref(host))


def statistics_record(api: _library.Api, handle: int, name: str) -> FileStatistics:
    record = FileStatistics()
    record.size = ctypes.sizeof(record)
    if not api.KTGetFileStatistics(handle, byref(record)):
        raise OrvekError(f"{name}: the statistics cannot be read")
    return record


class LogFile:
    """An open log file; see :func:`orvek.open`.

    Reading (mode ``"r"``, also ``"a"``): iterate over it for :class:`Object`
    records in stored order. Writing (mode ``"w"``): :meth:`write` and the
    helpers of the variable-length types. Every mode: :attr:`comments`.
    Calls on one file are serialised; a file must not be used from inside its
    own seek progress callback.
    """

    def __init__(self, path: PathLike, mode: str = "r", level: int = 6, *, on_damage: str = "raise") -> None:
        self._handle: Optional[int] = None
        self._on_damage = check_on_damage(on_damage)
        self._passed = 0  # objects the library gave this handle, read or passed over
        self._from_start = True
        # with on_damage="stop", the objects of the intact part: a reading
        # from the front hands out no object behind it, which the library
        # may still read (see _intact_part); None while not known or not needed
        self._intact: Optional[int] = None
        self._walked = False
        self.ending: Optional[FileEnding] = None
        if mode not in ACCESS:
            raise ValueError(f"mode must be 'r', 'w' or 'a', not {mode!r}")
        if not isinstance(level, int) or not 0 <= level <= 9:
            raise ValueError(f"level must be 0 (stored) to 9, not {level!r}")
        self.name = os.fspath(path)
        self.mode = mode
        self._lock = threading.Lock()
        self._owner: Optional[int] = None
        self._api = _library.api()
        self._header = ObjectHeader()
        self._comments = Comments(self)
        handle = open_handle(self._api, self.name, mode)
        self._handle = handle
        self._size_limit = 0
        if mode == "w":
            if not self._api.KTSetWriteOptions(handle, level, 0):
                self.close()
                raise OrvekError(f"the library refused compression level {level}")
        else:
            self._size_limit = largest_object(self._api, handle, os.path.getsize(self.name))

    # ------------------------------------------------------------ the handle

    @property
    def closed(self) -> bool:
        return self._handle is None

    def _call(self, *modes: str) -> "_HandleGuard":
        """The handle, held for one library call (``with self._call("r") as
        handle``); checks the mode first."""
        return _HandleGuard(self, modes)

    def close(self) -> None:
        """Finishes a written file (last container, index, comments, final
        statistics) and releases the handle. Closing twice does nothing."""
        if self._handle is None:
            return
        with self._call() as handle:
            self._handle = None
            if not self._api.KTCloseHandle(handle) and self.mode != "r":
                raise OrvekError(f"closing {self.name!r} did not finish the file")

    def __enter__(self) -> "LogFile":
        if self.closed:
            raise ClosedFileError("I/O operation on a closed log file")
        return self

    def __exit__(self, *exc_info: object) -> None:
        self.close()

    def __del__(self) -> None:
        try:
            if getattr(self, "_handle", None) is not None:
                self.close()
        except Exception:
            pass

    def __repr__(self) -> str:
        state = "closed" if self.closed else "open"
        return f"<orvek.LogFile {self.name!r} mode={self.mode!r} {state}>"

    # ------------------------------------------------------------ reading

    def __iter__(self) -> "LogFile":
        return self

    def __next__(self) -> Object:
        record = self.read()
        if record is None:
            raise StopIteration
        return record

    def all_objects(self) -> Iterator[Object]:
        """Every object from the reader's position on, the library's own
        included: the time index and metadata directory (type 115), the
        comment attributes and metadata chunks (type 65 records). Iterating
        over the file itself gives only the host's objects."""
        while True:
            record = self.read(everything=True)
            if record is None:
                return
            yield record

    def read(self, everything: bool = False) -> Optional[Object]:
        """The next object the host wrote, or None at the end of the readable
        objects. The objects the library keeps for itself (index objects
        and its type 65 records) are passed over unless ``everything``: they
        hold what :attr:`comments`, :meth:`metadata` and :meth:`seek` give, and
        a copy that wrote them as objects would be wrong.

        Where the reading ends, :attr:`ending` says how the file ended
        ("complete, N objects", "never closed, N objects" or "damaged at
        offset X, N objects before it"). Damage raises
        :class:`DamagedFileError` (naming the file, the offset, the intact
        objects before it and ``orvek recover``) when the file was opened with
        ``on_damage="raise"``, the default; with ``"stop"`` the reading ends
        there with a warning saying the same.
        """
        while True:
            record = self._read_one(everything)
            if record is not _PASSED_OVER:
                return record

    def _read_one(self, everything: bool) -> object:
        """One object, None at the end, or _PASSED_OVER for a library object."""
        with self._call("r", "a") as handle:
            if self.ending is not None:
                return None
            if self._at_intact_end():
                return self._ended(handle, "")
            header = self._header
            if not self._api.KTPeekObject(handle, byref(header)):
                return self._ended(handle, "")
            type_number, size = header.objectType, header.objectSize
            if type_number == INDEX_TYPE and not everything:
                if not self._api.KTSkipObject(handle, byref(header)):
                    return self._ended(handle, library_stop(type_number, size))
                self._passed += 1
                return _PASSED_OVER
            if is_variable(type_number):
                try:
                    record = read_variable(self._api, handle, header)
                except DamagedFileError as error:
                    raise DamagedFileError(f"{self.name}: {error}", path=self.name) from error
                if record is None:
                    return self._ended(handle, library_stop(type_number, size))
                self._passed += 1
                return record if everything or not is_library_record(record) else _PASSED_OVER
            if size > self._size_limit:
                return self._ended(handle, library_stop(type_number, size, too_large=True))
            buffer = ctypes.create_string_buffer(max(size, ctypes.sizeof(header)))
            ctypes.memmove(buffer, byref(header), ctypes.sizeof(header))
            if not self._api.KTReadObjectSecure(handle, buffer, ctypes.sizeof(buffer)):
                return self._ended(handle, library_stop(type_number, size))
            self._passed += 1
            return record_from_stored(buffer.raw)

    def _at_intact_end(self) -> bool:
        """Whether a reading from the front with on_damage="stop" has handed
        out every object of the intact part. Objects are handed out one by
        one before the reading learns how it ends, and the library may read
        on behind a damaged container (a stored one's objects up to the
        damaged one, or one whose damage it does not need to see): the walk
        of the stored bytes says where the intact part ends before the first
        object is handed out, so that no object behind it is."""
        if self._on_damage != "stop" or not self._from_start or self.mode != "r":
            return False
        if not self._walked:
            self._walked = True
            from ._walk import walk  # the stored bytes, walked once per reading

            try:
                ending = walk(self.name)
            except OSError:
                return False  # the end check says why, where the reading ends
            if ending.kind == DAMAGED:
                self._intact = ending.objects
        return self._intact is not None and self._passed >= self._intact

    def _ended(self, handle: int, failed: str) -> None:
        """The library gives no further object: how the file ended (see
        :attr:`ending`), or DamagedFileError (on_damage="raise")."""
        statistics = statistics_record(self._api, handle, self.name)
        self.ending = check_end(self.name, statistics, self._passed, self._from_start, failed, self._on_damage,
                                stacklevel=6)
        return None

    def skip(self) -> bool:
        """Passes over the next object; False at the end."""
        with self._call("r", "a") as handle:
            header = self._header
            if self.ending is not None:
                return False
            if self._at_intact_end() or not self._api.KTPeekObject(handle, byref(header)):
                self._ended(handle, "")
                return False
            if not self._api.KTSkipObject(handle, byref(header)):
                self._ended(handle, library_stop(header.objectType, header.objectSize))
                return False
            self._passed += 1
            return True

    def _moved(self) -> None:
        """The reader left the run from the first object on: the count of
        objects read no longer tells how far the file reaches."""
        self._from_start = False
        self.ending = None

    def seek(self, time: Union[int, datetime.timedelta], progress: Optional[Progress] = None,
             interval: float = 0.1) -> bool:
        """Moves to the first object at or after ``time`` (nanoseconds since the
        measurement start, or a timedelta); the next read returns it.

        ``progress`` is called with the fraction of the file read so far (at
        the start, at most every ``interval`` seconds, and at the end); a true
        result cancels the seek. Returns True when an object was found, False
        at the end of the data or when cancelled before one was found.
        """
        if isinstance(time, datetime.timedelta):
            time = (time.days * 86400 + time.seconds) * 10**9 + time.microseconds * 1000
        if not isinstance(time, int) or not 0 <= time < 1 << 64:
            raise ValueError("time is a non-negative number of nanoseconds or a timedelta")
        milliseconds = max(0, min(0xFFFF, int(interval * 1000)))
        failures: List[BaseException] = []

        def on_progress(_user_data: object, fraction: float) -> int:
            try:
                return 1 if progress(fraction) else 0  # type: ignore[misc]
            except BaseException as error:  # never into the library: stop and raise afterwards
                failures.append(error)
                return 1

        callback = SeekProgress(on_progress) if progress is not None else SeekProgress()
        with self._call("r") as handle:
            found = bool(self._api.KTSeekTime(handle, time, None, callback, milliseconds))
            self._moved()
        if failures:
            raise failures[0]
        return found

    def restore_point(self, rewind: bool = True) -> "RestorePoint":
        """Marks the reader's position. Use it as a context manager to come back
        to it when the block ends (``rewind``), or call ``restore()`` on it."""
        index = c_uint32(0)
        with self._call("r") as handle:
            if not self._api.KTSetRestorePoint(handle, byref(index)):
                raise OrvekError(f"{self.name}: no restore point can be set here")
        return RestorePoint(self, index.value, rewind)

    def _move_to(self, index: int) -> None:
        with self._call("r") as handle:
            if not self._api.KTMoveToRestorePoint(handle, index):
                raise OrvekError(f"{self.name}: restore point {index} cannot be reached")
            self._moved()

    def clear_restore_points(self) -> None:
        """Forgets every restore point of this file."""
        with self._call("r") as handle:
            if not self._api.KTClearAllRestorePoints(handle):
                raise OrvekError(f"{self.name}: the restore points cannot be cleared")

    @property
    def statistics(self) -> Statistics:
        """The statistics as the library keeps them for this handle."""
        record = FileStatistics()
        record.size = ctypes.sizeof(record)
        with self._call() as handle:
            if not self._api.KTGetFileStatistics(handle, byref(record)):
                raise OrvekError(f"{self.name}: the statistics cannot be read")
        return Statistics(
            application_id=record.applicationId,
            application_major=record.applicationMajor,
            application_minor=record.applicationMinor,
            application_build=record.applicationBuild,
            file_size=record.fileSize,
            uncompressed_size=record.uncompressedSize,
            object_count=record.objectCount,
            objects_read=record.objectsRead,
            measurement_start=from_system_time(record.measurementStartTime),
            last_object_time=from_system_time(record.lastObjectTime),
        )

    def metadata(self) -> Iterator[Tuple[int, bytes]]:
        """The metadata records of the file as (kind, bytes), in the order
        written. Reading them leaves the reader's position as it was."""
        records: List[Tuple[int, bytes]] = []
        failures: List[BaseException] = []

        def on_record(data: int, size: int, kind: int, _user_data: object) -> int:
            try:
                records.append((kind, ctypes.string_at(data, size) if size else b""))
                return 1
            except BaseException as error:
                failures.append(error)
                return 0

        callback = MetadataRecord(on_record)
        with self._call("r") as handle:
            done = self._api.KTEnumMetadata(handle, callback, None)
        if failures:
            raise failures[0]
        if not done:
            raise OrvekError(f"{self.name}: the metadata cannot be read")
        return iter(records)

    @property
    def comments(self) -> "Comments":
        """The comment attributes, a mapping of names to texts. Assigning is
        possible in modes "w" and "a"; the file stores them when it is closed."""
        return self._comments

    # ------------------------------------------------------------ writing

    def write(self, type: int, body: bytes, timestamp: int = 0, flags: int = TIME_UNIT_NANOS, *,
              object_version: int = 0, stored_body_size: int = 0, header_size: int = 32,
              header_extra: bytes = b"") -> None:
        """Writes an object of a type stored whole: the header the arguments
        describe, then ``body``. A type whose size the package knows (type 1,
        the CAN frame: 48 bytes) takes exactly that many bytes; types above
        132 are raw objects of any size, whose bytes the library carries
        without rules. ``header_size`` 16 gives the base header alone (no
        flags, no time), 40 the long header, whose further eight bytes are
        ``header_extra``."""
        _check_type(type)
        if is_variable(type):
            helper = "write_texts" if LAYOUTS[type].is_text else "write_data"
            raise ValueError(f"type {type} has variable-length members: use {helper}()")
        if type == CONTAINER_TYPE:
            raise ValueError("type 10 is the library's own container; it packs objects itself")
        if type == INDEX_TYPE:
            raise ValueError("type 115 is the library's own time index; it writes it when the file is closed")
        raw = stored_object(type, bytes(body), timestamp, flags, object_version, stored_body_size, header_size,
                            bytes(header_extra))
        fixed = FIXED_SIZES.get(type)
        if fixed is not None and len(raw) != fixed:
            raise ValueError(f"an object of type {type} has {fixed} bytes: {fixed - header_size} behind a "
                             f"{header_size}-byte header, not {len(raw) - header_size}")
        buffer = (ctypes.c_char * len(raw)).from_buffer(raw)
        self._write(buffer, type)

    def write_frame(self, nanoseconds: int, channel: int, identifier: int, data: bytes = b"", *,
                    extended: bool = False, flags: int = 0, fd: bool = False, brs: bool = False,
                    esi: bool = False) -> None:
        """Writes a CAN frame: its time in nanoseconds, the bus (counted from
        1), the identifier (11 bits, or 29 with ``extended``), the data bytes
        and the frame's flag bits (0x01 sent by the recording node, 0x02
        remote frame, 0x04 error frame; bits 4 to 7 a length code of 9 to 15
        of a frame of 8 bytes). A classic frame (type 1) has 0 to 8 data
        bytes; with ``fd`` it is a CAN FD frame (type 100) of 0 to 8, 12, 16,
        20, 24, 32, 48 or 64 bytes, ``brs`` and ``esi`` its bit-rate switch
        and error state indicator, and of the flags only 0x01."""
        data = bytes(data)
        limit = 1 << (29 if extended else 11)
        if not 1 <= channel <= 0xFFFF:
            raise ValueError(f"a channel is 1 to 65535, not {channel!r}")
        if not 0 <= identifier < limit:
            raise ValueError(f"a{' 29' if extended else 'n 11'}-bit identifier is below {limit:#x}, not {identifier!r}")
        identifier |= 0x80000000 if extended else 0
        if fd:
            if len(data) not in FD_LENGTHS or flags not in (0, 1):
                raise ValueError(f"an FD frame has {', '.join(map(str, FD_LENGTHS))} data bytes and no flag but "
                                 f"0x01, not {len(data)} bytes and {flags!r}")
            fd_flags = (1 if brs else 0) | (2 if esi else 0)
            body = CAN_FD_FRAME_BODY.pack(channel, flags, len(data), identifier, fd_flags, data)
            self.write(CAN_FD_FRAME_TYPE, body, timestamp=nanoseconds)
            return
        if len(data) > 8 or not 0 <= flags <= 0xFF or brs or esi:
            raise ValueError("a classic frame has 0 to 8 data bytes, flags of one byte and no FD flags")
        body = CAN_FRAME_BODY.pack(channel, flags, len(data), identifier, data)
        self.write(CAN_FRAME_TYPE, body, timestamp=nanoseconds)

    def write_texts(self, type: int, texts: Sequence[Member], timestamp: int = 0, flags: int = TIME_UNIT_NANOS,
                    *, body: bytes = b"", object_version: int = 0) -> None:
        """Writes an object of a type whose members are texts (``str``, or
        ``bytes`` as they are to be stored), one per member in file order.
        ``body`` gives the other bytes of the fixed part behind the header (as
        :attr:`Object.body` returns them; the lengths are filled in)."""
        self._write_members(type, texts, timestamp, flags, body, object_version, text=True)

    def write_data(self, type: int, blocks: Union[bytes, Sequence[bytes]], timestamp: int = 0,
                   flags: int = TIME_UNIT_NANOS, *, body: bytes = b"", object_version: int = 0) -> None:
        """Writes an object of a type whose members are data blocks: one
        ``bytes`` or a sequence of them (type 90 takes one or two, none when
        its first body field has bit 2 or 3 set). ``body`` as for write_texts."""
        if isinstance(blocks, (bytes, bytearray, memoryview)):
            blocks = [bytes(blocks)]
        self._write_members(type, blocks, timestamp, flags, body, object_version, text=False)

    def write_object(self, record: Object) -> None:
        """Writes a record as reading returned it, of any type but the
        library's own records (its comment attributes and metadata chunks go
        through :attr:`comments` and :meth:`write_metadata`)."""
        if is_variable(record.type):
            self._write_members(record.type, record.members, record.timestamp, record.flags, record.body,
                                record.object_version, text=LAYOUTS[record.type].is_text)
        else:
            self.write(record.type, record.body, record.timestamp, record.flags,
                       object_version=record.object_version, stored_body_size=record.stored_body_size,
                       header_size=record.header_size, header_extra=record.header_extra)

    def _write_members(self, type: int, members: Sequence[Member], timestamp: int, flags: int, body: bytes,
                       object_version: int, text: bool) -> None:
        _check_type(type)
        if not is_variable(type):
            raise ValueError(f"type {type} has no variable-length members: use write()")
        if LAYOUTS[type].is_text != text:
            helper = "write_texts" if LAYOUTS[type].is_text else "write_data"
            raise ValueError(f"the members of type {type} are {'texts' if LAYOUTS[type].is_text else 'data'}: "
                             f"use {helper}()")
        if is_library_record(Object(type=type, body=bytes(body))):
            raise ValueError("a type 65 object of record kind 0 or 2 is one of the library's own records (a comment "
                             "attribute or metadata chunk): use comments[...] or write_metadata()")
        host, keep = host_structure(type, list(members), body, timestamp, flags, object_version)
        self._write(host, type)
        del keep  # the buffers the pointers pointed into live until here

    def _write(self, structure: ctypes._CData, type_number: int) -> None:
        with self._call("w") as handle:
            if not self._api.KTWriteObject(handle, byref(structure)):
                raise OrvekError(f"the object of type {type_number} was not written")

    def write_metadata(self, kind: int, data: bytes) -> None:
        """Stores a metadata record: ``kind`` 0 to 255, 1 byte to 16 MiB − 1 of ``data``."""
        data = bytes(data)
        if not isinstance(kind, int) or not 0 <= kind <= 0xFF:
            raise ValueError(f"kind is 0 to 255, not {kind!r}")
        if not 1 <= len(data) <= METADATA_LIMIT:
            raise ValueError(f"a metadata record holds 1 to {METADATA_LIMIT} bytes, not {len(data)}")
        with self._call("w") as handle:
            if not self._api.KTWriteMetadata(handle, data, len(data), kind):
                raise OrvekError("the metadata record was not written")

    def set_application(self, application_id: int, major: int = 0, minor: int = 0, build: int = 0) -> None:
        """Names the writing application in the statistics (each value 0 to 255)."""
        values = (application_id, major, minor, build)
        if not all(isinstance(value, int) and 0 <= value <= 0xFF for value in values):
            raise ValueError(f"the application id and version numbers are 0 to 255, not {values}")
        with self._call("w") as handle:
            if not self._api.KTSetApplication(handle, *values):
                raise OrvekError("the application was not set")

    def set_measurement_start(self, start: datetime.datetime) -> None:
        """Sets the calendar time that the timestamps count from (an aware
        datetime is stored in UTC; the file keeps no zone)."""
        value = to_system_time(start)
        with self._call("w") as handle:
            if not self._api.KTSetMeasurementStartTime(handle, byref(value)):
                raise OrvekError("the measurement start was not set")

    def flush(self, commit: bool = True) -> None:
        """Writes the objects so far as a container; ``commit`` also commits
        the stream, so that a reader of the unfinished file sees them."""
        with self._call("w") as handle:
            if not self._api.KTFlushFileBuffers(handle, FLUSH_CONTAINER | (FLUSH_COMMIT if commit else 0)):
                raise OrvekError("flushing did not succeed")


class _HandleGuard:
    """Serialises the calls on one handle: other threads wait, and a call from
    inside the file's own callback (the one thread already in the library
    for it) is refused, since the library does not expect to be re-entered."""

    __slots__ = ("_log", "_modes")

    def __init__(self, log: LogFile, modes: Tuple[str, ...]) -> None:
        self._log = log
        self._modes = modes

    def __enter__(self) -> int:
        log = self._log
        me = threading.get_ident()
        if log._owner == me:
            raise OrvekError("a log file cannot be used from inside its own callback")
        log._lock.acquire()
        try:
            if log._handle is None:
                raise ClosedFileError("I/O operation on a closed log file")
            if self._modes and log.mode not in self._modes:
                needed = " or ".join(map(repr, self._modes))
                raise ModeError(f"not available in mode {log.mode!r} (needs {needed})")
        except BaseException:
            log._lock.release()
            raise
        log._owner = me
        return log._handle

    def __exit__(self, *exc_info: object) -> None:
        self._log._owner = None
        self._log._lock.release()


def _check_type(type_number: int) -> None:
    if not isinstance(type_number, int) or not 0 <= type_number <= 0xFFFFFFFF:
        raise ValueError(f"an object type is a number from 0 to 2**32 - 1, not {type_number!r}")


class RestorePoint:
    """A marked reader position; ``restore()`` goes back to it."""

    def __init__(self, log: LogFile, index: int, rewind: bool) -> None:
        self._log = log
        self.index = index
        self._rewind = rewind

    def restore(self) -> None:
        self._log._move_to(self.index)

    def __enter__(self) -> "RestorePoint":
        return self

    def __exit__(self, *exc_info: object) -> None:
        if self._rewind and not self._log.closed:
            self.restore()
