"""How a file's reading ended, in the words the command-line tool uses.

A file is *complete* (closed, nothing wrong), *never closed* (its writer
stopped before the close: the file ends at its last complete object, and an
object cut by the end of its last container is how such a file ends, not
damage) or *damaged* (a damaged or cut container ends the readable part at
the last intact object before it). N counts every object the library reads
in the readable part, metadata chunks included, as ``orvek verify`` counts
its intact objects.

A reader passes the library's objects until it gives no further one (or
fails to read one) and then asks :func:`check_end` whether that was the end
of the readable part. Only a closed file read from its first object, without
a failed read, to the objects its statistics count is judged without looking
further; everything else is judged against a walk of the stored bytes
(:mod:`orvek._walk`), so that a time seek never hides a file cut short.
"""

from __future__ import annotations

import os
import warnings
from dataclasses import dataclass
from typing import Optional

from .errors import DamagedFileError

COMPLETE, NEVER_CLOSED, DAMAGED = "complete", "never closed", "damaged"
ON_DAMAGE = ("raise", "stop")


@dataclass(frozen=True)
class FileEnding:
    """How a file ended: ``kind`` is "complete", "never closed" or
    "damaged"; ``objects`` the objects of its readable part; for damage,
    ``offset`` (the file offset where it begins) and ``problem`` (what is
    wrong there)."""

    kind: str
    objects: int
    offset: Optional[int] = None
    problem: str = ""

    def __str__(self) -> str:
        if self.kind == DAMAGED:
            return f"damaged at offset {self.offset}, {self.objects} objects before it"
        return f"{self.kind}, {self.objects} objects"


def _size(name: str) -> int:
    try:
        return os.path.getsize(name)
    except OSError:
        return -1


def check_on_damage(on_damage: str) -> str:
    if on_damage not in ON_DAMAGE:
        raise ValueError(f"on_damage is 'raise' or 'stop', not {on_damage!r}")
    return on_damage


def recover_advice(name: str) -> str:
    return f"orvek recover {name} OUT gets the intact part out"


def damage_message(name: str, ending: FileEnding, objects_read: int, library_stop: str) -> str:
    problem = f" ({ending.problem})" if ending.problem else ""
    stop = f"{library_stop}; " if library_stop else ""
    return (f"{name}: reading stops after object {objects_read}: {stop}the file is {ending}{problem}; "
            f"{recover_advice(name)}")


def library_stop(type_number: int, size: int, too_large: bool = False) -> str:
    """Why the library gave no further object, in the reader's words."""
    if too_large:
        return f"the next one claims {size} bytes, more than the file can hold (type {type_number})"
    return f"the library cannot read the next one (type {type_number}, size {size})"


def complete(name: str, statistics: object) -> FileEnding:
    """The ending of a complete file: the objects its statistics count and
    those of the index and comments behind them."""
    from ._walk import objects_behind_the_data

    return FileEnding(COMPLETE, int(statistics.objectCount) + objects_behind_the_data(name))  # type: ignore[attr-defined]


def check_end(name: str, statistics: object, objects_read: int, from_start: bool, failed: str,
              on_damage: str, stacklevel: int = 3, whole: bool = True) -> FileEnding:
    """The ending of a reading that has no further object (``failed``: why
    the library refused the next one, "" when it simply had none). Damage,
    or a reading that stopped short of the readable part, raises
    DamagedFileError with ``on_damage="raise"`` and is a warning with
    ``"stop"``; the ending is returned either way. ``whole``: the reading
    went on to the end of the file (not only of its data region), so that
    its count is the file's."""
    # a closed file of another size than its close wrote was cut (or grew): walked
    closed = statistics.fileSize != 0 and _size(name) == statistics.fileSize  # type: ignore[attr-defined]
    if closed and from_start and not failed and statistics.objectsRead >= statistics.objectCount:  # type: ignore[attr-defined]
        return complete(name, statistics)
    from ._walk import walk  # only where the end is in doubt

    try:
        ending = walk(name)
    except OSError as error:
        raise DamagedFileError(f"{name}: the file cannot be read to judge where its reading ended: {error}",
                               path=name) from error
    counted = from_start and whole
    if ending.kind != DAMAGED and counted and objects_read < ending.objects:
        # the stored bytes hold more than the library read: its reading ends
        # at the first object it cannot read, and that is damage
        ending = walk(name, library_stops_at=objects_read)
    if ending.kind == DAMAGED:
        message = damage_message(name, ending, objects_read, failed)
    elif counted and objects_read != ending.objects:
        # the library read more than the stored bytes hold intact: what it
        # gave is not the readable part
        message = (f"{name}: reading stops after object {objects_read}: "
                   f"{failed or 'the library finds no further object'}, the file holds {ending.objects} "
                   f"({ending}); {recover_advice(name)}")
    else:
        return ending
    if on_damage == "raise":
        raise DamagedFileError(message, path=name, ending=ending, objects_read=objects_read)
    warnings.warn(message, stacklevel=stacklevel)
    return ending
