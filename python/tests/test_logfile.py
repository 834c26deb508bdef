"""The LogFile interface: modes, closing, errors, statistics, writing
helpers, comments, metadata, seeking and restore points."""

from __future__ import annotations

import datetime
import io

import pytest

import orvek
from conftest import COMMENTS, METADATA, SEEKING, host_records, requires, write_file

CAN = 1  # a type stored whole, 16 body bytes


def frames(count, step_ns=1_000_000):
    return [orvek.Object(type=CAN, timestamp=i * step_ns, body=i.to_bytes(16, "little")) for i in range(count)]


def number(record):
    return int.from_bytes(record.body, "little")


# ---------------------------------------------------------------- opening and closing


@pytest.mark.parametrize("mode, level", [("x", 6), ("rb", 6), ("w", 10), ("w", -1)])
def test_bad_arguments_are_value_errors(log_path, mode, level):
    with pytest.raises(ValueError):
        orvek.open(log_path, mode, level=level)


@pytest.mark.parametrize("mode", ["r", "w", "a"])
def test_a_name_with_a_zero_character_is_a_value_error(tmp_path, mode):
    with pytest.raises(ValueError):
        orvek.open(str(tmp_path / "a\0b.log"), mode)


def test_a_folder_cannot_be_created(tmp_path):
    with pytest.raises(orvek.OrvekError):
        orvek.open(tmp_path, "w")


def test_the_context_manager_closes_and_closed_files_refuse_everything(log_path):
    with orvek.open(log_path, "w") as log:
        log.write(CAN, bytes(16))
    assert log.closed
    log.close()  # a second close does nothing
    for call in (lambda: log.write(CAN, bytes(16)), lambda: log.statistics, lambda: log.flush(),
                 lambda: len(log.comments), lambda: log.set_application(1)):
        with pytest.raises(orvek.ClosedFileError):
            call()
    reader = orvek.open(log_path)
    reader.close()
    with pytest.raises(orvek.ClosedFileError):
        next(reader)
    with pytest.raises(ValueError):  # as io's files do
        reader.read()
    with pytest.raises(orvek.ClosedFileError):
        with reader:
            pass


def test_each_mode_refuses_what_it_cannot_do(log_path):
    write_file(log_path, frames(3))
    with orvek.open(log_path) as reader:
        for call in (lambda: reader.write(CAN, bytes(16)), lambda: reader.write_texts(6, ["a", "b"]),
                     lambda: reader.set_application(1), lambda: reader.flush(),
                     lambda: reader.set_measurement_start(datetime.datetime(2026, 1, 1))):
            with pytest.raises(orvek.ModeError) as raised:
                call()
            assert isinstance(raised.value, io.UnsupportedOperation)
    with orvek.open(log_path, "a") as updater:
        with pytest.raises(orvek.ModeError):
            updater.write(CAN, bytes(16))
        with pytest.raises(orvek.ModeError):
            updater.seek(0)
        assert [number(r) for r in host_records(updater)] == [0, 1, 2]  # reading works in update mode
    with orvek.open(log_path, "w") as writer:
        with pytest.raises(orvek.ModeError):
            writer.read()
        with pytest.raises(orvek.ModeError):
            writer.skip()


# ---------------------------------------------------------------- writing


@pytest.mark.parametrize("call, message", [
    (lambda log: log.write(6, b""), "write_texts"),
    (lambda log: log.write(33, b""), "write_data"),
    (lambda log: log.write(10, bytes(16)), "container"),
    (lambda log: log.write(-1, b""), "type"),
    (lambda log: log.write(CAN, b"", header_size=24), "header_size"),
    (lambda log: log.write_texts(CAN, ["a"]), "write()"),
    (lambda log: log.write_texts(33, ["a"]), "write_data"),
    (lambda log: log.write_data(6, [b"a", b"b"]), "write_texts"),
    (lambda log: log.write_texts(6, ["only one"]), "members"),
    (lambda log: log.write_data(90, []), "members"),
    (lambda log: log.write_data(69, b"x" * 65536), "65535"),
    (lambda log: log.write_texts(6, ["a", "b"], body=bytes(17)), "body bytes"),
    (lambda log: log.write_texts(118, [b"odd", b""]), "members"),
    (lambda log: log.set_application(256), "0 to 255"),
    (lambda log: log.write(CAN, bytes(10)), "48 bytes: 16 behind"),
    (lambda log: log.write(CAN, bytes(16), header_size=16), "48 bytes: 32 behind"),
    (lambda log: log.write(115, bytes(16)), "time index"),
    (lambda log: log.write_texts(65, ["name\0value"]), "own records"),
    (lambda log: log.write_texts(65, ["chunk"], body=(2).to_bytes(4, "little")), "own records"),
])
def test_writing_refuses_what_the_library_cannot_store(log_path, call, message):
    with orvek.open(log_path, "w") as log:
        with pytest.raises((ValueError, TypeError), match=message):
            call(log)
        log.write(CAN, bytes(16))  # and the file goes on
    with orvek.open(log_path) as log:
        assert len(host_records(log)) == 1


