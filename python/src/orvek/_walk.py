"""A walk over the stored bytes of a log file, independent of the library's
reader: how far the file is intact, and how it ended (see :mod:`_ending`).

The walk keeps to the writer's rules, as ``orvek verify`` does: behind the
statistics block each region (data, then the index and the comments a close
writes) is a run of containers, whose unpacked payloads in order are a run
of objects that may cross from one container into the next but never out of
the region. The first problem ends the readable part: the objects complete
in the containers before it are its intact objects. Only what decides the
ending is looked at: the walk stops at the first problem.

A file whose writer never closed it is one data region to its end. The
object its writer was writing when it stopped starts in the last container
and its rest never reached the disk: that is where such a file ends, not
damage.
"""

from __future__ import annotations

import os
import struct
import zlib
from typing import List, Optional, Tuple

from . import _native_loops
from ._ending import COMPLETE, DAMAGED, NEVER_CLOSED, FileEnding

BLOCK_SIGNATURE = 0x47474F4C  # "LOGG"
OBJECT_SIGNATURE = 0x4A424F4C  # "LOBJ"
BLOCK_SIZE = 144
API_WITH_INDEX_REGION = 4010600
API_WITH_COMMENT_REGION = 5010000
CONTAINER_TYPE, INDEX_TYPE, RECORD_TYPE = 10, 115, 65
RECORD_KIND_COMMENT = 0
STORED, DEFLATE = 0, 2
CONTAINER_HEADER = 32
MAX_UNPACKED = 64 << 20
MAX_DEFLATE_RATIO = 1032
PADDED_TYPES = frozenset((6, 7, 8, 9, 32, 33, 65, 69, 71, 72, 76, 77, 78, 79, 80, 81, 83, 84, 85, 90, 92, 93, 96,
                          97, 102))

_BLOCK = struct.Struct("<IIIBBBBQQI")  # signature .. objectCount
_INDEX_REGION = struct.Struct("<QII")  # at 72: position, index size, comment size


class _Damage(Exception):
    def __init__(self, offset: int, problem: str) -> None:
        super().__init__(problem)
        self.offset = offset
        self.problem = problem


