"""Frames as an analyst uses them: wall-clock times, selections that cannot
be misread, tables written back. The selections are checked against the
same selection done on the text of a candump trace that the tool imported."""

from __future__ import annotations

import datetime
import warnings
from pathlib import Path

import pytest

import orvek
from frames_support import traces

numpy = pytest.importorskip("numpy")
pandas = pytest.importorskip("pandas")

UTC = datetime.timezone.utc


def synthetic_trace(path: Path) -> Path:
    """A candump -l trace of two interfaces, 11- and 29-bit identifiers."""
    lines = []
    for i in range(6000):
        moment = 1_767_225_600 + i * 0.0125  # 2026-01-01 00:00 UTC, 80 frames a second
        identifier = f"{(i * 37) % 0x800:03X}" if i % 5 else f"{0x18DA0000 + i % 0x800:08X}"
        if i % 7 == 0:
            identifier = f"{(i * 37) % 0x10:03X}"  # small identifiers, also as 29-bit ones below
        if i % 11 == 0:
            identifier = f"{(i * 37) % 0x10:08X}"
        lines.append(f"({moment:.6f}) {'can1' if i % 3 else 'vcan0'} {identifier}#{i % 256:02X}{(i * 7) % 256:02X}")
    path.write_text("\n".join(lines) + "\n", encoding="ascii")
    return path


def parse_trace(path: Path):
    """The trace's frames as the text says them: (µs since the epoch, interface, identifier, 29-bit)."""
    frames = []
    for line in path.read_text(encoding="ascii").splitlines():
        stamp, interface, frame = line.split()
        seconds, micros = stamp.strip("()").split(".")
        identifier = frame.split("#")[0]
        frames.append((int(seconds) * 10**6 + int(micros), interface, int(identifier, 16), len(identifier) == 8))
    return frames


@pytest.fixture(params=["synthetic"] + [trace.stem for trace in traces()[:1]])
def imported(request, tmp_path, tool):
    trace = synthetic_trace(tmp_path / "trace.txt") if request.param == "synthetic" else \
        next(trace for trace in traces() if trace.stem == request.param)
    log = tmp_path / "trace.log"
    tool.run("import", trace, log)
    return trace, log, parse_trace(trace)


