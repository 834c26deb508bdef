"""Object records: what iteration yields, and the host structures behind them.

A record is independent of the build: ``body`` holds the object's bytes as
the file stores them behind the header (for the variable-length types the
stored fixed part behind the 32-byte header, with zero in the pointer slots),
and ``members`` the variable-length members, decoded.
"""

from __future__ import annotations

import ctypes
import struct
from dataclasses import dataclass, field
from typing import List, Optional, Sequence, Tuple, Union

from ._structs import (
    DATA,
    HEADER_SIZE,
    HOST_SIZED_TYPES,
    LAYOUTS,
    OBJECT_SIGNATURE,
    UTF16,
    Layout,
    has_no_members,
)
from .errors import DamagedFileError

# Bits of the header's flags that give the unit of the timestamp.
TIME_UNIT_10_MICROS = 0x1
TIME_UNIT_NANOS = 0x2

# Narrow texts are bytes in the file; on POSIX the library's narrow code page
# is UTF-8. surrogateescape keeps bytes that are no UTF-8 through a round trip.
TEXT_ENCODING = "utf-8"
TEXT_ERRORS = "surrogateescape"

Member = Union[bytes, str]

_BASE = struct.Struct("<IHHII")
_TIMED = struct.Struct("<IHHQ")  # flags, storedBodySize, objectVersion, timestamp at offset 16


@dataclass(frozen=True)
class Object:
    """One object of a log file.

    ``timestamp`` is in the unit that ``flags`` selects (:attr:`unit`);
    ``seconds`` and ``nanoseconds`` convert it. ``body`` holds the bytes
    behind the header as the file stores them; for the types with
    variable-length members it is the stored fixed part behind the 32-byte
    header (its length fields as written, its pointer slots zero) and
    ``members`` holds the members in file order: ``str`` for texts, ``bytes``
    for data. ``size`` is the object's stored size (header, body and
    members, no padding).
    """

    type: int
    timestamp: int = 0
    flags: int = TIME_UNIT_NANOS
    body: bytes = b""
    members: Tuple[Member, ...] = ()
    object_version: int = 0
    stored_body_size: int = 0
    header_size: int = HEADER_SIZE
    header_extra: bytes = field(default=b"", repr=False)  # bytes 32 to 39 of a 40-byte header
    size: int = 0

    @property
    def unit(self) -> Optional[str]:
        """"10us", "ns", or None when the header gives no unit."""
        if self.flags & TIME_UNIT_10_MICROS:
            return "10us"
        if self.flags & TIME_UNIT_NANOS:
            return "ns"
        return None

    @property
    def nanoseconds(self) -> int:
        """The time in nanoseconds, as the time index and seeking count it (a
        timestamp without a unit counts as nanoseconds there)."""
        return self.timestamp * 10000 if self.flags & TIME_UNIT_10_MICROS else self.timestamp

    @property
    def seconds(self) -> Optional[float]:
        """The time in seconds since the measurement start, None without a unit."""
        if self.unit is None:
            return None
        return self.nanoseconds / 1e9


# The library's own records among the type 65 objects: the first body field
# (recordKind) 0 is a comment attribute, 2 a metadata chunk.
LIBRARY_RECORD_TYPE = 65
LIBRARY_RECORD_KINDS = (0, 2)


def is_variable(type_number: int) -> bool:
    return type_number in LAYOUTS


def is_library_record(record: "Object") -> bool:
    """A comment attribute or metadata chunk that the library stored itself."""
    return (record.type == LIBRARY_RECORD_TYPE
            and int.from_bytes(record.body[:4], "little") in LIBRARY_RECORD_KINDS)


# ---------------------------------------------------------------- reading


def record_from_stored(raw: bytes) -> Object:
    """The record of an object stored whole (a fixed-size or raw type)."""
    _, header_size, _, size, type_number = _BASE.unpack_from(raw)
    size = min(size, len(raw))
    flags = stored_body_size = object_version = timestamp = 0
    if header_size >= HEADER_SIZE and size >= HEADER_SIZE:
        flags, stored_body_size, object_version, timestamp = _TIMED.unpack_from(raw, 16)
    extra = bytes(raw[32:40]) if header_size >= 40 and size >= 40 else b""
    return Object(
        type=type_number,
        timestamp=timestamp,
        flags=flags,
        body=bytes(raw[min(header_size, size):size]),
        object_version=object_version,
        stored_body_size=stored_body_size,
        header_size=header_size,
        header_extra=extra,
        size=size,
    )


def stored_fixed_part(layout: Layout, host: ctypes.Structure, keep_slots: bool) -> bytearray:
    """The stored fixed part of a filled host structure; the pointer slots hold
    zero, or the low 32 bits of the pointer fields when they carry data."""
    stored = bytearray(layout.stored_size)
    base = ctypes.addressof(host)
    for stored_at, host_at, length, slot in layout.runs:
        if slot:
            value = ctypes.c_void_p.from_address(base + host_at).value or 0
            if keep_slots:
                stored[stored_at:stored_at + 4] = (value & 0xFFFFFFFF).to_bytes(4, "little")
        else:
            stored[stored_at:stored_at + length] = ctypes.string_at(base + host_at, length)
    return stored


def _decode(kind: str, raw: bytes) -> Member:
    if kind == DATA:
        return raw
    if kind == UTF16:
        return raw.decode("utf-16-le", "surrogatepass")
    return raw.decode(TEXT_ENCODING, TEXT_ERRORS)


