"""CAN FD frames (type 100) beside classic ones: written by the package,
read back by both loops as a C host reads them, as a DataFrame and in Dask;
and a mixed trace made from the recorded ones, imported by the tool, against
an independent reading of its text."""

from __future__ import annotations

import os
import subprocess
import sys

import pytest

import orvek
from frames_support import SOURCE_TREE, traces, traces_folder

numpy = pytest.importorskip("numpy")

FD_LENGTHS = (0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 20, 24, 32, 48, 64)
sys.path.insert(0, str(SOURCE_TREE / "tests" / "traces"))
import mixed_trace  # noqa: E402


def mixed_file(path, count=3300):
    """Classic frames with an FD frame of every length and flag between
    them (more of them than the loops' first room for FD frames), on three
    buses; returns them as (nanoseconds, channel, flags,
    length, identifier with its 29-bit mark, fd, brs, esi, data)."""
    written = []
    with orvek.open(path, "w") as log:
        for i in range(count):
            extended = i % 4 == 1
            identifier = (i * 7919) % (1 << 29 if extended else 1 << 11)
            fd = i % 3 == 0
            length = FD_LENGTHS[(i // 3) % len(FD_LENGTHS)] if fd else i % 9
            data = bytes((i * 3 + k) & 0xFF for k in range(length))
            brs, esi = fd and i % 2 == 0, fd and i % 5 == 0
            flags = orvek.FRAME_TX if i % 7 == 0 else 0
            log.write_frame(i * 1000, 1 + i % 3, identifier, data, extended=extended, flags=flags, fd=fd, brs=brs,
                            esi=esi)
            if i % 500 == 0:
                log.write(200, b"raw", timestamp=i * 1000)
            written.append((i * 1000, 1 + i % 3, flags, length, identifier | (0x80000000 if extended else 0), fd,
                            brs, esi, data))
    return written


def rows_of(frames):
    marks = [0x80000000 if extended else 0 for extended in frames.extended.tolist()]
    return [(int(t), int(c), int(f), int(n), int(i) | m, bool(fd), bool(b), bool(e), bytes(d[:n]))
            for t, c, f, n, i, m, fd, b, e, d in zip(frames.nanoseconds, frames.channel, frames.frame_flags, frames.length,
                                                     frames.identifier, marks, frames.fd, frames.brs, frames.esi,
                                                     frames.data)]


def host_rows(host, path):
    """The frames as python_host reads them through the exports, by the
    layouts it declares itself."""
    result = subprocess.run([host.path, "fd-frames", str(path)], capture_output=True, text=True, check=True)
    rows = []
    for line in result.stdout.splitlines():
        t, c, f, n, i, fd, fd_flags, data = line.split()
        rows.append((int(t), int(c), int(f), int(n), int(i), fd == "1", bool(int(fd_flags) & 1),
                     bool(int(fd_flags) & 2), bytes.fromhex(data)[:int(n)]))
    return rows


def test_fd_frames_read_as_a_c_host_reads_them(tmp_path, host, loop):
    path = tmp_path / "mixed.log"
    written = mixed_file(path)
    frames = orvek.read_frames(path)
    assert rows_of(frames) == written == host_rows(host, path)
    assert frames.data.shape == (len(written), 64) and frames.data.dtype == numpy.uint8
    short = frames.length < 64
    assert not frames.data[short, 63].any()  # bytes behind a frame's length are 0
    # A window and a selection keep the FD columns with their rows.
    some = orvek.read_frames(path, start_ns=600_000, stop_ns=900_000, channels=[1])
    assert rows_of(some) == [row for row in written if 600_000 <= row[0] < 900_000 and row[1] == 1]


def test_classic_files_keep_eight_bytes_a_row(tmp_path, loop):
    path = tmp_path / "classic.log"
    with orvek.open(path, "w") as log:
        for i in range(100):
            log.write_frame(i, 1, 0x123, bytes([i]) * 8, flags=0x90)  # a length code of 9
    frames = orvek.read_frames(path)
    assert frames.data.shape == (100, 8) and not frames.fd.any() and not frames.brs.any()
    assert set(frames.frame_flags.tolist()) == {0x90}


def test_to_pandas_and_dask_carry_fd_frames(tmp_path):
    pandas = pytest.importorskip("pandas")
    path = tmp_path / "mixed.log"
    written = mixed_file(path, 900)
    table = orvek.read_frames(path).to_pandas()
    assert list(table.columns[:9]) == ["nanoseconds", "channel", "identifier", "extended", "frame_flags", "length",
                                       "fd", "brs", "esi"]
    assert list(table.columns[9:]) == [f"data{k}" for k in range(64)]
    fd_rows = table[table.fd]
    assert len(fd_rows) == sum(row[5] for row in written)
    row = written[3 * 15]  # an FD frame of 64 bytes
    assert row[3] == 64 and bytes(table.iloc[45, 9:].astype("uint8")) == row[8]
    with pytest.raises(ValueError, match="do not fit 8 columns"):
        orvek.read_frames(path).to_pandas(data_width=8)

    dask = pytest.importorskip("orvek.dask")
    frames = dask.read_frames(str(path), fd=True).compute()
    pandas.testing.assert_frame_equal(frames, pandas.DataFrame(table))
    with pytest.raises(ValueError, match="fd=True"):
        dask.read_frames(str(path)).compute()


def test_write_frame_refuses_what_no_fd_frame_holds(tmp_path):
    with orvek.open(tmp_path / "bad.log", "w") as log:
        for data, options in ((bytes(9), {"fd": True}), (bytes(65), {"fd": True}), (bytes(12), {}),
                              (b"", {"fd": True, "flags": orvek.FRAME_REMOTE}), (b"", {"brs": True})):
            with pytest.raises(ValueError):
                log.write_frame(0, 1, 0x123, data, **options)


@pytest.mark.skipif(not traces() or not os.environ.get("ORVEK_TOOL"),
                    reason="the recorded traces or the tool (ORVEK_TOOL) are not at hand")
def test_mixed_trace_reads_frame_for_frame(tmp_path, loop):
    trace = tmp_path / "mixed.txt"
    subprocess.run([sys.executable, str(SOURCE_TREE / "tests" / "traces" / "mixed_trace.py"),
                    str(traces_folder()), str(trace)], check=True)
    log = tmp_path / "mixed.log"
    subprocess.run([os.environ["ORVEK_TOOL"], "import", str(trace), str(log)], check=True, capture_output=True)
    lines = trace.read_text().splitlines()
    parsed = mixed_trace.parse(lines)
    start = parsed[0]["micros"]
    channels = {}
    expected = []
    for f in parsed:
        channel = channels.setdefault(f["device"], len(channels) + 1)
        code = (f["code"] or 0) << 4
        expected.append(((f["micros"] - start) * 1000, channel, (1 if f["tx"] else 0) | code, len(f["data"]),
                         f["id"] | (0x80000000 if f["extended"] else 0), f["fd"], f["brs"], f["esi"], f["data"]))
    frames = orvek.read_frames(log)
    assert rows_of(frames) == expected


def test_write_frames_carries_fd_frames(tmp_path, host, loop):
    path = tmp_path / "mixed.log"
    written = mixed_file(path, 900)
    frames = orvek.read_frames(path)
    orvek.write_frames(tmp_path / "copy.log", frames)
    assert rows_of(orvek.read_frames(tmp_path / "copy.log")) == written == host_rows(host, tmp_path / "copy.log")
    pandas = pytest.importorskip("pandas")
    table = frames.to_pandas()
    orvek.write_frames(tmp_path / "table.log", table)
    assert rows_of(orvek.read_frames(tmp_path / "table.log")) == written
    # What no FD frame holds is refused before anything is written.
    for column, value, message in (("length", 9, "an FD frame has 0 to 8, 12"),
                                   ("frame_flags", orvek.FRAME_REMOTE, "no flag but 0x01")):
        bad = table.copy()
        bad.iloc[0, bad.columns.get_loc(column)] = value
        with pytest.raises(ValueError, match=message):
            orvek.write_frames(tmp_path / "bad.log", bad)
    assert not (tmp_path / "bad.log").exists()
    with pytest.raises(ValueError, match="fewer bytes than the frame's length"):
        orvek.write_frames(tmp_path / "short.log", table.drop(columns=[f"data{k}" for k in range(8, 64)]))
