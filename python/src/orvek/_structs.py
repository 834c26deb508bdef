"""The C structures of ``orvek/orvek.h`` and ``orvek/objects.h`` in ctypes.

ctypes lays a structure out as the C compiler does, so declaring the host
structures field by field, in the header's order and with native pointers,
gives their offsets and sizes in every build (32-bit and 64-bit) without a
second table of numbers. The header names each field of a variable-length
type after its offset in the 32-bit structure (``length40``, ``member44``,
``bytes32``), which is also its offset in the stored fixed part; that name is
all it takes to move the fixed part between its stored form and the host
structure.
"""

from __future__ import annotations

import ctypes
import functools
import re
import struct
from ctypes import c_uint8, c_uint16, c_uint32, c_uint64, c_void_p
from dataclasses import dataclass
from typing import Dict, List, Tuple

OBJECT_SIGNATURE = 0x4A424F4C  # "LOBJ"
HEADER_SIZE = 32
CAN_FRAME_TYPE = 1
CAN_FRAME_SIZE = 48  # the 32-byte header, channel, flags, length, identifier, 8 data bytes
# Behind the frame's 32-byte header: channel, flags, length, identifier, data.
CAN_FRAME_BODY = struct.Struct("<HBBI8s")
CAN_FD_FRAME_TYPE = 100
CAN_FD_FRAME_SIZE = 112  # the classic frame's fields to the identifier, FD flags, 7 reserved, 64 data bytes
CAN_FD_FRAME_BODY = struct.Struct("<HBBIB7x64s")
# The data lengths of CAN FD frames, by length code.
FD_LENGTHS = (0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 20, 24, 32, 48, 64)
# Types stored whole whose size the package knows: an object of one of them
# has exactly this many bytes, header included. Every other type 0 to 132
# stored whole is taken as the host gives it, as the library takes it.
FIXED_SIZES = {CAN_FRAME_TYPE: CAN_FRAME_SIZE, CAN_FD_FRAME_TYPE: CAN_FD_FRAME_SIZE}
# Above this type number there are no type rules: such objects are raw bytes.
LAST_TYPED = 132


class ObjectHeader(ctypes.Structure):
    _fields_ = [
        ("signature", c_uint32),
        ("headerSize", c_uint16),
        ("headerVersion", c_uint16),
        ("objectSize", c_uint32),
        ("objectType", c_uint32),
    ]


class ObjectHeader32(ctypes.Structure):
    _fields_ = ObjectHeader._fields_ + [
        ("flags", c_uint32),
        ("storedBodySize", c_uint16),
        ("objectVersion", c_uint16),
        ("timestamp", c_uint64),
    ]


class SystemTime(ctypes.Structure):
    _fields_ = [
        (name, c_uint16)
        for name in ("wYear", "wMonth", "wDayOfWeek", "wDay", "wHour", "wMinute", "wSecond", "wMilliseconds")
    ]


class FileStatistics(ctypes.Structure):
    _fields_ = [
        ("size", c_uint32),
        ("applicationId", c_uint8),
        ("applicationMajor", c_uint8),
        ("applicationMinor", c_uint8),
        ("applicationBuild", c_uint8),
        ("fileSize", c_uint64),
        ("uncompressedSize", c_uint64),
        ("objectCount", c_uint32),
        ("objectsRead", c_uint32),
        ("measurementStartTime", SystemTime),
        ("lastObjectTime", SystemTime),
        ("reserved", c_uint8 * 72),
    ]


assert ctypes.sizeof(ObjectHeader) == 16 and ctypes.sizeof(ObjectHeader32) == 32
assert ctypes.sizeof(FileStatistics) == 136 and ctypes.sizeof(SystemTime) == 16

# ---------------------------------------------------------------- variable-length types

TEXT = "text"  # narrow text: bytes in the file, a zero byte behind them when read
DATA = "data"  # a block of bytes, as stored
UTF16 = "utf16"  # UTF-16 text; its length field counts 16-bit units

_POINTER_SLOT = 4  # a pointer member's place in the stored fixed part, in every build
_FIELD_NAME = re.compile(r"(bytes|length|member)(\d+)$")


@dataclass(frozen=True)
class Member:
    length: str  # name of the length field
    pointer: str  # name of the pointer member
    kind: str


@dataclass(frozen=True)
class Layout:
    """One host structure of ``objects.h`` and what the package needs to know about it."""

    structure: type
    stored_size: int  # bytes of the stored fixed part, header included
    members: Tuple[Member, ...]
    # the header's storedBodySize that the readers of this type rely on (0: not used)
    stored_body_size: int = 0

    @property
    def host_size(self) -> int:
        return ctypes.sizeof(self.structure)

    @property
    def is_text(self) -> bool:
        return self.members[0].kind != DATA

    @functools.cached_property
    def runs(self) -> List[Tuple[int, int, int, bool]]:
        """(stored offset, host offset, length, is a pointer slot) for every stored field."""
        runs = [(0, 0, HEADER_SIZE, False)]
        for name, _ in self.structure._fields_[1:]:
            stored = int(_FIELD_NAME.match(name).group(2))
            if stored >= self.stored_size:
                continue  # a pointer behind the stored fixed part never reaches the file
            field = getattr(self.structure, name)
            slot = name.startswith("member")
            runs.append((stored, field.offset, _POINTER_SLOT if slot else field.size, slot))
        return runs


