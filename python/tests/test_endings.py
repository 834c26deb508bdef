"""Where a file's readable part ends, as read_frames, read_columns and
iteration say it, against what the tool's verify says of the same bytes:
killed writers (with and without workers), closed files cut within their
last containers, a damaged byte in a middle container."""

from __future__ import annotations

import subprocess
import sys
import textwrap
import warnings

import pytest

import orvek

numpy = pytest.importorskip("numpy")

FRAMES = 30_000


def closed_file(path, level=6):
    with orvek.open(path, "w", level=level) as log:
        log.write_metadata(7, b"a record between the frames")
        for i in range(FRAMES):
            log.write_frame(i * 1_000_000, 1 + i % 2, i % 0x800, (i % 256).to_bytes(1, "little") * 8)
    return path.read_bytes()


def killed_writer(path, threads):
    """A writer killed between its flushes, the last ones' objects unwritten."""
    script = textwrap.dedent(f"""
        import os, orvek
        log = orvek.open({str(path)!r}, "w")
        for i in range({FRAMES}):
            log.write_frame(i * 1_000_000, 1, i % 0x800, bytes(8))
            if i % 7001 == 7000 and i < 15000:  # then full containers only, the last one cut inside a frame
                log.flush()
        os._exit(0)
    """)
    subprocess.run([sys.executable, "-c", script], check=True, env=_threads(threads))


def _threads(count):
    import os

    return dict(os.environ, ORVEK_THREADS=str(count))


def containers(content):
    """The file offsets of the data region's containers."""
    offsets, at = [], int.from_bytes(content[4:8], "little")
    while at + 32 <= len(content) and content[at:at + 4] == b"LOBJ" and content[at + 12:at + 16] == (10).to_bytes(4, "little"):
        offsets.append(at)
        size = int.from_bytes(content[at + 8:at + 12], "little")
        at += size + (size - 32) % 4
    return offsets


