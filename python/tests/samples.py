"""Objects of every family, metadata and comments for the round trips, and
the text lines in which python_host writes and describes log files."""

from __future__ import annotations

import dataclasses
from typing import Iterable, List, Tuple

import orvek
from orvek._structs import LAYOUTS, UTF16

NANOS = orvek.TIME_UNIT_NANOS
TEN_MICROS = orvek.TIME_UNIT_10_MICROS

# Texts that need more than ASCII: accents, a character outside the BMP, and
# a byte that is no UTF-8 at all (kept by surrogateescape).
TEXTS = ["CAN1", "", "Zündung ein", "\U0001F697 speed", "raw \udcff byte", "x" * 300]
# Data lengths 0 to 3 mod 4: the padded family pads them differently.
DATA_LENGTHS = [5, 0, 12, 13, 14, 15]


def _pattern(seed: int, count: int) -> bytes:
    return bytes((seed * 31 + i * 7) & 0xFF for i in range(count))


def _with_lengths(type_number: int, body: bytearray, members: Tuple) -> bytes:
    """The body as the file stores it: the length fields of ``members`` filled
    in and the pointer slots zero, at the offsets their names give (see
    orvek/objects.h)."""
    layout = LAYOUTS[type_number]
    for member in layout.members:
        slot = int(member.pointer[len("member"):])
        if slot < layout.stored_size:
            body[slot - 32:slot - 28] = bytes(4)
    for member, value in zip(layout.members, members):
        at = int(member.length[len("length"):]) - 32
        width = getattr(layout.structure, member.length).size
        raw = value.encode("utf-16-le", "surrogatepass") if member.kind == UTF16 else (
            value.encode("utf-8", "surrogateescape") if isinstance(value, str) else value)
        count = len(raw) // 2 if member.kind == UTF16 else len(raw)
        body[at:at + width] = count.to_bytes(width, "little")
    if type_number in (120, 121, 122, 123):
        body[0:2] = (30).to_bytes(2, "little")  # the rest of the fixed part, as this library writes it
    return bytes(body)


def variable_samples() -> List[orvek.Object]:
    """One object of each of the 37 types with variable-length members."""
    samples = []
    for index, type_number in enumerate(sorted(LAYOUTS)):
        layout = LAYOUTS[type_number]
        count = len(layout.members)
        if layout.is_text:
            members = tuple(TEXTS[(index + k) % len(TEXTS)] for k in range(count))
        else:
            members = tuple(_pattern(index + k, DATA_LENGTHS[(index + k) % len(DATA_LENGTHS)]) for k in range(count))
        body = bytearray(_pattern(index, layout.stored_size - 32))
        if type_number == 90:
            body[0] &= ~0xC  # with members (bits 2 and 3 clear)
        samples.append(orvek.Object(
            type=type_number, timestamp=1000 * index + 1, flags=NANOS if index % 3 else TEN_MICROS,
            body=_with_lengths(type_number, body, members), members=members, object_version=index % 2,
            stored_body_size=layout.stored_body_size))
    return samples


def special_samples() -> List[orvek.Object]:
    """Objects stored whole, raw types, header variants, and type 90's other forms."""
    ninety = LAYOUTS[90]
    no_members = bytearray(_pattern(90, ninety.stored_size - 32))
    no_members[0:4] = (0x4).to_bytes(4, "little")  # bit 2: no members; the pointer slots carry data
    one_block = (b"single",)
    return [
        orvek.Object(type=1, timestamp=1_500_000_000, flags=NANOS, body=_pattern(1, 16)),
        orvek.Object(type=0, timestamp=7, flags=0, body=b""),
        orvek.Object(type=86, timestamp=12, flags=TEN_MICROS, body=_pattern(86, 40), object_version=3),
        orvek.Object(type=129, timestamp=2**63 + 5, flags=NANOS | 0x100, body=_pattern(129, 37)),
        orvek.Object(type=200, body=_pattern(200, 29), flags=0, header_size=16),
        orvek.Object(type=4000, timestamp=99, flags=NANOS, body=_pattern(4000, 8), header_size=40,
                     header_extra=b"extra 8!"),
        orvek.Object(type=90, timestamp=5, flags=NANOS, body=bytes(no_members)),
        orvek.Object(type=90, timestamp=6, flags=NANOS,
                     body=_with_lengths(90, bytearray(32), one_block + (b"",)), members=one_block),
    ]


SAMPLES = special_samples() + variable_samples()

METADATA = [(1, b"vehicle: test car"), (0xFF, _pattern(5, 5000)), (7, b"\x00")]
COMMENTS = {"driver": "A. Smith", "Zeta": "capital", "alpha": "", "ab": "Zündung \U0001F697"}


def comparable(record: orvek.Object) -> orvek.Object:
    """A record without what the writer decides (the stored size) and without
    the 40-byte header's extra bytes, which python_host writes as zero."""
    return dataclasses.replace(record, size=0, header_extra=b"")


# ---------------------------------------------------------------- python_host's lines


def _hex(data: bytes) -> str:
    return data.hex() if data else "-"


def _unhex(text: str) -> bytes:
    return b"" if text == "-" else bytes.fromhex(text)


def _member_bytes(type_number: int, value) -> bytes:
    if isinstance(value, bytes):
        return value
    if LAYOUTS[type_number].members[0].kind == UTF16:
        return value.encode("utf-16-le", "surrogatepass")
    return value.encode("utf-8", "surrogateescape")


def to_lines(records: Iterable[orvek.Object], metadata=(), comments=None) -> List[str]:
    lines = []
    for record in records:
        members = " ".join(_hex(_member_bytes(record.type, value)) for value in record.members)
        lines.append(f"object {record.type} {record.timestamp} {record.flags} {record.object_version} "
                     f"{record.header_size} {_hex(record.body)} {members}".rstrip())
    lines += [f"metadata {kind} {_hex(data)}" for kind, data in metadata]
    for name, value in (comments or {}).items():
        lines.append(f"comment {_hex(name.encode('utf-16-le', 'surrogatepass'))} "
                     f"{_hex(value.encode('utf-16-le', 'surrogatepass'))}")
    return lines


def from_lines(lines: Iterable[str]):
    """(records, metadata, comments) of python_host's dump."""
    records, metadata, comments = [], [], {}
    for line in lines:
        fields = line.split()
        if not fields:
            continue
        if fields[0] == "object":
            type_number = int(fields[1])
            members = [_unhex(text) for text in fields[7:]]
            if type_number in LAYOUTS:
                kind = LAYOUTS[type_number].members[0].kind
                if kind == UTF16:
                    members = [raw.decode("utf-16-le", "surrogatepass") for raw in members]
                elif LAYOUTS[type_number].is_text:
                    members = [raw.decode("utf-8", "surrogateescape") for raw in members]
            records.append(orvek.Object(
                type=type_number, timestamp=int(fields[2]), flags=int(fields[3]), object_version=int(fields[4]),
                header_size=int(fields[5]), body=_unhex(fields[6]), members=tuple(members),
                stored_body_size=LAYOUTS[type_number].stored_body_size if type_number in LAYOUTS else 0))
        elif fields[0] == "metadata":
            metadata.append((int(fields[1]), _unhex(fields[2])))
        elif fields[0] == "comment":
            comments[_unhex(fields[1]).decode("utf-16-le", "surrogatepass")] = \
                _unhex(fields[2]).decode("utf-16-le", "surrogatepass")
        else:
            raise AssertionError(f"python_host: {line}")
    return records, metadata, comments
