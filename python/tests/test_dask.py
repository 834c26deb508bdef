"""orvek.dask on a distributed cluster of worker processes: a folder of
recordings, one of them split into windows, read as one DataFrame."""

from __future__ import annotations

import shutil

import pytest

import orvek
from conftest import SEEKING, requires

numpy = pytest.importorskip("numpy")
pandas = pytest.importorskip("pandas")
distributed = pytest.importorskip("distributed")
import orvek.dask  # noqa: E402  (needs Dask)

SECOND = 10**9
# (frames, spacing in ns) per recording; they follow one another, 10 s apart,
# each counting its times from 0 from its own wall-clock start
RECORDINGS = [(2000, 5_000_000), (20_000, 500_000), (2000, 5_000_000), (2000, 5_000_000)]
T0 = pandas.Timestamp("2026-12-24 09:30:00.000250", tz="UTC")


def at(seconds):
    return T0 + pandas.Timedelta(seconds=seconds)


def write_recording(path, number, count, spacing):
    frames = orvek.Frames(numpy.arange(count, dtype=numpy.uint64) * numpy.uint64(spacing),
                          (1 + numpy.arange(count) % 2).astype(numpy.uint16),
                          ((numpy.arange(count) * 13) % 0x800).astype(numpy.uint32), numpy.zeros(count, bool),
                          numpy.zeros(count, numpy.uint8), numpy.full(count, 2, numpy.uint8),
                          numpy.stack([numpy.arange(count) & 0xFF, numpy.full(count, number)] + [numpy.zeros(count)] * 6,
                                      axis=1).astype(numpy.uint8),
                          interfaces={1: "can0", 2: "can1"})
    orvek.write_frames(path, frames, start=at(number * 10))


@pytest.fixture(scope="module")
def folder(tmp_path_factory):
    path = tmp_path_factory.mktemp("recordings")
    for number, (count, spacing) in enumerate(RECORDINGS):
        write_recording(path / f"run{number}.log", number, count, spacing)
    return path


@pytest.fixture(scope="module")
def client():
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                       dashboard_address=None)
    with cluster, distributed.Client(cluster) as connected:
        yield connected


def single_process(folder):
    return pandas.concat([pandas.DataFrame(orvek.read_frames(path).to_pandas())
                          for path in sorted(folder.glob("*.log"))])


def files_opened(client):
    """The files the workers' partitions opened since the last call."""
    counts = client.run(lambda: dict(orvek.dask.opened))
    client.run(lambda: orvek.dask.opened.clear())
    return {name for per_worker in counts.values() for name in per_worker}


def split_size_for(folder):
    """A size above every small recording, below the large one."""
    return max((folder / f"run{n}.log").stat().st_size for n in (0, 2, 3)) + 1


