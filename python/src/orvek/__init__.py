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
    frames = orvek.read_frames("run.log").to_pandas()       # CAN frames, time index

``orvek.dask.read_frames`` reads a folder of recordings into a Dask
DataFrame (Dask is optional). The library is found through the environment variable ORVEK_LIBRARY, beside
this package, or on the library path.
"""

import pkgutil as _pkgutil

# A build folder may hold the compiled part of the package (the C reading
# loops) in an orvek folder of its own on the path; it joins this one.
__path__ = _pkgutil.extend_path(__path__, __name__)

from ._columns import Columns, read_columns  # noqa: E402
from ._comments import Comments  # noqa: E402
from ._ending import FileEnding  # noqa: E402
from ._frames import FD_BRS, FD_ESI, FRAME_ERROR, FRAME_REMOTE, FRAME_TX, Frames, read_frames  # noqa: E402
from ._selection import CanId  # noqa: E402
from ._writing import write_frames  # noqa: E402
from ._logfile import LogFile, RestorePoint, Statistics  # noqa: E402
from ._records import TIME_UNIT_10_MICROS, TIME_UNIT_NANOS, Object  # noqa: E402
from .errors import (  # noqa: E402
    ClosedFileError,
    DamagedFileError,
    LibraryNotFoundError,
    MissingFileError,
    ModeError,
    OrvekError,
)

__all__ = [
    "open", "LogFile", "Object", "Statistics", "Comments", "RestorePoint", "Columns", "read_columns", "Frames",
    "read_frames", "FRAME_TX", "FRAME_REMOTE", "FRAME_ERROR", "FD_BRS", "FD_ESI", "CanId", "FileEnding", "write_frames",
    "OrvekError", "LibraryNotFoundError", "MissingFileError", "DamagedFileError", "ClosedFileError",
    "ModeError", "TIME_UNIT_10_MICROS", "TIME_UNIT_NANOS",
]
__version__ = "0.1.0"


def open(path: "str | os.PathLike[str]", mode: str = "r", level: int = 6, *,  # noqa: F821
         on_damage: str = "raise") -> LogFile:
    """Opens a log file: "r" reads an existing file, "w" creates (or empties)
    one and writes it, "a" opens an existing file to change its comment
    attributes (the library's update mode; objects cannot be added). ``level``
    is the zlib level of a written file's containers, 0 stores them.
    ``on_damage`` ("raise" or "stop") is what iterating does where the file
    is damaged, as for :func:`read_frames`."""
    return LogFile(path, mode, level, on_damage=on_damage)
