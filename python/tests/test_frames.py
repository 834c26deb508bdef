"""read_frames: CAN frames as columns and as a DataFrame, by both loops,
against what the exports read; windows of time, selections, damage."""

from __future__ import annotations

import pytest

import orvek
from conftest import METADATA, SEEKING, requires
from frames_support import frames_of, host_frames, import_candump, traces

numpy = pytest.importorskip("numpy")

STEP = 1_000_000  # 1 ms between the frames of the synthetic files


def synthetic_file(path, level, count=6000):
    """Frames of every form (both identifier sizes, remote and error frames,
    0 to 8 data bytes, four buses, both time units) between objects of other
    types, over several containers."""
    expected = []
    with orvek.open(path, "w", level=level) as log:
        log.write_metadata(3, b"between the frames" * 200)
        for i in range(count):
            extended = i % 3 == 0
            identifier = (i * 7919) % (1 << 29 if extended else 1 << 11)
            data = bytes((i + k) & 0xFF for k in range(i % 9))
            flags = (orvek.FRAME_TX, 0, orvek.FRAME_REMOTE, orvek.FRAME_ERROR)[i % 4]
            channel = 1 + i % 4
            if i % 5 == 4:  # the same frame in 10 us units
                body = orvek._structs.CAN_FRAME_BODY.pack(channel, flags, len(data),
                                                          identifier | (0x80000000 if extended else 0), data)
                log.write(1, body, timestamp=i * STEP // 10_000, flags=orvek.TIME_UNIT_10_MICROS)
            else:
                log.write_frame(i * STEP, channel, identifier, data, extended=extended, flags=flags)
            expected.append((i * STEP, channel, flags, len(data), identifier | (0x80000000 if extended else 0),
                             data.ljust(8, b"\0")))
            if i % 97 == 0:
                log.write(200, b"raw", timestamp=i * STEP)
                log.write_texts(6, ["CAN1", "a text between the frames"], timestamp=i * STEP)
        log.comments["vehicle"] = "test car"
    return expected


@requires(*METADATA)
@pytest.mark.parametrize("level", [0, 6])
def test_frames_equal_what_the_exports_read(tmp_path, host, loop, level):
    path = tmp_path / "synthetic.log"
    written = synthetic_file(path, level)
    frames = orvek.read_frames(path)
    assert frames_of(frames) == written == host_frames(host, path)
    assert frames.nanoseconds.dtype == numpy.uint64 and frames.data.shape == (len(written), 8)
    assert numpy.array_equal(frames.seconds, frames.nanoseconds / 1e9)


# The ids as a list: with no traces at hand pytest skips the empty
# parametrization, where a function of the ids would be handed its marker.
@pytest.mark.parametrize("trace", traces(), ids=[trace.stem for trace in traces()])
def test_recorded_traces_come_back_frame_for_frame(tmp_path, host, loop, trace):
    path = tmp_path / f"{trace.stem}.log"
    written = import_candump(trace, path)
    assert len(written) > 10_000
    assert frames_of(orvek.read_frames(path)) == written == host_frames(host, path)


def test_the_recorded_traces_are_there():
    if not traces():
        pytest.skip("no recorded traces (set ORVEK_CAN_TRAFFIC to their folder)")
    assert len(traces()) >= 3


@requires(*SEEKING)
def test_windows_of_time_tile_the_file_and_select_by_the_seek(tmp_path, loop):
    path = tmp_path / "long.log"
    written = synthetic_file(path, 6, count=20_000)
    everything = frames_of(orvek.read_frames(path))
    bounds = [None, 1, 2_500 * STEP, 2_500 * STEP + 1, 9_999 * STEP, 19_999 * STEP, None]
    pieces = []
    for start, stop in zip(bounds, bounds[1:]):
        pieces += frames_of(orvek.read_frames(path, start_ns=start, stop_ns=stop))
    assert pieces == everything == written
    window = frames_of(orvek.read_frames(path, start_ns=5_000 * STEP, stop_ns=7_000 * STEP))
    assert window == [frame for frame in written if 5_000 * STEP <= frame[0] < 7_000 * STEP]
    assert len(orvek.read_frames(path, start_ns=30_000 * STEP)) == 0  # behind the last frame
    assert len(orvek.read_frames(path, stop_ns=0)) == 0


def test_identifiers_and_channels_select_frames(tmp_path, loop):
    path = tmp_path / "select.log"
    written = synthetic_file(path, 6, count=3000)
    ids = {frame[4] & 0x1FFFFFFF for frame in written[:40:3]}

    def chosen(f):  # an identifier's width by its value; error frames never
        return f[4] & 0x1FFFFFFF in ids and bool(f[4] >> 31) == ((f[4] & 0x1FFFFFFF) > 0x7FF) and \
            not f[2] & orvek.FRAME_ERROR

    cases = [
        (dict(ids=ids), chosen),
        (dict(channels=[2, 4]), lambda f: f[1] in (2, 4)),
        (dict(ids=ids, channels=[1]), lambda f: chosen(f) and f[1] == 1),
        (dict(ids=[]), lambda f: False),
    ]
    for arguments, keep in cases:
        assert frames_of(orvek.read_frames(path, **arguments)) == [f for f in written if keep(f)], arguments


def test_to_pandas_indexes_the_frames_by_time(tmp_path):
    pandas = pytest.importorskip("pandas")
    path = tmp_path / "table.log"
    written = synthetic_file(path, 6, count=500)
    table = orvek.read_frames(path).to_pandas(index="seconds")
    assert table.index.name == "seconds" and list(table.index[:3]) == [0.0, 0.001, 0.002]
    assert list(table.columns) == ["nanoseconds", "channel", "identifier", "extended", "frame_flags", "length", "fd",
                                   "brs", "esi"] + [f"data{k}" for k in range(8)]
    row = table.iloc[7]
    assert tuple(row[["nanoseconds", "channel", "frame_flags", "length"]]) == written[7][:4]
    assert bytes(table.iloc[7, 9:].astype("uint8")) == written[7][5]
    assert table.dtypes["extended"] == bool and table.dtypes["nanoseconds"] == "uint64"
    assert isinstance(orvek.read_frames(path, ids=[]).to_pandas(), pandas.DataFrame)


def test_damage_is_reported_with_the_files_name(tmp_path, loop):
    whole = tmp_path / "whole.log"
    synthetic_file(whole, 6, count=8000)
    content = whole.read_bytes()
    cut = tmp_path / "cut.log"
    cut.write_bytes(content[:len(content) // 2])  # a closed file's statistics count what is gone
    flipped = tmp_path / "flipped.log"
    damaged = bytearray(content)
    damaged[len(content) // 3] ^= 0xFF  # inside a compressed payload
    flipped.write_bytes(damaged)
    foreign = tmp_path / "notes.log"
    foreign.write_text("not a log file")
    for path in (cut, flipped, foreign):
        with pytest.raises(orvek.DamagedFileError, match=path.name):
            orvek.read_frames(path)
    with pytest.raises(orvek.DamagedFileError, match=cut.name):  # a window behind a seek
        orvek.read_frames(cut, start=1000 * STEP, stop=7000 * STEP)


def test_writing_a_frame_checks_its_fields(log_path):
    with orvek.open(log_path, "w") as log:
        for arguments in (dict(channel=0, identifier=1), dict(channel=1, identifier=0x800),
                          dict(channel=1, identifier=1 << 29, extended=True), dict(channel=1, identifier=1, data=bytes(9))):
            with pytest.raises(ValueError):
                log.write_frame(0, **arguments)
        log.write_frame(5, 3, 0x1ABCDEF0 >> 1, b"\x01\x02", extended=True, flags=orvek.FRAME_TX)
    [frame] = frames_of(orvek.read_frames(log_path))
    assert frame == (5, 3, orvek.FRAME_TX, 2, (0x1ABCDEF0 >> 1) | 0x80000000, b"\x01\x02" + bytes(6))
