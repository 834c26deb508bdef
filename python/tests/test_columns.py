"""read_columns against iteration, with numpy and with the array module."""

from __future__ import annotations

import array

import pytest

import orvek
from orvek import _columns
from conftest import host_records, write_file
from samples import SAMPLES

BACKENDS = [pytest.param(False, id="array")]
if _columns.numpy is not None:
    BACKENDS.append(pytest.param(True, id="numpy"))


def expected_columns(path, types=None):
    with orvek.open(path) as log:
        records = [r for r in host_records(log) if not _columns.is_variable(r.type)]
    if types is not None:
        records = [r for r in records if r.type in types]
    return ([r.type for r in records], [r.flags for r in records],
            [r.nanoseconds if r.header_size >= 32 else 0 for r in records], [r.body for r in records])


def actual_columns(columns):
    return (list(columns.types), list(columns.flags), list(columns.timestamps),
            [columns.body(i) for i in range(len(columns))])


def mixed_file(path):
    """Objects stored whole of several sizes and header forms, between
    variable-length ones, in stored and compressed containers."""
    records = []
    for i in range(3000):
        sample = SAMPLES[i % len(SAMPLES)]
        records.append(sample)
        records.append(orvek.Object(type=1, timestamp=i * 7, flags=orvek.TIME_UNIT_10_MICROS if i % 2 else 2,
                                    body=i.to_bytes(16, "little")))
    write_file(path, records)


@pytest.mark.parametrize("use_numpy", BACKENDS)
@pytest.mark.parametrize("batch", [_columns.BATCH_BYTES, 256, 24])
def test_columns_hold_what_iteration_reads(log_path, monkeypatch, loop, use_numpy, batch):
    mixed_file(log_path)
    monkeypatch.setattr(_columns, "BATCH_BYTES", batch)  # batches that end anywhere, even inside one object
    columns = orvek.read_columns(log_path, use_numpy=use_numpy)
    assert actual_columns(columns) == expected_columns(log_path)
    assert columns.offsets[0] == 0 and columns.offsets[-1] == len(columns.bodies)
    if use_numpy:
        assert columns.timestamps.dtype.name == "uint64" and columns.bodies.dtype.name == "uint8"
    else:
        assert isinstance(columns.timestamps, array.array) and columns.timestamps.typecode == "Q"


@pytest.mark.parametrize("use_numpy", BACKENDS)
def test_types_select_objects(log_path, loop, use_numpy):
    mixed_file(log_path)
    columns = orvek.read_columns(log_path, types=[1, 200], use_numpy=use_numpy)
    assert actual_columns(columns) == expected_columns(log_path, {1, 200})
    assert len(orvek.read_columns(log_path, types=[], use_numpy=use_numpy)) == 0
    with pytest.raises(ValueError, match="variable-length"):
        orvek.read_columns(log_path, types=[1, 6])


@pytest.mark.skipif(_columns.numpy is None, reason="numpy is not installed")
def test_one_type_gives_a_body_matrix(log_path):
    write_file(log_path, [orvek.Object(type=1, timestamp=i, body=bytes([i % 256]) * 16) for i in range(1000)])
    columns = orvek.read_columns(log_path, types=[1])
    matrix = columns.body_matrix()
    assert matrix.shape == (1000, 16) and matrix[999, 0] == 999 % 256
    assert list(columns.timestamps[:3]) == [0, 1, 2]
    with pytest.raises(ValueError):
        orvek.read_columns(log_path, types=[1, 115]).body_matrix()  # the index objects differ in size


@pytest.mark.parametrize("use_numpy", BACKENDS)
def test_objects_larger_than_a_batch(log_path, loop, use_numpy):
    big = bytes(range(256)) * (3 * _columns.BATCH_BYTES // 256)
    write_file(log_path, [orvek.Object(type=1, body=bytes(16)), orvek.Object(type=300, body=big),
                          orvek.Object(type=1, body=bytes(16), timestamp=9)])
    columns = orvek.read_columns(log_path, use_numpy=use_numpy)
    assert list(columns.types) == [1, 300, 1] and columns.body(1) == big and columns.timestamps[2] == 9


def test_without_numpy_by_request_only(log_path, monkeypatch):
    write_file(log_path, [orvek.Object(type=1, body=bytes(16))])
    monkeypatch.setattr(_columns, "numpy", None)
    assert isinstance(orvek.read_columns(log_path).types, array.array)
    with pytest.raises(RuntimeError):
        orvek.read_columns(log_path, use_numpy=True)
