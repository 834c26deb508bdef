"""Whole files as columns: timestamps, types, flags and bodies in arrays.

The library hands objects out one at a time, so one peek and one read per
object are the least a reader does; everything else stays out of the loop.
Objects are read straight into a batch buffer, one behind the other; the
loop notes only where each one starts. Each full batch is then taken apart
at once (with numpy when it is installed, else with the standard library)
and appended to the columns. No Python object is kept per row, and the
columns grow in place, so the peak memory stays near the size of the arrays
returned.
"""

from __future__ import annotations

import array
import ctypes
import os
import struct
from ctypes import addressof
from dataclasses import dataclass
from typing import Any, Iterable, Optional, Set, Tuple

from . import _library, _native_loops
from ._ending import DAMAGED, FileEnding, check_end, check_on_damage, library_stop
from ._memory import off_huge_pages
from ._logfile import CONTAINER_TYPE, INDEX_TYPE, largest_object, open_handle, statistics_record
from ._records import TIME_UNIT_10_MICROS, is_variable
from ._structs import HEADER_SIZE, LAYOUTS, FileStatistics

try:  # numpy is optional: the columns are arrays of the array module without it
    import numpy
except ImportError:  # pragma: no cover - depends on the machine
    numpy = None

BATCH_BYTES = 1 << 20
_ALIGNMENT = 8  # every record in the batch starts 8-aligned, so its fields can be read as words
_BASE_HEADER = 16
_NO_LIMIT = (1 << 64) - 1  # the C loop's object limit of a reading not held to an intact part


@dataclass
class Columns:
    """The objects of a file as columns, one entry per object.

    ``timestamps`` are nanoseconds since the measurement start (timestamps in
    10 µs units are converted; ``flags`` keeps the unit bits); objects with a
    16-byte header have 0. Body i is ``bodies[offsets[i]:offsets[i + 1]]``.
    """

    timestamps: Any  # uint64
    types: Any  # uint32
    flags: Any  # uint32
    offsets: Any  # uint64, one more entry than objects
    bodies: Any  # uint8
    ending: Optional[FileEnding] = None  # how the file ended

    def __len__(self) -> int:
        return len(self.types)

    def body(self, index: int) -> bytes:
        return bytes(self.bodies[self.offsets[index]:self.offsets[index + 1]])

    def body_matrix(self) -> Any:
        """The bodies as a 2-D numpy array (objects × bytes), when they all have
        one size (for instance when ``types`` named a single fixed-size type)."""
        if numpy is None:
            raise RuntimeError("body_matrix needs numpy")
        count = len(self)
        if count == 0:
            return numpy.zeros((0, 0), dtype=numpy.uint8)
        width = int(self.offsets[1] - self.offsets[0])
        if width * count != len(self.bodies) or not numpy.all(numpy.diff(self.offsets) == width):
            raise ValueError("the bodies differ in size")
        return numpy.asarray(self.bodies).reshape(count, width)


