"""Finding and loading the shared library, and the prototypes of its exports.

The library is looked for, in this order:

1. the file named by the environment variable ``ORVEK_LIBRARY`` (a folder
   holding it is accepted too); when it is set and cannot be loaded, that is
   an error, never a silent fall-back to another copy;
2. a copy beside this package;
3. the system's library path (``LD_LIBRARY_PATH``, the linker cache; on
   Windows the ``PATH``).

It is loaded on first use, so that ``import orvek`` works without it. Each
export is bound on first call: a library built before an export existed still
serves all the others, and the missing one raises :class:`OrvekError`.
"""

from __future__ import annotations

import ctypes
import ctypes.util
import os
import sys
import threading
from ctypes import POINTER, c_char_p, c_float, c_int, c_size_t, c_ubyte, c_uint16, c_uint32, c_uint64, c_void_p
from typing import Any, Callable, Dict, Iterator, Optional

from ._structs import FileStatistics, SystemTime
from .errors import LibraryNotFoundError, OrvekError

WINDOWS = sys.platform == "win32"
LIBRARY_NAME = "orvek.dll" if WINDOWS else "liborvek.so"
ENVIRONMENT_VARIABLE = "ORVEK_LIBRARY"

# The exports are __stdcall on Windows, plain C elsewhere; both callback
# types are __cdecl everywhere.
_Loader = ctypes.WinDLL if WINDOWS else ctypes.CDLL  # type: ignore[attr-defined]

BOOL = c_int
HANDLE = c_void_p
WIDE = POINTER(c_uint16)  # UTF-16 on both targets (ctypes' c_wchar is 4 bytes on Linux)

SeekProgress = ctypes.CFUNCTYPE(c_int, c_void_p, c_float)
MetadataRecord = ctypes.CFUNCTYPE(c_int, c_void_p, c_uint32, c_ubyte, c_void_p)

# name: (result type, argument types). One line per export that the package
# uses; the result of every one but the create function is a BOOL.
_PROTOTYPES: Dict[str, tuple] = {
    "KTCreateFileW": (HANDLE, (WIDE, c_uint32)),
    "KTCloseHandle": (BOOL, (HANDLE,)),
    "KTWriteObject": (BOOL, (HANDLE, c_void_p)),
    "KTFlushFileBuffers": (BOOL, (HANDLE, c_uint32)),
    "KTSetWriteOptions": (BOOL, (HANDLE, c_uint32, c_uint32)),
    "KTSetApplication": (BOOL, (HANDLE, c_uint32, c_uint32, c_uint32, c_uint32)),
    "KTSetMeasurementStartTime": (BOOL, (HANDLE, POINTER(SystemTime))),
    "KTGetFileStatistics": (BOOL, (HANDLE, POINTER(FileStatistics))),
    "KTPeekObject": (BOOL, (HANDLE, c_void_p)),
    "KTReadObjectSecure": (BOOL, (HANDLE, c_void_p, c_size_t)),
    "KTSkipObject": (BOOL, (HANDLE, c_void_p)),
    "KTFreeObject": (BOOL, (HANDLE, c_void_p)),
    "KTSeekTime": (BOOL, (HANDLE, c_uint64, c_void_p, SeekProgress, c_uint16)),
    "KTSetRestorePoint": (BOOL, (HANDLE, POINTER(c_uint32))),
    "KTMoveToRestorePoint": (BOOL, (HANDLE, c_uint32)),
    "KTClearAllRestorePoints": (BOOL, (HANDLE,)),
    "KTWriteMetadata": (BOOL, (HANDLE, c_char_p, c_uint32, c_uint32)),
    "KTEnumMetadata": (BOOL, (HANDLE, MetadataRecord, c_void_p)),
    "KTGetNumCommentAttributes": (BOOL, (HANDLE, POINTER(c_uint32))),
    "KTGetCommentAttributeName": (BOOL, (HANDLE, c_uint32, WIDE, POINTER(c_uint32))),
    "KTGetCommentAttributeString": (BOOL, (HANDLE, WIDE, WIDE, POINTER(c_uint32))),
    "KTSetCommentAttributeString": (BOOL, (HANDLE, WIDE, WIDE)),
}

INVALID_HANDLE = ctypes.c_void_p(-1).value


def _candidates() -> Iterator[str]:
    here = os.path.dirname(os.path.abspath(__file__))
    yield os.path.join(here, LIBRARY_NAME)
    yield LIBRARY_NAME  # the loader's own search: LD_LIBRARY_PATH, the linker cache, PATH
    found = ctypes.util.find_library("orvek")  # slow (runs ldconfig), so last
    if found:
        yield found


def _load() -> Any:
    chosen = os.environ.get(ENVIRONMENT_VARIABLE)
    if chosen:
        path = os.path.join(chosen, LIBRARY_NAME) if os.path.isdir(chosen) else chosen
        try:
            return _Loader(path)
        except OSError as error:
            raise LibraryNotFoundError(f"{ENVIRONMENT_VARIABLE}={chosen!r} cannot be loaded: {error}") from error
    tried = []
    for path in _candidates():
        if os.path.sep in path and not os.path.exists(path):
            continue
        try:
            return _Loader(path)
        except OSError as error:
            tried.append(f"{path}: {error}")
    raise LibraryNotFoundError(
        f"{LIBRARY_NAME} was not found: set {ENVIRONMENT_VARIABLE} to its path, place it beside the "
        f"orvek package or on the library path" + ("".join("\n  " + line for line in tried))
    )


class Api:
    """The exports, bound on first use. ``api.KTPeekObject(...)`` calls the export."""

    def __init__(self, library: Any) -> None:
        self._library = library

    def has(self, name: str) -> bool:
        try:
            self._bind(name)
        except OrvekError:
            return False
        return True

    def _bind(self, name: str) -> Callable[..., Any]:
        try:
            function = getattr(self._library, name)
        except AttributeError:
            raise OrvekError(f"this build of {LIBRARY_NAME} has no {name}") from None
        function.restype, function.argtypes = _PROTOTYPES[name]
        setattr(self, name, function)  # later calls skip __getattr__
        return function

    def __getattr__(self, name: str) -> Callable[..., Any]:
        if name not in _PROTOTYPES:
            raise AttributeError(name)
        return self._bind(name)


_api: Optional[Api] = None
_api_lock = threading.Lock()


def api() -> Api:
    """The loaded library; loads it on the first call."""
    global _api
    if _api is None:
        with _api_lock:
            if _api is None:
                _api = Api(_load())
    return _api


def wide(text: str) -> ctypes.Array:
    """A zero-terminated UTF-16 buffer of ``text``; refuses embedded zeros."""
    if "\0" in text:
        raise ValueError("texts passed to the library cannot contain a zero character")
    units = text.encode("utf-16-le", "surrogatepass")
    buffer = (c_uint16 * (len(units) // 2 + 1))()
    ctypes.memmove(buffer, units, len(units))
    return buffer


def from_wide(buffer: ctypes.Array, byte_count: int) -> str:
    """The text of a UTF-16 buffer of ``byte_count`` bytes, its terminator dropped."""
    raw = ctypes.string_at(buffer, max(0, min(byte_count, ctypes.sizeof(buffer))))
    if len(raw) % 2:
        raw = raw[:-1]
    text = raw.decode("utf-16-le", "surrogatepass")
    zero = text.find("\0")
    return text if zero < 0 else text[:zero]
