"""Damaged, foreign and never-closed files end cleanly or raise OrvekError,
as the C interface fails its calls; nothing reads outside a buffer."""

from __future__ import annotations

import subprocess
import sys
import textwrap

import pytest

import orvek
from conftest import has_export, host_records
from samples import SAMPLES, comparable


def read_everything(path):
    """Everything the package can read from a file; OrvekError is a clean end."""
    records = []
    try:
        with orvek.open(path) as log:
            _ = log.statistics
            if has_export("KTGetNumCommentAttributes"):
                _ = dict(log.comments)
            if has_export("KTEnumMetadata"):
                _ = list(log.metadata())
            for record in log:
                records.append(record)
    except orvek.OrvekError:
        pass
    for read in (orvek.read_columns, orvek.read_frames):
        try:
            read(path)
        except orvek.OrvekError:
            pass
    return records


@pytest.mark.parametrize("content", [b"", b"LOGG", b"MZ this is no log file at all, not a bit", bytes(144),
                                     b"LOGG\x08\x00\x00\x00" + bytes(136)])
def test_foreign_files_are_refused(log_path, content):
    log_path.write_bytes(content)
    with pytest.raises(orvek.DamagedFileError):
        orvek.open(log_path)
    with pytest.raises(orvek.DamagedFileError):
        orvek.read_columns(log_path)


def test_a_missing_file_is_a_file_not_found_error(tmp_path):
    with pytest.raises(orvek.MissingFileError) as raised:
        orvek.open(tmp_path / "missing.log")
    assert isinstance(raised.value, FileNotFoundError)
    with pytest.raises(FileNotFoundError):
        orvek.open(tmp_path / "missing.log", "a")
    with pytest.raises(FileNotFoundError):
        orvek.read_columns(tmp_path / "missing.log")


def _sample_file(path, level):
    with orvek.open(path, "w", level=level) as log:
        for record in SAMPLES:
            log.write_object(record)
        if has_export("KTWriteMetadata"):
            log.write_metadata(3, b"metadata record")
        if has_export("KTSetCommentAttributeString"):
            log.comments["note"] = "damaged later"
    return path.read_bytes()


@pytest.mark.parametrize("level", [0, 6])
def test_truncated_files_give_a_prefix_of_their_objects(tmp_path, level):
    original = _sample_file(tmp_path / "whole.log", level)
    expected = [comparable(record) for record in SAMPLES]
    damaged = tmp_path / "damaged.log"
    for length in range(0, len(original), 3):
        damaged.write_bytes(original[:length])
        got = [comparable(record) for record in host_records(read_everything(damaged))]
        assert got == expected[:len(got)], f"cut at {length}"


@pytest.mark.parametrize("level", [0, 6])
def test_changed_bytes_never_break_the_reader(tmp_path, level):
    original = _sample_file(tmp_path / "whole.log", level)
    damaged = tmp_path / "damaged.log"
    step = 3 if level == 0 else 7
    for position in range(0, len(original), step):
        for change in (lambda b: b ^ 0xFF, lambda b: (b + 1) & 0xFF):
            content = bytearray(original)
            content[position] = change(content[position])
            damaged.write_bytes(content)
            read_everything(damaged)  # must come back, with records or an OrvekError


def test_a_never_closed_file_gives_what_was_flushed(tmp_path):
    path = tmp_path / "unfinished.log"
    # A writer that dies without closing: the statistics block keeps its
    # creation values and there is no index, only the containers written.
    script = textwrap.dedent(f"""
        import os, orvek
        log = orvek.open({str(path)!r}, "w")
        for i in range(3000):
            log.write(1, i.to_bytes(16, "little"), timestamp=i * 1000)
        log.flush()
        for i in range(3000, 3100):
            log.write(1, i.to_bytes(16, "little"), timestamp=i * 1000)
        os._exit(0)
    """)
    subprocess.run([sys.executable, "-c", script], check=True)
    with orvek.open(path) as log:
        assert log.statistics.object_count == 0
        records = list(log)
    assert len(records) >= 3000
    assert [int.from_bytes(r.body, "little") for r in records] == list(range(len(records)))
    columns = orvek.read_columns(path)
    assert len(columns) == len(records)


def _containers(data):
    """(offset, span, padding) of the containers behind the statistics
    block: the span is each one's object and the padding behind its stored
    bytes."""
    found, at = [], 144
    while at + 32 <= len(data) and int.from_bytes(data[at + 12:at + 16], "little") == 10:
        size = int.from_bytes(data[at + 8:at + 12], "little")
        found.append((at, size + (size - 32) % 4, (size - 32) % 4))
        at += found[-1][1]
    return found


def _reading(path):
    """What a reader gets: the records of iteration, read_frames and
    read_columns, each with the error that ended it."""
    seen = []
    try:
        with orvek.open(path) as log:
            seen.append([comparable(record) for record in host_records(log)])
    except orvek.OrvekError as error:
        seen.append(str(error))
    for read in (orvek.read_frames, orvek.read_columns):
        try:
            seen.append(len(read(path)))
        except orvek.OrvekError as error:
            seen.append(str(error))
    return seen


def test_cut_files_read_the_same_with_and_without_workers(tmp_path, monkeypatch):
    # A writer that flushed every few hundred frames and was stopped: its
    # file ends in small data containers, cut at every byte of their
    # headers and last bytes (where the padding lies) and at every 97th in
    # between.
    path = tmp_path / "flushed.log"
    with orvek.open(path, "w") as log:
        for i in range(4000):
            log.write(1, bytes(8) + i.to_bytes(8, "little"), timestamp=i * 1000)
            if i % 300 == 299:
                log.flush()
        unclosed = path.read_bytes()
    spans = _containers(unclosed)
    assert len(spans) > 10
    assert any(padding for _, _, padding in spans[-2:])  # cuts into padding are swept
    cut = tmp_path / "cut.log"
    for start, span, _ in spans[-2:]:
        for offset in range(span):
            if 36 <= offset < span - 8 and offset % 97:
                continue
            cut.write_bytes(unclosed[:start + offset])
            monkeypatch.setenv("ORVEK_THREADS", "0")
            alone = _reading(cut)
            monkeypatch.setenv("ORVEK_THREADS", "4")
            assert _reading(cut) == alone, f"cut at {start + offset}"


def test_a_damaged_object_size_costs_no_more_memory_than_the_file_holds(tmp_path):
    # A stored (level 0) file: the first object's size lies in plain sight
    # behind the statistics block and the container header. It claims 50 MB,
    # which no object of a file of some 100 KB can have.
    path = tmp_path / "claims.log"
    with orvek.open(path, "w", level=0) as log:
        for i in range(2000):
            log.write(1, i.to_bytes(16, "little"), timestamp=i)
    content = bytearray(path.read_bytes())
    first = content.index(b"LOBJ", 144 + 16)
    assert int.from_bytes(content[first + 12:first + 16], "little") == 1
    content[first + 8:first + 12] = (50 << 20).to_bytes(4, "little")
    path.write_bytes(content)
    script = textwrap.dedent(f"""
        import resource, orvek
        before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
        outcomes = []
        for read in (lambda: list(orvek.open({str(path)!r})), lambda: orvek.read_columns({str(path)!r})):
            try:
                read()
                outcomes.append("read")
            except orvek.DamagedFileError as error:
                outcomes.append("more than" in str(error) or "claims" in str(error))
        print(outcomes, (resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before) // 1024)
    """)
    result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    outcomes, growth = result.stdout.rsplit(" ", 1)
    assert outcomes == "[True, True]" and int(growth) < 20, result.stdout