class _Growing:
    """One output column: a numpy array that grows in place, or an array.array."""

    def __init__(self, code: str, capacity: int, use_numpy: bool) -> None:
        self._numpy = use_numpy
        self.length = 0
        if use_numpy:
            try:
                self.data = numpy.empty(max(capacity, 16), dtype=numpy.dtype(code))
            except MemoryError:  # a capacity this machine cannot even reserve: grow instead
                self.data = numpy.empty(1 << 16, dtype=numpy.dtype(code))
            off_huge_pages([self.data])
        else:
            self.data = array.array(code)

    def extend(self, values: Any) -> None:
        if not self._numpy:
            if isinstance(values, memoryview):
                self.data.frombytes(values)
            else:
                self.data.extend(values)
            self.length = len(self.data)
            return
        count = len(values)
        if self.length + count > len(self.data):
            # resize reallocates in place where it can; no second copy of the column
            self.data.resize(max(self.length + count, len(self.data) * 3 // 2), refcheck=False)
            off_huge_pages([self.data])
        self.data[self.length:self.length + count] = values
        self.length += count

    def finish(self) -> Any:
        if self._numpy:
            self.data.resize(self.length, refcheck=False)
        return self.data


def _capacities(api: Any, handle: int, largest: int) -> Tuple[int, int]:
    """How many objects and body bytes to make room for at first.

    The statistics of a closed file give the count and, in the uncompressed
    size, a bound on the body bytes; room that is not filled is never
    touched and costs no memory. A damaged block may claim anything, so the
    file's size bounds both; a never-closed file has zeros there, and the
    columns grow as they fill.
    """
    record = FileStatistics()
    record.size = ctypes.sizeof(record)
    if not api.KTGetFileStatistics(handle, ctypes.byref(record)) or record.objectCount == 0:
        return 1 << 16, 1 << 20
    uncompressed = min(record.uncompressedSize, largest)
    count = min(record.objectCount, uncompressed // _BASE_HEADER)
    return count, max(uncompressed - _BASE_HEADER * count, 16)


def read_columns(path: Any, types: Optional[Iterable[int]] = None, *, use_numpy: Optional[bool] = None,
                 on_damage: str = "raise") -> Columns:
    """Reads a whole log file into :class:`Columns`.

    ``types`` selects object types (default: every type stored whole, except
    the library's index objects, type 115); the types with variable-length
    members have no fixed-size body and cannot be selected. ``use_numpy``
    chooses the arrays (default: numpy when it is installed).

    Reading ends where the readable part of the file ends, as iteration
    does, and ``ending`` of the result says how the file ended. Damage
    raises DamagedFileError (``on_damage="raise"``, the default) or ends the
    columns at the intact part with a warning (``"stop"``), as
    :func:`orvek.read_frames` does.
    """
    check_on_damage(on_damage)
    if use_numpy is None:
        use_numpy = numpy is not None
    elif use_numpy and numpy is None:
        raise RuntimeError("numpy is not installed")
    wanted: Optional[Set[int]] = None
    if types is not None:
        wanted = {int(number) for number in types}
        variable = sorted(number for number in wanted if is_variable(number))
        if variable:
            raise ValueError(f"types {variable} have variable-length members and no fixed-size body")
    name = os.fspath(path)
    api = _library.api()
    columns, reader, ending = _read(api, name, wanted, use_numpy, None, on_damage)
    if ending.kind == DAMAGED and reader.passed > ending.objects:
        # the library read on behind the damage: the intact part is the
        # objects in front of it, which a reading again stops after
        columns, _, _ = _read(api, name, wanted, use_numpy, ending.objects, on_damage)
    columns.ending = ending
    return columns


def _read(api: Any, name: str, wanted: Optional[Set[int]], use_numpy: bool, limit: Optional[int],
          on_damage: str) -> Tuple[Columns, "_Reader", Optional[FileEnding]]:
    """One reading from the first object, and how it ended (None for a
    reading held to ``limit`` objects, which is not judged)."""
    handle = open_handle(api, name, "r")
    try:
        largest = largest_object(api, handle, os.path.getsize(name))
        objects, body_bytes = _capacities(api, handle, largest)
        reader = _Reader(api, handle, wanted, use_numpy, objects, body_bytes, largest, limit)
        columns = reader.run()
        if limit is not None:
            return columns, reader, None
        failed = "" if reader.status >= 0 else library_stop(
            reader.failed[0], reader.failed[1], too_large=reader.status == _native_loops.TOO_LARGE)
        ending = check_end(name, statistics_record(api, handle, name), reader.passed, True, failed,
                           on_damage, stacklevel=4)
        return columns, reader, ending
    finally:
        api.KTCloseHandle(handle)


class _Reader:
    def __init__(self, api: Any, handle: int, wanted: Optional[Set[int]], use_numpy: bool, expected: int,
                 body_bytes: int, size_limit: int, limit: Optional[int] = None) -> None:
        self.api = api
        self.handle = handle
        self.wanted = wanted
        self.use_numpy = use_numpy
        self.size_limit = size_limit
        self.timestamps = _Growing("Q", expected, use_numpy)
        self.types = _Growing("I", expected, use_numpy)
        self.flags = _Growing("I", expected, use_numpy)
        self.ends = _Growing("Q", expected + 1, use_numpy)
        self.bodies = _Growing("B", body_bytes, use_numpy)
        self.ends.extend(array.array("Q", [0]))
        self._allocate(BATCH_BYTES)
        self.passed = 0  # objects read or passed over
        self.limit = _NO_LIMIT if limit is None else limit  # the objects it may pass
        self.status = _native_loops.END
        self.failed = (0, 0)  # the type and size of the object the library refused

    def _allocate(self, size: int) -> None:
        self.batch = bytearray(size)
        self.batch_address = addressof((ctypes.c_char * size).from_buffer(self.batch))
        self.words = memoryview(self.batch).cast("I")

    def run(self) -> Columns:
        # one set lookup per object decides: the wanted types, or else every
        # type stored whole but the library's containers and index objects
        if self.wanted is not None:
            selection, keep_selected = self.wanted, True
        else:
            selection, keep_selected = frozenset(LAYOUTS) | {INDEX_TYPE, CONTAINER_TYPE}, False
        if _native_loops.available():
            self._run_native(selection, keep_selected)
        else:
            self._run_ctypes(selection, keep_selected)
        return Columns(self.timestamps.finish(), self.types.finish(), self.flags.finish(), self.ends.finish(),
                       self.bodies.finish())

    def _run_native(self, selection: Set[int], keep_selected: bool) -> None:
        """The loop of _run_ctypes in C: it fills a batch and returns where
        the batch is full (an object that does not fit waits, peeked, at its
        front) or the objects end."""
        functions = _native_loops.functions(self.api)
        chosen = array.array("I", sorted(selection))
        starts = array.array("Q", bytes(8 * (len(self.batch) // _ALIGNMENT)))
        pending = False
        while True:
            status, count, position, type_number, size, passed = _native_loops.extension.fill_batch(
                functions, self.handle, self.batch, starts, chosen, keep_selected, self.size_limit, 0, pending,
                self.limit - self.passed)
            self.passed += passed
            if status < 0:
                self.status, self.failed = status, (type_number, size)
            header = bytes(self.batch[position:position + _BASE_HEADER])
            self._take_apart(starts[:count])
            if status != _native_loops.FULL:
                return
            pending = size > 0
            if pending:
                if size > len(self.batch):
                    self._allocate((size + _ALIGNMENT - 1) & ~(_ALIGNMENT - 1))
                    starts = array.array("Q", bytes(8 * (len(self.batch) // _ALIGNMENT)))
                self.batch[0:_BASE_HEADER] = header

    def _run_ctypes(self, selection: Set[int], keep_selected: bool) -> None:
        """The read loop; its invariant: a batch always has room for the next
        base header at ``position``, which is 8-aligned."""
        peek, read, skip = self.api.KTPeekObject, self.api.KTReadObjectSecure, self.api.KTSkipObject
        handle = self.handle
        starts = array.array("Q")
        append = starts.append
        words, base, capacity = self.words, self.batch_address, len(self.batch)
        position = 0
        limited, limit = self.limit != _NO_LIMIT, self.limit
        while (not limited or self.passed < limit) and peek(handle, base + position):
            word = position >> 2
            type_number = words[word + 3]
            if (type_number in selection) is not keep_selected:
                if not skip(handle, base + position):
                    self.status, self.failed = _native_loops.SKIP_FAILED, (type_number, words[word + 2])
                    break
                self.passed += 1
                continue
            size = words[word + 2]
            need = size if size > _BASE_HEADER else _BASE_HEADER
            if position + need > capacity:
                if need > self.size_limit:
                    self.status, self.failed = _native_loops.TOO_LARGE, (type_number, size)
                    break
                header = bytes(self.batch[position:position + _BASE_HEADER])
                self._take_apart(starts)
                del starts[:]
                if need > capacity:
                    self._allocate((need + _ALIGNMENT - 1) & ~(_ALIGNMENT - 1))
                    words, base, capacity = self.words, self.batch_address, len(self.batch)
                self.batch[0:_BASE_HEADER] = header
                position = 0
            if not read(handle, base + position, need):
                self.status, self.failed = _native_loops.READ_FAILED, (type_number, size)
                break
            self.passed += 1
            append(position)
            position += (need + _ALIGNMENT - 1) & ~(_ALIGNMENT - 1)
            if position + _BASE_HEADER > capacity:
                self._take_apart(starts)
                del starts[:]
                position = 0
        self._take_apart(starts)

    def _take_apart(self, starts: array.array) -> None:
        """Appends the records of the batch that begin at ``starts`` to the columns."""
        if not starts:
            return
        if self.use_numpy:
            self._take_apart_numpy(starts)
        else:
            self._take_apart_plain(starts)

    def _take_apart_numpy(self, starts: array.array) -> None:
        batch = numpy.frombuffer(self.batch, dtype=numpy.uint8)
        at = numpy.frombuffer(starts, dtype=numpy.uint64).astype(numpy.int64)
        words = batch.view(numpy.uint32)
        sizes = words[(at >> 2) + 2].astype(numpy.int64)
        header_sizes = batch.view(numpy.uint16)[(at >> 1) + 2].astype(numpy.int64)
        timed = (header_sizes >= HEADER_SIZE) & (sizes >= HEADER_SIZE)
        # an object of a 16-byte header may end the batch: its flags and time
        # would lie behind it, so those reads are clamped (and not used)
        last_word = len(words) - 1
        flags = numpy.where(timed, words[numpy.minimum((at >> 2) + 4, last_word)], 0).astype(numpy.uint32)
        quads = batch.view(numpy.uint64)
        stamps = numpy.where(timed, quads[numpy.minimum((at >> 3) + 3, len(quads) - 1)], 0).astype(numpy.uint64)
        tens = (flags & TIME_UNIT_10_MICROS) != 0
        stamps[tens] *= numpy.uint64(10000)
        self.types.extend(words[(at >> 2) + 3])
        self.flags.extend(flags)
        self.timestamps.extend(stamps)
        body_starts = at + numpy.minimum(header_sizes, sizes)
        lengths = at + sizes - body_starts
        total = int(lengths.sum())
        ends = numpy.cumsum(lengths) + numpy.int64(self.bodies.length)
        self.ends.extend(ends.astype(numpy.uint64))
        if not total:
            return
        width, stride = int(lengths[0]), int(at[1] - at[0]) if len(at) > 1 else 0
        if (numpy.all(lengths == width) and numpy.all(body_starts - at == body_starts[0] - at[0])
                and numpy.all(numpy.diff(at) == stride)):
            # the usual batch, one type of one size: its bodies are a strided
            # view of the batch, copied once
            rows = numpy.lib.stride_tricks.as_strided(batch[int(body_starts[0]):], shape=(len(at), width),
                                                      strides=(stride, 1), writeable=False)
            self.bodies.extend(rows.reshape(-1))
            return
        # one gather of every body byte of the batch: for byte k of body i,
        # its place is body_starts[i] + k
        firsts = numpy.repeat(body_starts - (numpy.cumsum(lengths) - lengths), lengths)
        self.bodies.extend(batch[firsts + numpy.arange(total, dtype=numpy.int64)])

    def _take_apart_plain(self, starts: array.array) -> None:
        batch = self.batch
        view = memoryview(batch)
        types, flags_column, stamps, ends = array.array("I"), array.array("I"), array.array("Q"), array.array("Q")
        end = self.bodies.length
        base = struct.Struct("<IHHII")
        timed = struct.Struct("<IHHQ")
        for at in starts:
            _, header_size, _, size, type_number = base.unpack_from(batch, at)
            flags = stamp = 0
            if header_size >= HEADER_SIZE and size >= HEADER_SIZE:
                flags, _, _, stamp = timed.unpack_from(batch, at + 16)
                if flags & TIME_UNIT_10_MICROS:
                    stamp = stamp * 10000 & 0xFFFFFFFFFFFFFFFF
            first = at + min(header_size, size)
            self.bodies.extend(view[first:at + size])
            end += at + size - first
            types.append(type_number)
            flags_column.append(flags)
            stamps.append(stamp)
            ends.append(end)
        self.types.extend(types)
        self.flags.extend(flags_column)
        self.timestamps.extend(stamps)
        self.ends.extend(ends)