def cases(tmp_path):
    """(name, path) of every kind of ending."""
    whole = tmp_path / "whole.log"
    content = closed_file(whole)
    found = [("complete", whole)]
    for threads in (0, 4):
        path = tmp_path / f"killed-{threads}.log"
        killed_writer(path, threads)
        found.append((f"killed, {threads} workers", path))
    starts = containers(content)
    data_end = int.from_bytes(content[72:80], "little")
    last_two = starts[-2]
    for cut in sorted({last_two, last_two + 1, last_two + 31, last_two + 32, starts[-1] - 1, starts[-1],
                       starts[-1] + 40, data_end - 1, data_end, data_end + 20, len(content) - 1}
                      | set(range(last_two + 7, data_end, 997))):
        path = tmp_path / f"cut-{cut}.log"
        path.write_bytes(content[:cut])
        found.append((f"cut at {cut}", path))
    flipped = bytearray(content)
    flipped[starts[len(starts) // 2] + 100] ^= 0x5A
    path = tmp_path / "flipped.log"
    path.write_bytes(flipped)
    found.append(("a damaged byte in a middle container", path))
    return found


def read_stopping(read, path):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        result = read(path)
    return result, [str(warning.message) for warning in caught]


def test_every_reader_ends_where_the_tool_says(tmp_path, tool):
    seen = set()
    for name, path in cases(tmp_path):
        expected = tool.ending(path)
        frames, frame_warnings = read_stopping(lambda p: orvek.read_frames(p, on_damage="stop"), path)
        columns, column_warnings = read_stopping(lambda p: orvek.read_columns(p, on_damage="stop"), path)
        log = orvek.open(path, on_damage="stop")
        records, iteration_warnings = read_stopping(lambda _: list(log.all_objects()), path)
        for ending in (frames.ending, columns.ending, log.ending):
            assert (ending.kind, ending.objects, ending.offset, str(ending)) == \
                (expected["kind"], expected["objects"], expected["offset"], expected["text"]), name
        seen.add(expected["kind"])
        # the intact part: every object up to the end, frames among them
        assert len(records) == expected["objects"] or expected["kind"] == "complete", name
        assert len(frames) == sum(record.type == 1 for record in records), name
        damaged = expected["kind"] == "damaged"
        for said in (frame_warnings, column_warnings, iteration_warnings):
            assert len(said) == damaged, name
            if damaged:
                assert path.name in said[0] and expected["text"] in said[0] and "orvek recover" in said[0], said
        if damaged:
            for read in (orvek.read_frames, orvek.read_columns, lambda p: list(orvek.open(p))):
                with pytest.raises(orvek.DamagedFileError) as raised:
                    read(path)
                error = raised.value
                assert (error.path, error.offset, error.objects) == (str(path), expected["offset"],
                                                                     expected["objects"]), name
                assert str(path) in str(error) and expected["text"] in str(error) and "orvek recover" in str(error)
        else:
            assert len(orvek.read_frames(path)) == len(frames)
    assert seen == {"complete", "never closed", "damaged"}


def test_workers_change_no_ending(tmp_path):
    """The same frames, endings and messages with ORVEK_THREADS=4 as without."""
    paths = [path for _, path in cases(tmp_path)][::5]
    script = textwrap.dedent("""
        import sys, warnings, orvek
        warnings.simplefilter("always")
        for path in sys.argv[1:]:
            with warnings.catch_warnings(record=True) as caught:
                frames = orvek.read_frames(path, on_damage="stop")
            print(len(frames), int(frames.nanoseconds.sum()), frames.ending, [str(w.message) for w in caught])
    """)
    outputs = [subprocess.run([sys.executable, "-c", script, *map(str, paths)], capture_output=True, text=True,
                              check=True, env=_threads(threads)).stdout for threads in (0, 4)]
    assert outputs[0] == outputs[1] and outputs[0].count("\n") == len(paths)


def test_a_time_window_never_hides_damage(tmp_path):
    content = closed_file(tmp_path / "whole.log")
    cut = tmp_path / "cut.log"
    cut.write_bytes(content[:len(content) * 2 // 3])
    with pytest.raises(orvek.DamagedFileError, match="cut.log: .* damaged at offset"):
        orvek.read_frames(cut, start=5)
    before = orvek.read_frames(cut, start=1, stop=2)  # ends before the damage: nothing to say
    assert len(before) == 1000 and before.ending is None


def test_on_damage_takes_raise_or_stop(tmp_path):
    path = tmp_path / "whole.log"
    closed_file(path)
    for read in (orvek.read_frames, orvek.read_columns, orvek.open):
        with pytest.raises(ValueError, match="on_damage"):
            read(path, on_damage="skip")


def test_an_object_the_library_cannot_read_inside_whole_containers(tmp_path, tool):
    """A text object whose member length runs past its end: the chain of
    objects is whole, the library cannot read that one. Iteration, which
    reads it, ends where verify ends the file (in front of its container);
    read_frames and read_columns pass over it unread, as they pass over every
    object they do not take, and read the file to its end."""
    stored = tmp_path / "stored.log"
    with orvek.open(stored, "w", level=0) as log:
        for i in range(3000):
            log.write_frame(i * 1_000_000, 1, i % 0x800, bytes(8))
            if i == 2000:
                log.write_texts(6, ["CAN1", "engine"], timestamp=i * 1_000_000)
    member = bytearray(stored.read_bytes())
    at = member.index(b"CAN1engine") - 48
    assert int.from_bytes(member[at + 12:at + 16], "little") == 6
    member[at + 32:at + 36] = (0xFFFF).to_bytes(4, "little")
    path = tmp_path / "member.log"
    path.write_bytes(member)
    expected = tool.ending(path)
    assert expected["kind"] == "damaged"
    with pytest.raises(orvek.DamagedFileError) as raised:
        list(orvek.open(path))
    assert str(raised.value.ending) == expected["text"]
    frames, columns = orvek.read_frames(path), orvek.read_columns(path)
    assert len(frames) == len(columns) == 3000 and frames.ending.kind == columns.ending.kind == "complete"


def test_every_error_of_the_read_paths_names_the_file(tmp_path):
    content = closed_file(tmp_path / "whole.log")
    damaged = {
        "cut.log": content[:len(content) // 2],
        "flipped.log": content[:len(content) // 3] + bytes([content[len(content) // 3] ^ 0xFF]) +
        content[len(content) // 3 + 1:],
        "foreign.log": b"not a log file at all",
        "block.log": b"LOGG" + bytes(4),
    }
    readers = {
        "iteration": lambda p: list(orvek.open(p)),
        "all objects": lambda p: list(orvek.open(p).all_objects()),
        "read_columns": orvek.read_columns,
        "read_frames": orvek.read_frames,
        "a window": lambda p: orvek.read_frames(p, start=3, stop=29),
        "behind a seek": lambda p: (lambda log: (log.seek(10**9), list(log)))(orvek.open(p)),
    }
    for name, bytes_ in damaged.items():
        path = tmp_path / name
        path.write_bytes(bytes_)
        for reader, read in readers.items():
            with pytest.raises(orvek.OrvekError) as raised:
                read(path)
            assert name in str(raised.value), (name, reader)


def damaged_middles(tmp_path):
    """(name, path) of closed files damaged in a middle container in the
    ways a reader meets: the library fails inside the container, or reads on
    into it (stored objects it takes one by one up to the damaged one), or
    reads through it (a container header field it does not need)."""
    found = []
    for level, name, damage in ((6, "a damaged deflate stream", lambda at, content: at + 100),
                                (0, "a stored frame's damaged signature", lambda at, content:
                                 content.index(b"LOBJ", at + 32 + 48 * 300)),
                                (0, "a damaged compression method", lambda at, content: at + 16)):
        content = closed_file(tmp_path / f"whole-{level}.log", level)
        starts = containers(content)
        flipped = bytearray(content)
        flipped[damage(starts[len(starts) // 2], content)] ^= 0x5A
        path = tmp_path / f"{name.replace(' ', '-')}.log"
        path.write_bytes(flipped)
        found.append((name, path))
    return found


def frame_rows(frames):
    return [column.tolist() for column in (frames.nanoseconds, frames.channel, frames.identifier, frames.data)]


# The selections the intact part is read with, and whether the reading
# meets the damage (and says so): the damage lies at about 16.4 s.
SELECTIONS = (({}, True), ({"ids": [5, 0x7FF], "channels": [2]}, True), ({"start": 3}, True),
              ({"start": 3, "stop": 25, "channels": [1]}, True), ({"start": 20}, True),
              ({"start": 20, "stop": 25}, True), ({"start": 1, "stop": 2}, False))


@pytest.mark.parametrize("threads", [0, 4])
def test_stopping_at_damage_gives_what_recover_keeps(tmp_path, tool, monkeypatch, threads):
    """on_damage="stop" returns exactly the frames of the objects that
    `orvek recover` keeps, whatever the library can still read behind the
    damage, and a window behind the damage gives none."""
    monkeypatch.setenv("ORVEK_THREADS", str(threads))
    for name, path in damaged_middles(tmp_path):
        expected = tool.ending(path)
        recovered = tmp_path / f"recovered-{path.name}"
        tool.run("recover", path, recovered, "--force")
        for selection, meets in SELECTIONS:
            if name == "a damaged compression method" and "start" not in selection:
                # the library reads that container as it reads a whole one:
                # a reading from the first object that meets every object the
                # statistics count is complete, as for the tool's dump
                continue
            frames, said = read_stopping(lambda p: orvek.read_frames(p, on_damage="stop", **selection), path)
            assert frame_rows(frames) == frame_rows(orvek.read_frames(recovered, **selection)), (name, selection)
            assert len(said) == meets, (name, selection, said)
            if meets:
                assert path.name in said[0] and expected["text"] in said[0] and "orvek recover" in said[0], said
                assert str(frames.ending) == expected["text"], (name, selection)
        with pytest.raises(orvek.DamagedFileError, match=expected["text"]):
            orvek.read_frames(path, start=3)  # read from before the damage up to the index
        columns, _ = read_stopping(lambda p: orvek.read_columns(p, types=[1], on_damage="stop"), path)
        assert len(columns) == len(orvek.read_frames(recovered)) or name == "a damaged compression method", name
        log = orvek.open(path, on_damage="stop")
        records, said = read_stopping(lambda _: list(log.all_objects()), path)
        assert len(records) == expected["objects"] and len(said) == 1 and expected["text"] in said[0], name
        assert [record.nanoseconds for record in records if record.type == 1] == \
            orvek.read_frames(recovered).nanoseconds.tolist(), name
