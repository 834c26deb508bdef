"""The Python examples of the documentation run as they stand."""

from __future__ import annotations

import contextlib
import io
import os
import re
from pathlib import Path

import pytest

import orvek

from conftest import COMMENTS, METADATA, SEEKING, requires

ROOT = Path(__file__).resolve().parents[2]
# The README and the reference pages beside it; a section may move between them.
DOCUMENTS = [ROOT / "README.md", *sorted((ROOT / "docs").glob("*.md"))]


def example(heading):
    """The first Python block of the section titled ``heading``, at whatever level and in whichever page."""
    title = re.compile(r"^#+ " + re.escape(heading) + r"\n", re.M)
    for document in DOCUMENTS:
        found = title.search(document.read_text(encoding="utf-8"))
        if found:
            section = found.string[found.end():]
            return re.search(r"```python\n(.*?)```", section, re.S).group(1)
    raise AssertionError(f"no section titled {heading!r} in the documentation")


def run(code, as_main=False):
    output = io.StringIO()
    with contextlib.redirect_stdout(output):
        exec(compile(code, "documentation", "exec"), {"__name__": "__main__" if as_main else "readme"})
    return output.getvalue()


@requires(*METADATA, *COMMENTS)
def test_the_readme_example_runs(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    assert "A. Smith" in run(example("Using the Python package")) and os.path.exists("run.log")


@requires(*SEEKING)
def test_the_frames_example_runs(tmp_path, monkeypatch):
    pytest.importorskip("pandas")
    monkeypatch.chdir(tmp_path)
    lines = run(example("CAN frames as tables")).splitlines()
    assert lines[0].startswith("500 [256 258 260]")  # the even milliseconds of the third second are on bus 1
    assert lines[-2].split()[-4:] == [str(0x18DAF110), "True", "3", "2"] and "09:30:10+00:00" in lines[-2]
    assert lines[-1] == "2026-12-24 09:30:00+00:00 1000"
    assert len(orvek.read_frames("copy.log")) == 1


@requires(*SEEKING)
def test_the_cluster_example_runs(tmp_path, monkeypatch):
    pytest.importorskip("distributed")
    monkeypatch.chdir(tmp_path)
    lines = run(example("Many recordings on many processes"), as_main=True).splitlines()
    partitions, first = lines[0].split(" ", 1)
    assert int(partitions) > 3 and first == "2026-12-24 09:00:00+00:00"
    assert lines[1] == "(61, 18)"