class _Walker:
    def __init__(self, stream, size: int, library_stops_at: Optional[int] = None) -> None:
        self.stream = stream
        self.size = size
        # the object (counted from 0) that the library could not read: the
        # readable part ends in front of it, where verify, reading every
        # object through the library beside its walk, ends it too
        self.library_stops_at = library_stops_at
        self.objects = 0  # complete objects so far
        self.counted = 0  # those a closed file's statistics count
        self.intact_objects = 0
        self.closed = False

    def read(self, offset: int, count: int) -> bytes:
        self.stream.seek(offset)
        return self.stream.read(count)

    def run(self) -> FileEnding:
        try:
            block = self.block()
            regions = self.regions(block)
            for data, (start, end) in regions:
                self.region(start, end, data)
            self.summary(block)
        except _Damage as damage:
            return FileEnding(DAMAGED, self.intact_objects, damage.offset, damage.problem)
        return FileEnding(COMPLETE if self.closed else NEVER_CLOSED, self.intact_objects)

    # ------------------------------------------------------------ the block

    def block(self) -> tuple:
        raw = self.read(0, BLOCK_SIZE)
        if len(raw) < 8:
            raise _Damage(0, f"the file has {len(raw)} bytes, too few for a statistics block")
        signature, block_size = struct.unpack_from("<II", raw)
        if signature != BLOCK_SIGNATURE:
            raise _Damage(0, 'no statistics block: the file does not start with "LOGG"')
        if not 8 < block_size < 1 << 31:
            raise _Damage(4, f"statistics block size {block_size} is not valid")
        if len(raw) < min(block_size, BLOCK_SIZE) or self.size < block_size:
            raise _Damage(self.size, f"the file ends inside its statistics block of {block_size} bytes")
        raw = raw[:block_size].ljust(BLOCK_SIZE, b"\0")
        fields = _BLOCK.unpack_from(raw)
        position, index_size, comment_size = _INDEX_REGION.unpack_from(raw, 72)
        if fields[4] > 9:
            raise _Damage(13, f"compression level {fields[4]} is above 9")
        return (block_size,) + fields[2:] + (position, index_size, comment_size)

    def regions(self, block: tuple) -> List[Tuple[bool, Tuple[int, int]]]:
        """(whether it is the data region, (start, end)) of each region."""
        block_size, api, _, _, _, _, file_size, _, _, position, index_size, comment_size = block
        self.closed = file_size != 0 or position != 0
        comment_size = comment_size if api >= API_WITH_COMMENT_REGION else 0
        limit = max(self.size, file_size)
        if api >= API_WITH_INDEX_REGION and position != 0:
            if position < block_size or position > limit or index_size > limit - position or \
                    comment_size > limit - position - index_size:
                raise _Damage(72, f"the regions the statistics block names (from {position}, {index_size} and "
                                  f"{comment_size} bytes) lie outside the file")
            index_end = position + index_size
            regions = [(True, (block_size, position)), (False, (position, index_end)),
                       (False, (index_end, index_end + comment_size))]
            if self.size > index_end + comment_size:
                regions.append((False, (index_end + comment_size, self.size)))
            return regions
        return [(True, (block_size, self.size))]

    def summary(self, block: tuple) -> None:
        file_size, object_count = block[6], block[8]
        if not self.closed:
            return
        if file_size != self.size:
            raise _Damage(min(file_size, self.size), f"the file has {self.size} bytes, its statistics block says "
                                                     f"{file_size}")
        if object_count != self.counted:
            raise _Damage(32, f"the statistics block counts {object_count} objects, the file holds {self.counted}")

    # ------------------------------------------------------------ containers

    def room(self, start: int, limit: int) -> int:
        """The unpacked bytes the run of containers from start can hold, and
        what deflate can make of the bytes behind the run."""
        room, p = 0, start
        while p < limit:
            header = self.read(p, CONTAINER_HEADER)
            if len(header) < CONTAINER_HEADER:
                break
            signature, _, _, size, type_number = struct.unpack_from("<IHHII", header)
            method, unpacked = struct.unpack_from("<I4xI", header, 16)
            if signature != OBJECT_SIGNATURE or type_number != CONTAINER_TYPE or size < CONTAINER_HEADER:
                break
            stored = size - CONTAINER_HEADER
            room += min(unpacked, stored * MAX_DEFLATE_RATIO) if method == DEFLATE else stored
            p += size + stored % 4
        return room + (limit - min(p, limit)) * MAX_DEFLATE_RATIO

    def region(self, start: int, end: int, data: bool) -> None:
        limit = min(end, self.size)
        self.pending = bytearray()
        self.segments: List[Tuple[int, int]] = []  # (index in pending, container offset)
        self.room_left = self.room(start, limit)
        self.data = data
        p = start
        while p < limit:
            if limit - p < CONTAINER_HEADER:
                raise _Damage(p, f"{limit - p} bytes at the end of a region, too few for a container")
            p = self.container(p, end)
        if end > self.size and p >= self.size and self.closed:
            raise _Damage(self.size, f"the file ends at {self.size}, inside a region (up to {end})")
        if self.pending and not self.cut_by_the_end():
            raise _Damage(self.segments[0][1], f"a region ends inside an object ({len(self.pending)} of its bytes "
                                               "are there)")

    def container(self, p: int, region_end: int) -> int:
        header = self.read(p, CONTAINER_HEADER)
        signature, header_size, _, size, type_number = struct.unpack_from("<IHHII", header)
        method, unpacked = struct.unpack_from("<I4xI", header, 16)
        if signature != OBJECT_SIGNATURE:
            raise _Damage(p, "no object header where a container should start")
        if type_number != CONTAINER_TYPE:
            raise _Damage(p, f"an object of type {type_number} stands where a container should start")
        if header_size != 16:
            raise _Damage(p, f"container header size {header_size} is not 16")
        if size < CONTAINER_HEADER:
            raise _Damage(p, f"container size {size} is below 32")
        stored = size - CONTAINER_HEADER
        following = p + size + stored % 4
        if following > self.size:
            raise _Damage(p, f"the file ends at {self.size}, inside the container of {size} bytes that starts here")
        if following > region_end:
            raise _Damage(p, f"the container crosses the end of its region at {region_end}")
        payload = self.read(p + CONTAINER_HEADER, stored + stored % 4)
        if len(payload) != stored + stored % 4:
            raise _Damage(p, "the container's payload cannot be read")
        if any(payload[stored:]):
            raise _Damage(p + CONTAINER_HEADER + stored, "padding byte behind the container is not zero")
        payload = payload[:stored]
        if method == STORED:
            if stored != unpacked:
                raise _Damage(p, f"stored payload of {stored} bytes, the header says {unpacked}")
        elif method == DEFLATE:
            if unpacked > MAX_UNPACKED or unpacked > stored * MAX_DEFLATE_RATIO:
                raise _Damage(p, f"unpacked size {unpacked} is more than {stored} stored bytes can hold")
            try:
                inflater = zlib.decompressobj()
                payload = inflater.decompress(payload, unpacked)
                complete = inflater.eof and not inflater.unconsumed_tail and len(payload) == unpacked
            except zlib.error:
                complete = False
            if not complete:
                raise _Damage(p, "the container's payload does not unpack: the deflate stream is damaged")
        else:
            raise _Damage(p, f"unknown compression method {method}")
        self.objects_of(p, payload)
        self.intact_objects = self.objects
        return following

    # ------------------------------------------------------------ objects

    def cut_by_the_end(self) -> bool:
        """Whether the object the walk is in can only be the one a writer was
        writing when it stopped: the file was never closed and no container
        with room for its rest follows."""
        return not self.closed and self.data and self.room_left == 0

    def objects_of(self, container: int, payload: bytes) -> None:
        self.room_left -= min(self.room_left, len(payload))
        if not self.pending:
            self.segments = []
        self.segments.append((len(self.pending), container))
        self.pending += payload
        count, counted, consumed, problem, at = hop_objects(self.pending, self.data)
        stops_at = self.library_stops_at
        if stops_at is not None and self.objects + count > stops_at:
            start = hop_objects(self.pending, self.data, stops_at - self.objects)[2]
            raise _Damage(self._container_of(start), "the library cannot read the object that starts here")
        self.objects += count
        self.counted += counted
        if problem is None and consumed < len(self.pending) and len(self.pending) - consumed >= 16:
            # the object at `consumed` continues behind the payload
            size, type_number = struct.unpack_from("<II", self.pending, consumed + 8)
            missing = size + (size % 4 if type_number in PADDED_TYPES else 0) - (len(self.pending) - consumed)
            if missing > self.room_left and not self.cut_by_the_end():
                problem, at = (f"object of type {type_number} claims {size} bytes, more than the rest of its region "
                               "holds"), consumed
        if problem is not None:
            raise _Damage(self._container_of(at), problem)
        del self.pending[:consumed]
        kept = [(0, c) for index, c in self.segments if index <= consumed][-1:]
        self.segments = kept + [(index - consumed, c) for index, c in self.segments if index > consumed]

    def _container_of(self, index: int) -> int:
        return [c for start, c in self.segments if start <= index][-1]


