"""orvek.follow_frames: the frames of a file while another handle writes it,
in the batches its writer flushes, to the close."""

from __future__ import annotations

import threading
import time

import pytest

import orvek

numpy = pytest.importorskip("numpy")

BATCHES = [(0, 30), (30, 5), (35, 60)]  # first frame, count


def write_in_batches(log, pause, close=True):
    """Writes BATCHES into the open log, flushing after each, a pause apart."""
    for first, count in BATCHES:
        for i in range(first, first + count):
            log.write_frame(i * 1_000_000, 1 + i % 2, 0x100 + i, bytes([i & 0xFF]))
        log.flush()
        time.sleep(pause)
    if close:
        log.close()


def test_batches_arrive_as_flushed_and_the_iteration_ends_at_the_close(tmp_path):
    path = tmp_path / "growing.log"
    writer = threading.Thread(target=write_in_batches, args=(orvek.open(path, "w"), 0.4))
    writer.start()
    batches = list(orvek.follow_frames(path))
    writer.join()
    assert [len(b) for b in batches] == [count for _, count in BATCHES]
    identifiers = numpy.concatenate([b.identifier for b in batches])
    assert list(identifiers) == [0x100 + i for i in range(95)]
    assert list(numpy.concatenate([b.nanoseconds for b in batches])) == [i * 1_000_000 for i in range(95)]


@pytest.mark.parametrize("selection, expected", [
    ({"channels": [2]}, [0x100 + i for i in range(95) if i % 2]),
    ({"ids": [0x101, 0x140]}, [0x101, 0x140]),
])
def test_selections_as_read_frames_takes_them(tmp_path, selection, expected):
    path = tmp_path / "closed.log"
    write_in_batches(orvek.open(path, "w"), 0)
    got = [int(i) for b in orvek.follow_frames(path, **selection) for i in b.identifier]
    assert got == expected
    assert got == [int(i) for i in orvek.read_frames(path, **selection).identifier]


def test_an_unclosed_file_without_a_writer_ends_after_the_idle_time(tmp_path):
    path = tmp_path / "abandoned.log"
    log = orvek.open(path, "w")
    write_in_batches(log, 0, close=False)  # a writer that holds no lock and went quiet
    try:
        started = time.monotonic()
        with pytest.warns(UserWarning, match="never closed"):
            batches = list(orvek.follow_frames(path, idle_timeout=0.3))
        assert time.monotonic() - started >= 0.3
        assert sum(len(b) for b in batches) == 95
    finally:
        log.close()


def test_a_bad_idle_timeout_is_refused(tmp_path):
    with pytest.raises(ValueError, match="idle_timeout"):
        next(orvek.follow_frames(tmp_path / "any.log", idle_timeout=0))
