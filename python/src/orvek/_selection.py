"""What ``start``, ``stop``, ``ids`` and ``channels`` of the frame readers
select, taken apart so that nothing can be misread.

Times: seconds from the file's start (int or float), a ``timedelta``, or an
absolute ``datetime`` / ``pandas.Timestamp`` / ``numpy.datetime64`` (a naive
one is UTC, as the file keeps no zone); nanoseconds only by their own names
(``start_ns``, ``stop_ns``). Identifiers: the tool's ``--id`` rule: an
identifier above 0x7FF is a 29-bit one, one up to 0x7FF an 11-bit one, and
each matches frames of its own width only (``CanId(..., extended=True)``
asks for the 29-bit frame of a small identifier); ``(id, mask)`` pairs and
``CanId(id, mask=...)`` compare the bits under the mask; error frames never
match. Channels: bus numbers (from 1) or interface names ("can1").
"""

from __future__ import annotations

import datetime
import math
import numbers
import operator
from dataclasses import dataclass
from typing import Any, Dict, List, Optional, Tuple

STANDARD_MASK = 0x7FF
EXTENDED_MASK = 0x1FFFFFFF
_EPOCH = datetime.datetime(1970, 1, 1, tzinfo=datetime.timezone.utc)


@dataclass(frozen=True)
class CanId:
    """One identifier to select: ``mask`` keeps the bits compared (default:
    all of its width); ``extended`` chooses the width (default: 29 bits above
    0x7FF, else 11)."""

    id: int
    mask: Optional[int] = None
    extended: Optional[bool] = None

    def match(self) -> Tuple[int, int, bool]:
        """(identifier, mask, extended) as the readers compare them."""
        identifier = _integer(self.id, "an identifier")
        extended = identifier > STANDARD_MASK if self.extended is None else bool(self.extended)
        bits = EXTENDED_MASK if extended else STANDARD_MASK
        if not 0 <= identifier <= bits:
            raise ValueError(f"{'a 29' if extended else 'an 11'}-bit identifier is 0 to {bits:#x}, not {identifier:#x}")
        mask = bits if self.mask is None else _integer(self.mask, "a mask") & bits
        return identifier, mask, extended


def _integer(value: Any, what: str) -> int:
    if isinstance(value, (bool, str, bytes)) or not isinstance(value, numbers.Integral):
        raise TypeError(f"{what} is an int, not {type(value).__name__} {value!r}"
                        + (" (write identifiers as numbers, 0x7DF for hex)" if isinstance(value, str) else ""))
    return operator.index(value)


def _values(value: Any) -> List[Any]:
    """A single value as a list of one; lists, tuples, sets, arrays as they are."""
    if value is None:
        return []
    if isinstance(value, (str, bytes, numbers.Integral, CanId)) or not hasattr(value, "__iter__"):
        return [value]
    return list(value)


def identifier_matches(ids: Any) -> Optional[List[Tuple[int, int, bool]]]:
    """The (identifier, mask, extended) of every entry of ``ids``; None for no selection."""
    if ids is None:
        return None
    matches = []
    for entry in _values(ids):
        if isinstance(entry, CanId):
            matches.append(entry.match())
        elif isinstance(entry, tuple) and len(entry) == 2:
            matches.append(CanId(entry[0], mask=entry[1]).match())
        elif isinstance(entry, tuple):
            raise TypeError(f"an identifier pair is (id, mask), not {entry!r}")
        else:
            matches.append(CanId(_integer(entry, "an identifier")).match())
    return matches


def channel_numbers(channels: Any, interfaces: Dict[int, str]) -> Optional[List[int]]:
    """Bus numbers of ``channels`` (numbers, or names the file's interfaces have)."""
    if channels is None:
        return None
    numbers_of = {name: channel for channel, name in interfaces.items()}
    chosen = []
    for entry in _values(channels):
        if isinstance(entry, str):
            if entry not in numbers_of:
                known = ", ".join(f"{name} ({channel})" for channel, name in sorted(interfaces.items())) or "none"
                raise ValueError(f"no interface is named {entry!r} here; the file names {known}")
            chosen.append(numbers_of[entry])
            continue
        channel = _integer(entry, "a channel")
        if not 1 <= channel <= 0xFFFF:
            raise ValueError(f"a channel is 1 to 65535, not {channel}")
        chosen.append(channel)
    return chosen


def nanoseconds_since_epoch(moment: Any) -> Optional[int]:
    """The nanoseconds since the Unix epoch of an absolute time, None for a value that is not one."""
    if isinstance(moment, datetime.datetime):
        value = getattr(moment, "value", None)  # pandas.Timestamp keeps nanoseconds
        if value is not None and hasattr(moment, "tz_localize"):
            return int(value)  # UTC for an aware one, the naive reading taken as UTC otherwise
        if moment.tzinfo is None:
            moment = moment.replace(tzinfo=datetime.timezone.utc)
        delta = moment - _EPOCH
        return (delta.days * 86400 + delta.seconds) * 10**9 + delta.microseconds * 1000
    if type(moment).__name__ == "datetime64":
        return int(moment.astype("datetime64[ns]").astype("int64"))
    return None


def time_offset(value: Any, name: str, start_ns: Optional[int]) -> Optional[int]:
    """Nanoseconds from the file's start of a ``start`` or ``stop`` value
    (negative before it); ``start_ns`` is the file's wall-clock start."""
    if value is None:
        return None
    if isinstance(value, datetime.timedelta):
        return (value.days * 86400 + value.seconds) * 10**9 + value.microseconds * 1000 + \
            int(getattr(value, "nanoseconds", 0))
    absolute = nanoseconds_since_epoch(value)
    if absolute is not None:
        return absolute - (start_ns or 0)
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        hint = " (pandas.Timestamp('...') for a wall-clock time)" if isinstance(value, str) else ""
        raise TypeError(f"{name} is seconds from the file's start (int or float), a timedelta or a datetime, not "
                        f"{type(value).__name__} {value!r}{hint}; nanoseconds go by {name}_ns")
    if isinstance(value, numbers.Integral):
        return operator.index(value) * 10**9
    if not math.isfinite(value):
        raise ValueError(f"{name} is a finite number of seconds, not {value!r}")
    return round(float(value) * 1e9)


def nanoseconds_argument(value: Any, name: str) -> Optional[int]:
    if value is None:
        return None
    return _integer(value, name)


def window(start: Any, stop: Any, start_ns: Any, stop_ns: Any, file_start: Optional[int]) -> Tuple[Optional[int], Optional[int]]:
    """The window in nanoseconds from the file's start, clamped to what a
    seek takes: (None or a start above 0, None or a stop of 0 or more)."""
    if start is not None and start_ns is not None or stop is not None and stop_ns is not None:
        raise TypeError("give start or start_ns (stop or stop_ns), not both")
    low = nanoseconds_argument(start_ns, "start_ns") if start is None else time_offset(start, "start", file_start)
    high = nanoseconds_argument(stop_ns, "stop_ns") if stop is None else time_offset(stop, "stop", file_start)
    low = None if low is None or low <= 0 else low
    high = None if high is None else max(high, 0)
    return low, high


def needs_file_start(*values: Any) -> bool:
    return any(nanoseconds_since_epoch(value) is not None for value in values if value is not None)
