"""The pages of the columns the readers fill.

numpy asks the kernel for transparent huge pages for every large array. Where
the kernel grants them on request only (the usual "madvise" setting), the
first touch of a 2 MiB page costs between a few microseconds and several
milliseconds from one process to the next, as the kernel finds or assembles
free huge pages (and a virtual machine's host backs them): the same read of
4 M frames took 165 ms in one fresh process and 340 ms in the next. Small
pages cost a steady amount each, the same as for a C host's vectors. So the
columns, which the readers fill once front to back, are kept on small pages.
"""

from __future__ import annotations

import ctypes
import sys
from typing import Any, Iterable

_MADV_NOHUGEPAGE = 15
_PAGE = 4096
_madvise: Any = None

if sys.platform.startswith("linux"):
    try:
        _madvise = ctypes.CDLL(None, use_errno=True).madvise
        _madvise.argtypes = (ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int)
        _madvise.restype = ctypes.c_int
    except (OSError, AttributeError):  # pragma: no cover - a libc without it
        _madvise = None


def off_huge_pages(arrays: Iterable[Any]) -> None:
    """Asks for small pages for the whole pages inside each array (numpy
    arrays; nothing elsewhere). A refusal costs nothing but the steadiness."""
    if _madvise is None:
        return
    for array in arrays:
        start = array.ctypes.data
        first = -(-start // _PAGE) * _PAGE
        end = (start + array.nbytes) // _PAGE * _PAGE
        if end - first >= 2 << 20:
            _madvise(first, end - first, _MADV_NOHUGEPAGE)