def test_selections_equal_the_same_selection_on_the_trace_text(imported):
    trace, log, text = imported
    first = text[0][0]
    start_of = datetime.datetime.fromtimestamp(first // 10**6, UTC).replace(microsecond=first % 10**6)
    interfaces = sorted({interface for _, interface, _, _ in text})
    small = [identifier for _, _, identifier, wide in text if not wide][:3]
    cases = [
        (dict(start=10), lambda f: f[0] - first >= 10_000_000),
        (dict(start=2.5, stop=7), lambda f: 2_500_000 <= f[0] - first < 7_000_000),
        (dict(stop=datetime.timedelta(seconds=3, microseconds=250)), lambda f: f[0] - first < 3_000_250),
        (dict(start=start_of + datetime.timedelta(seconds=4)), lambda f: f[0] - first >= 4_000_000),
        (dict(start=pandas.Timestamp(start_of) + pandas.Timedelta(seconds=1), stop=pandas.Timestamp(start_of).tz_convert(
            "Europe/Berlin") + pandas.Timedelta(seconds=5)), lambda f: 1_000_000 <= f[0] - first < 5_000_000),
        (dict(start=start_of.replace(tzinfo=None) + datetime.timedelta(seconds=6)), lambda f: f[0] - first >= 6_000_000),
        (dict(start_ns=1_500_000_000), lambda f: f[0] - first >= 1_500_000),
        (dict(ids=small[0]), lambda f: f[2] == small[0] and not f[3]),
        (dict(ids=small), lambda f: f[2] in small and not f[3]),
        (dict(ids=[(0x100, 0x700)]), lambda f: f[2] & 0x700 == 0x100 and not f[3]),
        (dict(ids=orvek.CanId(small[0], extended=True)), lambda f: f[2] == small[0] and f[3]),
        (dict(ids=[0x18DA0005, orvek.CanId(0x18DA0000, mask=0x1FFFFF00)]),
         lambda f: f[3] and (f[2] == 0x18DA0005 or f[2] & 0x1FFFFF00 == 0x18DA0000)),
        (dict(channels=interfaces[-1]), lambda f: f[1] == interfaces[-1]),
        (dict(channels=1), lambda f: f[1] == text[0][1]),
        (dict(channels=interfaces, ids=small, start=1), lambda f: f[2] in small and not f[3] and
         f[0] - first >= 1_000_000),
    ]
    for arguments, keep in cases:
        frames = orvek.read_frames(log, **arguments)
        expected = [f for f in text if keep(f)]
        got = list(zip((frames.times.astype(numpy.int64) // 1000).tolist(),
                       [frames.interfaces[c] for c in frames.channel.tolist()], frames.identifier.tolist(),
                       frames.extended.tolist()))
        assert got == expected, arguments


@pytest.mark.parametrize("arguments, error", [
    (dict(ids="200"), TypeError), (dict(ids=["200"]), TypeError), (dict(ids=[1.5]), TypeError),
    (dict(ids=[True]), TypeError), (dict(ids=[(1, 2, 3)]), TypeError), (dict(ids=0x800, ), None),
    (dict(ids=orvek.CanId(0x800, extended=False)), ValueError), (dict(start="10"), TypeError),
    (dict(start=float("nan")), ValueError), (dict(start=1, start_ns=5), TypeError), (dict(channels="can9"), ValueError),
    (dict(channels=0), ValueError), (dict(channels=[1.0]), TypeError), (dict(start_ns=1.5), TypeError),
])
def test_selections_that_would_be_misread_are_refused(tmp_path, arguments, error):
    path = tmp_path / "small.log"
    with orvek.open(path, "w") as log:
        log.write_frame(0, 1, 0x100, b"")
    if error is None:
        assert len(orvek.read_frames(path, **arguments)) == 0
    else:
        with pytest.raises(error):
            orvek.read_frames(path, **arguments)


def test_identifiers_never_match_error_frames(tmp_path):
    path = tmp_path / "errors.log"
    with orvek.open(path, "w") as log:
        log.write_frame(0, 1, 4, b"\x00" * 8, flags=orvek.FRAME_ERROR)  # class bits 4: a bus error
        log.write_frame(1, 1, 4, b"\x01")
        log.write_frame(2, 1, 4, b"\x02", extended=True)
    assert orvek.read_frames(path, ids=4).nanoseconds.tolist() == [1]
    assert orvek.read_frames(path, ids=[(0, 0)]).nanoseconds.tolist() == [1]
    assert orvek.read_frames(path).nanoseconds.tolist() == [0, 1, 2]


def test_resampling_by_wall_clock_time(imported):
    trace, log, text = imported
    table = orvek.read_frames(log).to_pandas()
    assert isinstance(table.index, pandas.DatetimeIndex) and str(table.index.tz) == "UTC"
    counts = table.resample("1s").size()
    by_second = pandas.Series([stamp // 10**6 for stamp, _, _, _ in text]).value_counts().sort_index()
    by_second.index = pandas.to_datetime(by_second.index, unit="s", utc=True)
    expected = by_second.reindex(pandas.date_range(by_second.index[0], by_second.index[-1], freq="1s"), fill_value=0)
    assert counts.tolist() == expected.tolist() and counts.index[0] == expected.index[0]
    first = table.between_time("00:00", "23:59:59.999999")
    assert len(first) == len(table)
    assert table.index[0].value == text[0][0] * 1000  # to the nanosecond
    assert orvek.read_frames(log).to_pandas(index="seconds").index[0] == 0.0


def test_a_table_written_back_reads_back_equal(imported, tmp_path, tool):
    trace, log, text = imported
    original = orvek.read_frames(log)
    table = original.to_pandas()
    out = tmp_path / "written.log"
    assert orvek.write_frames(out, table) == len(table)
    back = orvek.read_frames(out)
    pandas.testing.assert_frame_equal(back.to_pandas(), table)
    assert (back.start_ns, back.interfaces) == (original.start_ns, original.interfaces)
    # a peer reads the same: the tool's export of the written file is the trace
    exported = tmp_path / "exported.txt"
    tool.run("export", out, exported)
    assert exported.read_text() == Path(trace).read_text()
    # a selection of rows and the Frames themselves go back as well
    part = table[table.channel == 1]
    orvek.write_frames(out, part)
    pandas.testing.assert_frame_equal(orvek.read_frames(out).to_pandas(), part)
    orvek.write_frames(out, original, level=0)
    assert orvek.read_frames(out).to_pandas().equals(table)


def test_a_table_keeps_its_start_through_a_file_killed_before_its_close(tmp_path):
    import subprocess
    import sys
    import textwrap

    path = tmp_path / "killed.log"
    script = textwrap.dedent(f"""
        import os, numpy, orvek
        n = 200_000
        frames = orvek.Frames(numpy.arange(n, dtype=numpy.uint64) * numpy.uint64(1000), numpy.ones(n, numpy.uint16),
                              numpy.zeros(n, numpy.uint32), numpy.zeros(n, bool), numpy.zeros(n, numpy.uint8),
                              numpy.zeros(n, numpy.uint8), numpy.zeros((n, 8), numpy.uint8),
                              start_ns=1_767_225_600_123_456_000, interfaces={{1: "vcan7"}})
        orvek.LogFile.close = lambda log: os._exit(0)  # the writer dies before its close
        orvek.write_frames({str(path)!r}, frames)
    """)
    subprocess.run([sys.executable, "-c", script], check=True)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        frames = orvek.read_frames(path)
    assert frames.ending.kind == "never closed" and 0 < len(frames) < 200_000
    assert (frames.start_ns, frames.interfaces) == (1_767_225_600_123_456_000, {1: "vcan7"})


def test_the_old_name_of_the_flags_still_reads_them_with_a_warning(tmp_path):
    path = tmp_path / "flags.log"
    with orvek.open(path, "w") as log:
        log.write_frame(0, 1, 0x100, b"", flags=orvek.FRAME_ERROR)
        log.write_frame(1, 1, 0x100, b"", flags=orvek.FRAME_TX)
    frames = orvek.read_frames(path)
    table = frames.to_pandas()
    assert ((table.frame_flags & orvek.FRAME_ERROR) != 0).tolist() == [True, False]
    with pytest.deprecated_call():
        assert frames.flags.tolist() == [orvek.FRAME_ERROR, orvek.FRAME_TX]
    with pytest.deprecated_call():
        assert table["flags"].tolist() == [orvek.FRAME_ERROR, orvek.FRAME_TX]
    with pytest.deprecated_call():
        assert table[table.channel == 1]["flags"].tolist() == [orvek.FRAME_ERROR, orvek.FRAME_TX]
