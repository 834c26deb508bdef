"""Calendar times between ``datetime`` and the library's SYSTEMTIME."""

from __future__ import annotations

import datetime
from typing import Optional

from ._structs import SystemTime


def to_system_time(moment: datetime.datetime) -> SystemTime:
    """A SYSTEMTIME of ``moment``; an aware datetime is converted to UTC first
    (the file keeps no zone)."""
    if not isinstance(moment, datetime.datetime):
        raise TypeError("the measurement start is a datetime.datetime")
    if moment.tzinfo is not None:
        moment = moment.astimezone(datetime.timezone.utc).replace(tzinfo=None)
    day_of_week = (moment.weekday() + 1) % 7  # SYSTEMTIME counts from Sunday
    return SystemTime(moment.year, moment.month, day_of_week, moment.day, moment.hour, moment.minute,
                      moment.second, moment.microsecond // 1000)


def from_system_time(value: SystemTime) -> Optional[datetime.datetime]:
    """The datetime of a SYSTEMTIME (naive, as stored); None for the zero time
    of a file that never set one, and for values no calendar has."""
    if value.wYear == 0 and value.wMonth == 0 and value.wDay == 0:
        return None
    try:
        return datetime.datetime(value.wYear, value.wMonth, value.wDay, value.wHour, value.wMinute,
                                 value.wSecond, value.wMilliseconds * 1000)
    except ValueError:
        return None
