"""A recording's wall-clock start and interface names, wherever the file keeps them.

The statistics block holds the measurement start to the millisecond. A
trace imported by the tool (and a table written by :func:`orvek.write_frames`)
also keeps, as comment attributes that the close writes:

    candump.start        the wall-clock time of timestamp 0, "1701998281.317190" (µs)
    candump.interface.N  the interface name of channel N ("can0")

A recording whose writer was killed never gets its close, so the same
attributes also travel in the object stream from the first container on, as
origin records: metadata records of kind 79 whose UTF-8 text is the line
"orvek.origin=1" and then "name=value" lines, one in front of the first
frame and one in front of the first frame of each later interface. The
attributes win where the file has them; the records serve otherwise.
"""

from __future__ import annotations

import ctypes
import datetime
from ctypes import byref, c_uint16, c_uint32
from dataclasses import dataclass, field
from typing import Any, Dict, List, Optional, Tuple

from ._library import from_wide, wide
from ._records import TEXT_ENCODING, TEXT_ERRORS, Object

START = "candump.start"
INTERFACE_PREFIX = "candump.interface."
DIRECTION = "candump.direction"
RECORD_KIND = 79
RECORD_MARK = "orvek.origin=1"
METADATA_CHUNK_KIND = 2  # the first body field of a type 65 object that carries a piece of a metadata record
_CHUNK_REMAINING = 0xFFFFFF


@dataclass
class Origin:
    """``start_ns``: nanoseconds since the Unix epoch (UTC) of timestamp 0,
    None when the file keeps no start; ``interfaces``: channel -> name."""

    start_ns: Optional[int] = None
    interfaces: Dict[int, str] = field(default_factory=dict)
    from_attributes: bool = False  # candump.start was among the comment attributes

    def apply(self, attributes: List[Tuple[str, str]]) -> None:
        for name, value in attributes:
            if name == START:
                parsed = parse_trace_time(value)
                if parsed is not None:
                    self.start_ns = parsed
            elif name.startswith(INTERFACE_PREFIX):
                digits = name[len(INTERFACE_PREFIX):]
                if digits.isdigit() and 1 <= int(digits) <= 0xFFFF and value and not any(c.isspace() for c in value):
                    self.interfaces[int(digits)] = value

    def attributes(self) -> List[Tuple[str, str]]:
        """The comment attributes (and origin record lines) that keep this origin."""
        kept = [] if self.start_ns is None else [(START, format_trace_time(self.start_ns))]
        return kept + [(f"{INTERFACE_PREFIX}{channel}", name) for channel, name in sorted(self.interfaces.items())]


def parse_trace_time(text: str) -> Optional[int]:
    """Nanoseconds of "SECONDS.MICROS"."""
    seconds, dot, fraction = text.partition(".")
    if not seconds.isdigit() or (dot and (not fraction.isdigit() or len(fraction) > 9)):
        return None
    return int(seconds) * 10**9 + int(fraction.ljust(9, "0") if fraction else 0)


def format_trace_time(nanoseconds: int) -> str:
    micros = nanoseconds // 1000
    return f"{micros // 10**6}.{micros % 10**6:06d}"


def system_time_nanoseconds(value: Any) -> Optional[int]:
    """The nanoseconds since the epoch of a SYSTEMTIME (UTC), None for the zero time or a date no calendar has."""
    if value.wYear == 0 and value.wMonth == 0 and value.wDay == 0:
        return None
    try:
        moment = datetime.datetime(value.wYear, value.wMonth, value.wDay, value.wHour, value.wMinute, value.wSecond,
                                   tzinfo=datetime.timezone.utc)
    except ValueError:
        return None
    return int(moment.timestamp()) * 10**9 + min(value.wMilliseconds, 999) * 10**6


def comment_text(api: Any, handle: int, getter: str, key: object) -> Optional[str]:
    """A comment getter's text, asking it for the size first; None when it has none."""
    size = c_uint32(0)
    probe = (c_uint16 * 1)()
    function = getattr(api, getter)
    function(handle, key, probe, byref(size))
    if size.value == 0:
        return None
    buffer = (c_uint16 * (size.value // 2 + 1))()
    size = c_uint32(ctypes.sizeof(buffer))
    if not function(handle, key, buffer, byref(size)):
        return None  # changed between the two calls: as good as none
    return from_wide(buffer, size.value)


def origin_attributes(api: Any, handle: int) -> List[Tuple[str, str]]:
    """The comment attributes among those of the origin."""
    if not api.has("KTGetNumCommentAttributes"):
        return []
    count = c_uint32(0)
    if not api.KTGetNumCommentAttributes(handle, byref(count)):
        return []
    found = []
    for index in range(count.value):
        name = comment_text(api, handle, "KTGetCommentAttributeName", index)
        if name is not None and (name == START or name.startswith(INTERFACE_PREFIX)):
            value = comment_text(api, handle, "KTGetCommentAttributeString", wide(name))
            if value is not None:
                found.append((name, value))
    return found


def file_origin(api: Any, handle: int, statistics: Any) -> Origin:
    """The origin the statistics and the comment attributes give."""
    origin = Origin(start_ns=system_time_nanoseconds(statistics.measurementStartTime))
    attributes = origin_attributes(api, handle)
    origin.from_attributes = any(name == START for name, _ in attributes)
    origin.apply(attributes)
    return origin


def parse_origin_record(data: bytes) -> Optional[List[Tuple[str, str]]]:
    text = data.decode("utf-8", "replace")
    if not text.startswith(RECORD_MARK + "\n"):
        return None
    attributes = []
    for line in text[len(RECORD_MARK) + 1:].split("\n")[:-1]:
        name, equals, value = line.partition("=")
        if not equals:
            return None
        attributes.append((name, value))
    return attributes


def origin_record(origin: Origin) -> bytes:
    return "".join(f"{line}\n" for line in [RECORD_MARK] + [f"{n}={v}" for n, v in origin.attributes()]).encode()


class RecordFollower:
    """Metadata records as the object stream carries them: chunks of type
    65, one record's after the other. Origin records met go into the origin;
    a damaged record is not the follower's to judge (the reading is)."""

    def __init__(self, origin: Origin) -> None:
        self.origin = origin
        self._data = bytearray()
        self._size = 0
        self._kind = 0

    def seen(self, record: Object) -> None:
        if record.type != 65 or len(record.body) < 8 or int.from_bytes(record.body[:4], "little") != METADATA_CHUNK_KIND:
            return
        info = int.from_bytes(record.body[4:8], "little")
        remaining = info & _CHUNK_REMAINING
        if not self._data:
            self._size, self._kind = remaining, info >> 24
        member = record.members[0] if record.members else b""
        piece = member.encode(TEXT_ENCODING, TEXT_ERRORS) if isinstance(member, str) else bytes(member)
        if remaining != self._size - len(self._data) or not piece or len(piece) > remaining:
            self._data = bytearray()
            return
        self._data += piece
        if len(self._data) < self._size:
            return
        data, self._data = bytes(self._data), bytearray()
        if self._kind == RECORD_KIND and not self.origin.from_attributes:
            attributes = parse_origin_record(data)
            if attributes is not None:
                self.origin.apply(attributes)
