"""The package's C reading loops (the ``_native`` extension), when built.

The extension is handed the addresses of the exports that the package has
loaded through ctypes, so both paths use the one library the package found
and can share its handles. Where the extension is missing (a Python without
its headers at install time, or ``ORVEK_NATIVE=0`` in the environment, which
the benchmarks use to time the fallback), the ctypes loops do the same work.
"""

from __future__ import annotations

import ctypes
import os
from typing import Any, Tuple

try:
    from . import _native as extension  # type: ignore[attr-defined]
except ImportError:  # pragma: no cover - depends on how the package was built
    extension = None

if os.environ.get("ORVEK_NATIVE") == "0":
    extension = None

# The statuses the loops end with, as _native.c numbers them.
END, FULL, STOPPED, INDEX_REACHED, RECORD_MET = 0, 1, 2, 3, 4
READ_FAILED, SKIP_FAILED, TOO_LARGE = -1, -2, -3


def available() -> bool:
    return extension is not None


def functions(api: Any) -> Tuple[int, int, int]:
    """The addresses of the exports the loops call: peek, secure read, skip."""
    return tuple(ctypes.cast(getattr(api, name), ctypes.c_void_p).value or 0
                 for name in ("KTPeekObject", "KTReadObjectSecure", "KTSkipObject"))  # type: ignore[return-value]


def write_function(api: Any) -> int:
    """The address of KTWriteObject, for the extension's writing loop."""
    return ctypes.cast(api.KTWriteObject, ctypes.c_void_p).value or 0
