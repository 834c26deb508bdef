"""The exceptions of the package.

The library itself reports only success or failure; the package turns a
failure into the exception that says what went wrong as far as it can tell
from the call and the state of the file.
"""

from __future__ import annotations

import io


class OrvekError(Exception):
    """A call into the library failed."""


class LibraryNotFoundError(OrvekError, OSError):
    """liborvek.so (orvek.dll) could not be found or loaded."""


class MissingFileError(OrvekError, FileNotFoundError):
    """The log file to read or update does not exist."""


class DamagedFileError(OrvekError):
    """The file is not a log file, or an object in it cannot be read."""


class ClosedFileError(OrvekError, ValueError):
    """An operation on a log file that has been closed."""


class ModeError(OrvekError, io.UnsupportedOperation):
    """The operation is not available in the mode the file was opened in."""