def _structure(type_number: int, fields: List[Tuple[str, object]]) -> type:
    return type(f"ObjectType{type_number}", (ctypes.Structure,), {"_fields_": [("header", ObjectHeader32)] + fields})


def _b(offset: int, count: int) -> Tuple[str, object]:
    return (f"bytes{offset}", c_uint8 * count)


def _u16(offset: int) -> Tuple[str, object]:
    return (f"length{offset}", c_uint16)


def _u32(offset: int) -> Tuple[str, object]:
    return (f"length{offset}", c_uint32)


def _p(offset: int) -> Tuple[str, object]:
    return (f"member{offset}", c_void_p)


def _members(kind: str, *pairs: Tuple[int, int]) -> Tuple[Member, ...]:
    return tuple(Member(f"length{length}", f"member{pointer}", kind) for length, pointer in pairs)


# type numbers -> (fields behind the header, stored fixed part, members, storedBodySize);
# the order and the figures are those of orvek/objects.h.
_TABLE = [
    ((6, 7, 8, 9), [_u32(32), _u32(36), _p(40), _p(44)], 48, _members(TEXT, (32, 40), (36, 44)), 0),
    ((32,), [_b(32, 24), _u32(56), _p(60)], 64, _members(DATA, (56, 60)), 0),
    ((33, 76, 77, 84, 85), [_b(32, 32), _u32(64), _p(68)], 72, _members(DATA, (64, 68)), 0),
    ((65,), [_b(32, 8), _u32(40), _p(44)], 48, _members(TEXT, (40, 44)), 0),
    ((69, 93), [_b(32, 10), _u16(42), _p(44)], 48, _members(DATA, (42, 44)), 0),
    ((71,), [_b(32, 22), _u16(54), _p(56), _b(60, 4)], 64, _members(DATA, (54, 56)), 0),
    ((72,), [_b(32, 16), _u32(48), _u32(52), _p(56), _p(60)], 64, _members(TEXT, (48, 56), (52, 60)), 0),
    ((78,), [_b(32, 44), _u32(76), _p(80), _b(84, 4)], 88, _members(DATA, (76, 80)), 0),
    ((79, 80), [_b(32, 40), _u32(72), _p(76)], 80, _members(DATA, (72, 76)), 0),
    ((81,), [_b(32, 48), _u32(80), _p(84)], 88, _members(DATA, (80, 84)), 0),
    ((83,), [_b(32, 14), _u16(46), _p(48), _b(52, 4)], 56, _members(DATA, (46, 48)), 0),
    ((90,), [_b(32, 16), _u32(48), _u32(52), _p(56), _p(60)], 64, _members(DATA, (48, 56), (52, 60)), 0),
    ((92,), [_b(32, 4), _u32(36), _p(40), _b(44, 4)], 48, _members(TEXT, (36, 40)), 0),
    ((96,), [_b(32, 16), _u32(48), _u32(52), _u32(56), _p(60), _p(64), _p(68)], 72,
     _members(TEXT, (48, 60), (52, 64), (56, 68)), 0),
    ((97,), [_b(32, 32), _u16(64), _b(66, 2), _p(68)], 72, _members(DATA, (64, 68)), 0),
    ((102,), [_b(32, 12), _u16(44), _b(46, 6), _p(52)], 52, _members(DATA, (44, 52)), 0),
    ((117,), [_b(32, 2), _u16(34), _p(36)], 40, _members(DATA, (34, 36)), 0),
    ((118,), [_b(32, 16), _u32(48), _u32(52), _u32(56), _p(60), _p(64), _p(68)], 60,
     _members(UTF16, (48, 60), (52, 64), (56, 68)), 0),
    ((119,), [_b(32, 12), _u32(44), _u32(48), _u32(52), _p(56), _p(60), _p(64)], 56,
     _members(TEXT, (44, 56), (48, 60), (52, 64)), 0),
    ((120, 121, 122, 123), [_u16(32), _b(34, 20), _u16(54), _b(56, 8), _p(64)], 64, _members(DATA, (54, 64)), 0),
    ((124, 130), [_b(32, 8), _u32(40), _u32(44), _p(48), _p(52)], 48, _members(TEXT, (40, 48), (44, 52)), 16),
    ((128,), [_b(32, 4), _u32(36), _u32(40), _p(44), _p(48)], 44, _members(TEXT, (36, 44), (40, 48)), 12),
    ((131,), [_u32(32), _u32(36), _u32(40), _u32(44), _p(48), _p(52), _p(56), _p(60)], 48,
     _members(TEXT, (32, 48), (36, 52), (40, 56), (44, 60)), 16),
    ((132,), [_u32(32), _p(36)], 36, _members(TEXT, (32, 36)), 4),
]

LAYOUTS: Dict[int, Layout] = {}
for _types, _fields, _stored, _member_list, _body in _TABLE:
    _layout = Layout(_structure(_types[0], _fields), _stored, _member_list, _body)
    for _type in _types:
        LAYOUTS[_type] = _layout

# Type 90 whose first body u32 has one of these bits has no members: its
# pointer slots carry data (KT_TYPE90_NO_MEMBERS).
TYPE90_NO_MEMBERS = 0xC
# Types whose host objectSize counts the whole host structure, not the stored fixed part.
HOST_SIZED_TYPES = (118, 119)


def has_no_members(type_number: int, stored_fixed_part: bytes) -> bool:
    return type_number == 90 and bool(int.from_bytes(stored_fixed_part[32:36], "little") & TYPE90_NO_MEMBERS)