def test_types_above_132_are_raw_objects_of_any_size(log_path):
    with orvek.open(log_path, "w") as log:
        for length in (0, 3, 10):
            log.write(9999, bytes(range(length)), timestamp=length)
        log.write(133, b"x", header_size=16)
    with orvek.open(log_path) as log:
        assert [(r.type, r.body) for r in log] == [(9999, b""), (9999, bytes(range(3))), (9999, bytes(range(10))),
                                                   (133, b"x")]


@requires(*METADATA, *COMMENTS)
def test_iteration_gives_the_hosts_objects_and_all_objects_everything(log_path, tmp_path):
    with orvek.open(log_path, "w") as log:
        log.write_metadata(4, b"m" * 5000)  # three chunks
        for record in frames(1500):  # enough for a time index entry
            log.write_object(record)
        log.write_texts(65, ["a record of the host's own kind"], body=(7).to_bytes(4, "little") + bytes(4))
        log.comments["driver"] = "A. Smith"
    with orvek.open(log_path) as log:
        mine = list(log)
    assert [r.type for r in mine] == [CAN] * 1500 + [65]
    with orvek.open(log_path) as log:
        everything = list(log.all_objects())
    library = [r for r in everything if r not in mine]
    assert {r.type for r in library} == {65, 115} and len(library) >= 3 + 1 + 1
    # a plain copy loop gives a copy whose own records are only its own
    copy = tmp_path / "copy.log"
    with orvek.open(log_path) as source, orvek.open(copy, "w") as target:
        for record in source:
            target.write_object(record)
    with orvek.open(copy) as log:
        assert [r for r in log] == mine
        assert not [r for r in log.all_objects() if r.type == 65] and dict(log.comments) == {}


def test_statistics_name_the_application_and_the_times(log_path):
    start = datetime.datetime(2026, 12, 24, 9, 30, 15, 250000)
    with orvek.open(log_path, "w") as log:
        log.set_application(7, 1, 2, 3)
        log.set_measurement_start(start)
        for record in frames(10, step_ns=500_000_000):
            log.write_object(record)
        written = log.statistics
        assert written.object_count == 10 and written.file_size >= 144
    assert (written.application_id, written.application_major, written.application_minor,
            written.application_build) == (7, 1, 2, 3)
    with orvek.open(log_path) as log:
        statistics = log.statistics
        assert statistics.measurement_start == start
        assert statistics.last_object_time == start + datetime.timedelta(seconds=4.5)
        assert statistics.object_count == 10 and statistics.objects_read == 0
        next(log)
        assert log.skip()
        assert log.statistics.objects_read == 2
        assert number(next(log)) == 2


def test_an_aware_start_is_stored_in_utc(log_path):
    zone = datetime.timezone(datetime.timedelta(hours=2))
    with orvek.open(log_path, "w") as log:
        log.set_measurement_start(datetime.datetime(2026, 6, 1, 12, 0, tzinfo=zone))
    assert orvek.open(log_path).statistics.measurement_start == datetime.datetime(2026, 6, 1, 10, 0)


def test_time_units(log_path):
    with orvek.open(log_path, "w") as log:
        log.write(CAN, bytes(16), 5, flags=orvek.TIME_UNIT_10_MICROS)
        log.write(CAN, bytes(16), 5, flags=orvek.TIME_UNIT_NANOS)
        log.write(CAN, bytes(16), 5, flags=0)
    units = [(r.unit, r.nanoseconds, r.seconds) for r in host_records(orvek.open(log_path))]
    assert units == [("10us", 50000, 50000e-9), ("ns", 5, 5e-9), (None, 5, None)]


def test_flush_makes_objects_readable_before_the_close(log_path):
    with orvek.open(log_path, "w") as log:
        for record in frames(5):
            log.write_object(record)
        log.flush()
        assert [number(r) for r in orvek.open(log_path)] == [0, 1, 2, 3, 4]
        log.flush(commit=False)


# ---------------------------------------------------------------- comments and metadata