def _member_bytes(kind: str, length: int) -> int:
    return 2 * length if kind == UTF16 else length


def record_from_host(type_number: int, host: ctypes.Structure) -> Object:
    """The record of a variable-length object that a read has filled in
    ``host``; the caller frees the object afterwards."""
    layout = LAYOUTS[type_number]
    header = host.header
    no_members = has_no_members(type_number, bytes(host))
    stored = stored_fixed_part(layout, host, keep_slots=no_members)
    members: List[Member] = []
    if not no_members:
        for member in layout.members:
            length = getattr(host, member.length)
            address = getattr(host, member.pointer)
            if type_number == 90 and member is layout.members[1] and length == 0:
                break  # the second block is absent
            count = _member_bytes(member.kind, length)
            if count and not address:
                raise DamagedFileError(f"type {type_number}: a member of {count} bytes came back without memory")
            members.append(_decode(member.kind, ctypes.string_at(address, count) if count else b""))
    size = header.objectSize
    if type_number in HOST_SIZED_TYPES:
        size -= layout.host_size - layout.stored_size
    return Object(
        type=type_number,
        timestamp=header.timestamp,
        flags=header.flags,
        body=bytes(stored[HEADER_SIZE:]),
        members=tuple(members),
        object_version=header.objectVersion,
        stored_body_size=header.storedBodySize,
        header_size=header.headerSize,
        size=size,
    )


# ---------------------------------------------------------------- writing


def stored_object(type_number: int, body: bytes, timestamp: int, flags: int, object_version: int,
                  stored_body_size: int, header_size: int, header_extra: bytes = b"") -> bytearray:
    """The bytes of an object stored whole, header first."""
    if header_size not in (16, 32, 40):
        raise ValueError(f"header_size must be 16, 32 or 40, not {header_size}")
    size = header_size + len(body)
    if size > 0xFFFFFFFF:
        raise ValueError("the object is larger than 4 GiB")
    raw = bytearray(size)
    _BASE.pack_into(raw, 0, OBJECT_SIGNATURE, header_size, 1, size, type_number)
    if header_size >= HEADER_SIZE:
        _TIMED.pack_into(raw, 16, flags, stored_body_size, object_version, timestamp)
    if header_size == 40:
        raw[32:40] = header_extra.ljust(8, b"\0")[:8]
    raw[header_size:] = body
    return raw


def _encode(kind: str, value: Member) -> bytes:
    if isinstance(value, str):
        if kind == DATA:
            raise TypeError("data members are bytes, not str")
        if kind == UTF16:
            return value.encode("utf-16-le", "surrogatepass")
        return value.encode(TEXT_ENCODING, TEXT_ERRORS)
    raw = bytes(value)
    if kind == UTF16 and len(raw) % 2:
        raise ValueError("a UTF-16 member needs an even number of bytes")
    return raw


def host_structure(type_number: int, members: Sequence[Member], body: bytes, timestamp: int, flags: int,
                   object_version: int) -> Tuple[ctypes.Structure, list]:
    """A filled host structure of a variable-length type and the buffers its
    pointers point into (keep them alive until the write has returned)."""
    layout = LAYOUTS[type_number]
    body = bytes(body)
    if len(body) > layout.stored_size - HEADER_SIZE:
        raise ValueError(f"type {type_number} has {layout.stored_size - HEADER_SIZE} body bytes, not {len(body)}")
    stored = bytearray(layout.stored_size)
    stored[HEADER_SIZE:HEADER_SIZE + len(body)] = body
    no_members = has_no_members(type_number, bytes(stored))
    expected = 0 if no_members else len(layout.members)
    if len(members) != expected and not (type_number == 90 and not no_members and len(members) == 1):
        raise ValueError(f"type {type_number} takes {expected} members here, not {len(members)}")

    host = layout.structure()
    base = ctypes.addressof(host)
    for stored_at, host_at, length, slot in layout.runs[1:]:
        if slot:
            if no_members:
                ctypes.c_void_p.from_address(base + host_at).value = int.from_bytes(
                    stored[stored_at:stored_at + 4], "little")
        else:
            ctypes.memmove(base + host_at, bytes(stored[stored_at:stored_at + length]), length)

    keep = []
    member_bytes = 0
    for member, value in zip(layout.members, members):
        raw = _encode(member.kind, value)
        length = len(raw) // 2 if member.kind == UTF16 else len(raw)
        limit = (1 << (8 * getattr(layout.structure, member.length).size)) - 1
        if length > limit:
            raise ValueError(f"a member of type {type_number} holds at most {limit} units, not {length}")
        buffer = ctypes.create_string_buffer(raw, len(raw) + 1)
        keep.append(buffer)
        setattr(host, member.length, length)
        setattr(host, member.pointer, ctypes.addressof(buffer))
        member_bytes += len(raw)

    size = layout.stored_size + member_bytes
    if type_number in HOST_SIZED_TYPES:
        size += layout.host_size - layout.stored_size
    if size > 0xFFFFFFFF:
        raise ValueError("the object is larger than 4 GiB")
    header = host.header
    header.signature = OBJECT_SIGNATURE
    header.headerSize = HEADER_SIZE
    header.headerVersion = 1
    header.objectSize = size
    header.objectType = type_number
    header.flags = flags
    header.storedBodySize = layout.stored_body_size
    header.objectVersion = object_version
    header.timestamp = timestamp
    return host, keep
