"""orvek: measurement log files of vehicle-bus traffic, read and written
through the orvek library (liborvek.so, orvek.dll).

    import orvek

    with orvek.open("run.log", "w") as log:
        log.write(1, bytes(16), timestamp=1_500_000_000)   # 1.5 s, in ns
        log.comments["driver"] = "A. Smith"

    with orvek.open("run.log") as log:
        for record in log:
            print(record.type, record.seconds, record.body.hex())

    columns = orvek.read_columns("run.log", types=[1])     # numpy arrays

The library is found through the environment variable ORVEK_LIBRARY, beside
this package, or on the library path.
"""

from ._columns import Columns, read_columns
from ._comments import Comments
from ._logfile import LogFile, RestorePoint, Statistics
from ._records import TIME_UNIT_10_MICROS, TIME_UNIT_NANOS, Object
from .errors import (
    ClosedFileError,
    DamagedFileError,
    LibraryNotFoundError,
    MissingFileError,
    ModeError,
    OrvekError,
)

__all__ = [
    "open", "LogFile", "Object", "Statistics", "Comments", "RestorePoint", "Columns", "read_columns",
    "OrvekError", "LibraryNotFoundError", "MissingFileError", "DamagedFileError", "ClosedFileError",
    "ModeError", "TIME_UNIT_10_MICROS", "TIME_UNIT_NANOS",
]
__version__ = "0.1.0"


def open(path: "str | os.PathLike[str]", mode: str = "r", level: int = 6) -> LogFile:  # noqa: F821
    """Opens a log file: "r" reads an existing file, "w" creates (or empties)
    one and writes it, "a" opens an existing file to change its comment
    attributes (the library's update mode; objects cannot be added). ``level``
    is the zlib level of a written file's containers, 0 stores them."""
    return LogFile(path, mode, level)