@requires(*COMMENTS)
def test_comments_behave_as_a_mapping(log_path):
    with orvek.open(log_path, "w") as log:
        assert len(log.comments) == 0 and "x" not in log.comments
        log.comments["b"] = "first"
        log.comments["b"] = "second"
        log.comments["a"] = ""
        assert dict(log.comments) == {"a": "", "b": "second"}
        with pytest.raises(KeyError):
            log.comments["missing"]
        with pytest.raises(ValueError):
            log.comments["zero\0inside"] = "x"
        with pytest.raises(TypeError):
            log.comments["number"] = 5
        log.write(CAN, bytes(16))
    with orvek.open(log_path) as log:
        assert log.comments.get("b") == "second" and len(log.comments) == 2
        with pytest.raises(orvek.ModeError):  # it would be lost at the close
            log.comments["c"] = "x"
    with orvek.open(log_path, "a") as log:
        with pytest.raises(TypeError, match="cannot be removed"):
            del log.comments["b"]
        assert log.comments["b"] == "second"


@requires(*COMMENTS)
def test_update_mode_changes_the_comments_only(log_path):
    with orvek.open(log_path, "w") as log:
        log.comments["keep"] = "me"
        for record in frames(3):
            log.write_object(record)
    with orvek.open(log_path, "a") as log:
        log.comments["added"] = "later"
        log.comments["keep"] = "changed"
    with orvek.open(log_path) as log:
        assert dict(log.comments) == {"added": "later", "keep": "changed"}
        assert [number(r) for r in host_records(log)] == [0, 1, 2]


@requires(*METADATA)
def test_metadata_arguments_and_modes(log_path):
    with orvek.open(log_path, "w") as log:
        for kind, data in ((256, b"x"), (-1, b"x"), (1, b""), (1, bytes(1 << 24))):
            with pytest.raises(ValueError):
                log.write_metadata(kind, data)
        log.write_metadata(9, b"record")
        with pytest.raises(orvek.ModeError):
            log.metadata()
    with orvek.open(log_path) as log:
        assert list(log.metadata()) == [(9, b"record")]
        with pytest.raises(orvek.ModeError):
            log.write_metadata(1, b"x")


# ---------------------------------------------------------------- seeking and restore points


@pytest.fixture
def long_file(log_path):
    write_file(log_path, frames(5000))  # 1 ms apart; the index samples every 1000th
    return log_path


@requires(*SEEKING)
def test_seek_holds_the_first_object_at_or_after_the_time(long_file):
    with orvek.open(long_file) as log:
        assert log.seek(2_500_000_000 + 1)
        assert number(next(log)) == 2501
        assert number(next(log)) == 2502
        assert log.seek(datetime.timedelta(milliseconds=10))
        assert number(next(log)) == 10
        assert not log.seek(10**12)  # behind the last object


@requires(*SEEKING)
def test_seek_reports_progress_and_can_be_cancelled(long_file):
    with orvek.open(long_file) as log:
        fractions = []
        assert log.seek(4_000_000_000, progress=lambda fraction: fractions.append(fraction), interval=0)
        assert len(fractions) >= 2 and all(0 <= f <= 1 for f in fractions)
        assert fractions == sorted(fractions)
        assert not log.seek(4_500_000_000, progress=lambda fraction: True)  # cancelled at once

        def fails(fraction):
            raise KeyError("from the callback")

        with pytest.raises(KeyError):
            log.seek(100, progress=fails)

        def reenters(fraction):
            log.read()

        with pytest.raises(orvek.OrvekError, match="callback"):
            log.seek(100, progress=reenters)
        with pytest.raises(ValueError):
            log.seek(-1)


@requires(*SEEKING)
def test_restore_points_bring_the_reader_back(long_file):
    with orvek.open(long_file) as log:
        for _ in range(3):
            next(log)
        with log.restore_point() as point:
            assert [number(next(log)) for _ in range(1500)][-1] == 1502
        assert number(next(log)) == 3
        point.restore()
        assert number(next(log)) == 3
        with log.restore_point(rewind=False):
            next(log)
        assert number(next(log)) == 5
        log.clear_restore_points()
        with pytest.raises(orvek.OrvekError):
            point.restore()


@requires(*SEEKING, *METADATA, *COMMENTS)
def test_metadata_and_comments_leave_a_seek_in_place(log_path):
    with orvek.open(log_path, "w") as log:
        log.write_metadata(4, b"before")
        for record in frames(3000):
            log.write_object(record)
        log.write_metadata(5, b"after")
        log.comments["note"] = "x"
    with orvek.open(log_path) as log:
        assert log.seek(2_000_000_000)
        assert list(log.metadata()) == [(4, b"before"), (5, b"after")]
        assert dict(log.comments) == {"note": "x"}
        assert number(next(log)) == 2000


def test_threads_sharing_a_file_take_turns(log_path):
    import threading

    write_file(log_path, frames(20000))
    seen = []
    with orvek.open(log_path) as log:
        def drain():
            mine = []
            while (record := log.read()) is not None:
                mine.append(record)
            seen.append(mine)

        threads = [threading.Thread(target=drain) for _ in range(4)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
    numbers = sorted(number(r) for mine in seen for r in host_records(mine))
    assert numbers == list(range(20000))  # every object once, none torn