_PROBLEMS = {
    1: "no object header where the next object should start",
    2: "an object's size and header size are not valid",
    3: "a container inside a container",
    4: "padding behind an object is not zero",
}


def hop_objects(buffer: bytearray, data: bool, limit: int = -1) -> Tuple[int, int, int, Optional[str], int]:
    """The complete objects at the front of buffer, at most ``limit`` of
    them (all when negative): (objects, those a closed file's statistics
    count, bytes they take, the problem that ended the run or None, where it
    lies)."""
    if _native_loops.available() and hasattr(_native_loops.extension, "hop_objects"):
        count, counted, consumed, code = _native_loops.extension.hop_objects(buffer, data, limit)
    else:
        count, counted, consumed, code = _hop_objects(buffer, data, limit)
    return count, counted, consumed, _PROBLEMS.get(code), consumed


def _hop_objects(buffer: bytearray, data: bool, limit: int = -1) -> Tuple[int, int, int, int]:
    count = counted = at = 0
    end = len(buffer)
    while end - at >= 16 and count != limit:
        signature, header_size, _, size, type_number = struct.unpack_from("<IHHII", buffer, at)
        if signature != OBJECT_SIGNATURE:
            return count, counted, at, 1
        if size < 16 or header_size < 16 or header_size > size:
            return count, counted, at, 2
        if type_number == CONTAINER_TYPE:
            return count, counted, at, 3
        padding = size % 4 if type_number in PADDED_TYPES else 0
        if end - at < size + padding:
            break
        if any(buffer[at + size:at + size + padding]):
            return count, counted, at, 4
        count += 1
        if data and type_number != INDEX_TYPE and not (
                type_number == RECORD_TYPE and size >= 36 and
                int.from_bytes(buffer[at + 32:at + 36], "little") == RECORD_KIND_COMMENT):
            counted += 1
        at += size + padding
    return count, counted, at, 0


def objects_behind_the_data(path: str) -> int:
    """The objects of the regions a close writes behind the data (the index
    and the comments), which a complete file's count takes in as well."""
    with open(path, "rb") as stream:
        walker = _Walker(stream, os.fstat(stream.fileno()).st_size)
        try:
            for data, (start, end) in walker.regions(walker.block())[1:]:
                walker.region(start, end, data)
        except _Damage:
            pass
        return walker.intact_objects


def walk(path: str, library_stops_at: Optional[int] = None) -> FileEnding:
    """How the file at path ended, from its stored bytes; ``library_stops_at``:
    the number of objects the library read from the front before it could
    read no further, where the stored bytes hold more."""
    with open(path, "rb") as stream:
        return _Walker(stream, os.fstat(stream.fileno()).st_size, library_stops_at).run()
