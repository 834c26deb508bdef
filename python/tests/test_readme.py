"""The README's Python example runs as it stands."""

from __future__ import annotations

import contextlib
import io
import os
import re
from pathlib import Path

from conftest import COMMENTS, METADATA, requires

README = Path(__file__).resolve().parents[2] / "README.md"


@requires(*METADATA, *COMMENTS)
def test_the_readme_example_runs(tmp_path, monkeypatch):
    section = README.read_text(encoding="utf-8").split("## Using the Python package", 1)[1]
    example = re.search(r"```python\n(.*?)```", section, re.S).group(1)
    monkeypatch.chdir(tmp_path)
    output = io.StringIO()
    with contextlib.redirect_stdout(output):
        exec(compile(example, str(README), "exec"), {})
    assert "A. Smith" in output.getvalue() and os.path.exists("run.log")