@requires(*SEEKING)
def test_a_folder_equals_the_single_process_result(folder, client):
    split = split_size_for(folder)
    frames = orvek.dask.read_frames(folder, split_size=split)
    windows = -(-(folder / "run1.log").stat().st_size // split)
    assert windows >= 2 and frames.npartitions == 3 + windows and frames.known_divisions
    files_opened(client)
    result = frames.compute()
    pandas.testing.assert_frame_equal(result, single_process(folder))
    assert len(files_opened(client)) == 4


@requires(*SEEKING)
def test_a_time_selection_opens_only_the_files_it_touches(folder, client):
    frames = orvek.dask.read_frames(str(folder / "*.log"), split_size=split_size_for(folder))
    expected = single_process(folder).loc[at(12):at(25)]
    files_opened(client)
    pandas.testing.assert_frame_equal(frames.loc[at(12):at(25)].compute(), expected)
    assert sorted(name.rsplit("/", 1)[-1] for name in files_opened(client)) == ["run1.log", "run2.log"]
    # start and stop prune before any partition exists
    window = orvek.dask.read_frames(folder, start=at(12), stop=at(25), ids=[13, 26], channels=[2])
    selected = expected[(expected.identifier.isin([13, 26])) & (expected.channel == 2)]
    pandas.testing.assert_frame_equal(window.compute(), selected)
    assert sorted(name.rsplit("/", 1)[-1] for name in files_opened(client)) == ["run1.log", "run2.log"]


@requires(*SEEKING)
def test_a_damaged_file_in_the_folder_is_named(folder, client, tmp_path):
    for path in folder.glob("*.log"):
        shutil.copy(path, tmp_path / path.name)
    content = (folder / "run1.log").read_bytes()
    (tmp_path / "run1.log").write_bytes(content[:len(content) * 2 // 3])
    with pytest.raises(orvek.DamagedFileError, match="run1.log"):
        orvek.dask.read_frames(tmp_path).compute()
    (tmp_path / "notes.log").write_text("not a recording")
    with pytest.raises(orvek.DamagedFileError, match="notes.log"):
        orvek.dask.read_frames(tmp_path)


def test_overlapping_recordings_have_no_divisions(folder, client, tmp_path):
    shutil.copy(folder / "run0.log", tmp_path / "car-a.log")
    shutil.copy(folder / "run0.log", tmp_path / "car-b.log")
    frames = orvek.dask.read_frames(tmp_path)
    assert frames.npartitions == 2 and not frames.known_divisions
    assert len(frames.compute()) == 2 * RECORDINGS[0][0]
    assert len(orvek.dask.read_frames(tmp_path, start=3600).compute()) == 0


@requires(*SEEKING)
def test_recordings_made_one_after_another_divide_by_wall_clock_time(folder, client):
    frames = orvek.dask.read_frames(folder, split_size=split_size_for(folder))
    assert frames.known_divisions and frames.divisions[0] == at(0) and str(frames.index.dtype) == "datetime64[ns, UTC]"
    files_opened(client)
    minute = frames.loc[at(31):at(35)].compute()
    assert len(minute) == 801 and set(minute.data1) == {3}
    assert [name.rsplit("/", 1)[-1] for name in files_opened(client)] == ["run3.log"]
    resampled = frames.resample("10s").size().compute()
    assert resampled.tolist() == [count for count, _ in RECORDINGS]


def test_the_source_column_and_an_order_that_split_size_does_not_change(folder, client, tmp_path):
    for name in ("car-b.log", "car-a.log"):  # two cars at once: overlapping in time
        shutil.copy(folder / "run1.log", tmp_path / name)
    shutil.copy(folder / "run0.log", tmp_path / "car-c.log")
    results = [orvek.dask.read_frames(tmp_path, source=True, split_size=size).compute() for size in (1 << 30, 20_000, 7_000)]
    for result in results[1:]:
        pandas.testing.assert_frame_equal(result, results[0])
    table = results[0]
    assert str(table.source.dtype) == "category"
    # files by their first frame's wall-clock time, then by name; time order within each
    assert list(dict.fromkeys(table.source.map(lambda path: path.rsplit("/", 1)[-1]))) == \
        ["car-c.log", "car-a.log", "car-b.log"]
    for _, rows in table.groupby("source", observed=True):
        assert rows.index.is_monotonic_increasing


@requires(*SEEKING)
def test_on_damage_reaches_every_partition(folder, tmp_path):
    content = (folder / "run1.log").read_bytes()
    (tmp_path / "run1.log").write_bytes(content[:len(content) * 2 // 3])
    shutil.copy(folder / "run0.log", tmp_path / "run0.log")
    with pytest.raises(orvek.DamagedFileError, match="run1.log: .*damaged at offset"):
        orvek.dask.read_frames(tmp_path, split_size=20_000).compute(scheduler="sync")
    with pytest.warns(UserWarning, match="run1.log: .*orvek recover"):
        kept = orvek.dask.read_frames(tmp_path, split_size=20_000, on_damage="stop").compute(scheduler="sync")
    with pytest.warns(UserWarning):
        intact = orvek.read_frames(tmp_path / "run1.log", on_damage="stop")
    assert len(kept) == RECORDINGS[0][0] + len(intact) > RECORDINGS[0][0]


def test_rows_come_in_time_order_within_a_partition(tmp_path):
    path = tmp_path / "swapped.log"
    with orvek.open(path, "w") as log:
        for i in range(0, 1000, 2):  # each pair stored the later frame first
            log.write_frame((i + 1) * 1000, 1, i % 0x800, b"")
            log.write_frame(i * 1000, 1, i % 0x800, b"")
    table = orvek.dask.read_frames(path).compute(scheduler="sync")
    assert table.index.is_monotonic_increasing and len(table) == 1000


@requires(*SEEKING)
def test_recorded_traces_imported_one_after_another(client, tmp_path, tool):
    """Three recordings of different days, each imported by the tool and
    counting from its own start: known divisions, and a wall-clock selection
    opens the one file it touches."""
    from frames_support import traces

    if len(traces()) < 3:
        pytest.skip("no recorded traces (set ORVEK_CAN_TRAFFIC to their folder)")
    starts = {}
    for trace in traces()[:3]:
        tool.run("import", trace, tmp_path / f"{trace.stem}.log")
        seconds, micros = trace.read_text(encoding="ascii").split(None, 1)[0].strip("()").split(".")
        starts[trace.stem] = pandas.Timestamp(int(seconds) * 10**9 + int(micros) * 1000, tz="UTC")
    frames = orvek.dask.read_frames(tmp_path, split_size=200_000, source=True)
    assert frames.known_divisions and frames.npartitions > 3
    latest = max(starts, key=starts.get)
    files_opened(client)
    window = frames.loc[starts[latest]:starts[latest] + pandas.Timedelta(seconds=2)].compute()
    assert set(window.source) == {str(tmp_path / f"{latest}.log")} and len(window) > 100
    assert [name.rsplit("/", 1)[-1] for name in files_opened(client)] == [f"{latest}.log"]


@requires(*SEEKING)
def test_stopping_at_damage_keeps_what_recover_keeps_in_every_partition(tmp_path, tool):
    """Windows behind a damaged middle container seek past it: the frames
    of the whole DataFrame are still those orvek recover keeps."""
    from test_endings import damaged_middles, read_stopping

    for name, path in damaged_middles(tmp_path):
        recovered = tmp_path / f"recovered-{path.name}"
        tool.run("recover", path, recovered, "--force")
        for selection in ({}, {"start": 3, "stop": 25}):
            if name == "a damaged compression method" and not selection:
                continue  # read_frames from the front reads it as whole, as the tool's dump does
            table, said = read_stopping(lambda p: orvek.dask.read_frames(p, split_size=20_000, on_damage="stop",
                                                                         **selection).compute(scheduler="sync"), path)
            expected = orvek.read_frames(recovered, **selection).to_pandas()
            assert len(table) == len(expected) and said, (name, selection)
            assert (table["identifier"].to_numpy() == expected["identifier"].to_numpy()).all(), name
            assert (table.index == expected.index).all(), name
