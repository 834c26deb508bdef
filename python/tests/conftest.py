"""What the tests share: the library under test, the C host, and skips for
exports that this build of the library does not have yet."""

from __future__ import annotations

import os
import subprocess
import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).parent))  # samples.py

import orvek  # noqa: E402
from orvek import _library, _native_loops  # noqa: E402


def has_export(name: str) -> bool:
    return _library.api().has(name)


def requires(*names: str):
    """Skips a test while the library lacks one of the exports it needs."""
    missing = [name for name in names if not has_export(name)]
    return pytest.mark.skipif(bool(missing), reason=f"the library has no {', '.join(missing)} yet")


SEEKING = ("KTSeekTime", "KTSetRestorePoint", "KTMoveToRestorePoint", "KTClearAllRestorePoints")
METADATA = ("KTWriteMetadata", "KTEnumMetadata")
COMMENTS = ("KTGetNumCommentAttributes", "KTGetCommentAttributeName", "KTGetCommentAttributeString",
            "KTSetCommentAttributeString")


class Host:
    """python_host, the round trips' C side."""

    def __init__(self, path: str) -> None:
        self.path = path

    def write(self, lines, log: Path) -> None:
        description = log.with_suffix(".txt")
        description.write_text("\n".join(lines) + "\n", encoding="ascii")
        result = subprocess.run([self.path, "write", str(description), str(log)], capture_output=True, text=True)
        assert result.returncode == 0, result.stderr

    def dump_frames(self, log: Path):
        result = subprocess.run([self.path, "frames", str(log)], capture_output=True, text=True)
        assert result.returncode == 0, result.stderr
        return result.stdout.splitlines()

    def dump(self, log: Path):
        result = subprocess.run([self.path, "dump", str(log)], capture_output=True, text=True)
        assert result.returncode == 0, result.stderr
        return result.stdout.splitlines()


@pytest.fixture(scope="session")
def host() -> Host:
    path = os.environ.get("ORVEK_PYTHON_HOST")
    if not path:
        pytest.skip("ORVEK_PYTHON_HOST names no python_host (the build's ctest sets it)")
    return Host(path)


@pytest.fixture(params=["native", "ctypes"])
def loop(request, monkeypatch):
    """A test once with the package's C reading loops and once with the
    ctypes fallback."""
    if request.param == "native":
        if not _native_loops.available():
            pytest.skip("the package's C loops are not built here")
    else:
        monkeypatch.setattr(_native_loops, "extension", None)
    return request.param


@pytest.fixture
def log_path(tmp_path: Path) -> Path:
    return tmp_path / "test.log"


def write_file(path: Path, records=(), level: int = 6) -> None:
    with orvek.open(path, "w", level=level) as log:
        for record in records:
            log.write_object(record)


LIBRARY_RECORD_KINDS = (0, 2)  # the first body field of a type 65 object: a comment attribute, a metadata chunk


def is_library_object(record) -> bool:
    """The library's own objects: the index (type 115), and the comment
    attributes and metadata chunks it stores as type 65."""
    if record.type == 115:
        return True
    return record.type == 65 and int.from_bytes(record.body[:4], "little") in LIBRARY_RECORD_KINDS


def host_records(records):
    """The objects that the host wrote or read, without the library's own."""
    return [record for record in records if not is_library_object(record)]


class Tool:
    """The command-line tool: the reader the package's endings must agree with."""

    def __init__(self, path: str) -> None:
        self.path = path

    def run(self, *arguments, check=True, env=None):
        result = subprocess.run([self.path, *map(str, arguments)], capture_output=True, text=True,
                                env=None if env is None else dict(os.environ, **env))
        assert not check or result.returncode == 0, result.stderr
        return result

    def ending(self, log: Path) -> dict:
        """verify --json's ending of a file: kind, objects, offset, text."""
        import json

        [checked] = json.loads(self.run("verify", "--json", log, check=False).stdout)["files"]
        return checked["ending"]


@pytest.fixture(scope="session")
def tool() -> Tool:
    path = os.environ.get("ORVEK_TOOL")
    if not path:
        pytest.skip("ORVEK_TOOL names no orvek tool (the build's ctest sets it)")
    return Tool(path)
