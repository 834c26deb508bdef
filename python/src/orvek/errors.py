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
    """The file is not a log file, or an object in it cannot be read.

    ``path`` names the file. Where the reading stopped at damage, ``ending``
    says how the file ended (``str(ending)`` is "damaged at offset X, N
    objects before it", as ``orvek verify`` puts it), ``offset`` and
    ``objects`` are its figures and ``objects_read`` the objects read before
    the reading stopped; elsewhere they are None.
    """

    def __init__(self, message: str, *, path: "str | None" = None, ending: object = None,
                 objects_read: "int | None" = None) -> None:
        super().__init__(message)
        self.path = path
        self.ending = ending
        self.objects_read = objects_read

    @property
    def offset(self) -> "int | None":
        return getattr(self.ending, "offset", None)

    @property
    def objects(self) -> "int | None":
        return getattr(self.ending, "objects", None)


class ClosedFileError(OrvekError, ValueError):
    """An operation on a log file that has been closed."""


class ModeError(OrvekError, io.UnsupportedOperation):
    """The operation is not available in the mode the file was opened in."""
