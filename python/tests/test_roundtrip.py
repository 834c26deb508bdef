"""Round trips of every object family, metadata and comments between the
package and the C interface, in both directions."""

from __future__ import annotations

import pytest

import orvek
from conftest import COMMENTS, METADATA, host_records, is_library_object, requires, write_file
from samples import COMMENTS as SAMPLE_COMMENTS
from samples import METADATA as SAMPLE_METADATA
from samples import SAMPLES, comparable, from_lines, to_lines


def test_the_samples_are_no_library_objects():
    assert not any(is_library_object(sample) for sample in SAMPLES)


def read_back(path):
    with orvek.open(path) as log:
        return host_records(list(log))


@pytest.mark.parametrize("level", [0, 6])
def test_python_writer_python_reader(log_path, level):
    write_file(log_path, SAMPLES, level=level)
    records = read_back(log_path)
    assert [comparable(r) for r in records] == [comparable(s) for s in SAMPLES]
    assert [r.header_extra for r in records if r.header_size == 40] == [b"extra 8!"]


def test_stored_sizes_count_header_body_and_members(log_path):
    write_file(log_path, SAMPLES)
    by_type = {record.type: record for record in read_back(log_path)}
    assert by_type[1].size == 48
    assert by_type[200].size == 16 + 29
    six = by_type[6]
    assert six.size == 48 + sum(len(text.encode("utf-8", "surrogateescape")) for text in six.members)
    eighteen = by_type[118]  # counted in stored bytes, not in the host structure
    assert eighteen.size == 60 + 2 * sum(len(text.encode("utf-16-le", "surrogatepass")) // 2
                                         for text in eighteen.members)


def test_python_writer_c_reader(log_path, host):
    write_file(log_path, SAMPLES)
    records, _, _ = from_lines(host.dump(log_path))
    assert [comparable(r) for r in host_records(records)] == [comparable(s) for s in SAMPLES]


def test_c_writer_python_reader(log_path, host):
    host.write(to_lines(SAMPLES), log_path)
    assert [comparable(r) for r in read_back(log_path)] == [comparable(s) for s in SAMPLES]


def test_records_as_read_write_back_unchanged(log_path, tmp_path):
    write_file(log_path, SAMPLES)
    copy = tmp_path / "copy.log"
    write_file(copy, read_back(log_path))
    assert read_back(copy) == read_back(log_path)


@requires(*METADATA, *COMMENTS)
def test_metadata_and_comments_python_to_c(log_path, host):
    with orvek.open(log_path, "w") as log:
        log.write(1, bytes(16), 5)
        for kind, data in SAMPLE_METADATA:
            log.write_metadata(kind, data)
        log.comments.update(SAMPLE_COMMENTS)
    records, metadata, comments = from_lines(host.dump(log_path))
    assert metadata == SAMPLE_METADATA
    assert comments == SAMPLE_COMMENTS
    assert list(comments) == sorted(SAMPLE_COMMENTS, key=lambda name: name.encode("utf-16-be"))


@requires(*METADATA, *COMMENTS)
def test_metadata_and_comments_c_to_python(log_path, host):
    host.write(to_lines(SAMPLES[:3], SAMPLE_METADATA, SAMPLE_COMMENTS), log_path)
    with orvek.open(log_path) as log:
        assert list(log.metadata()) == SAMPLE_METADATA
        assert dict(log.comments) == SAMPLE_COMMENTS
        assert list(log.comments) == ["Zeta", "ab", "alpha", "driver"]  # by UTF-16 code units
        # neither moved the reader: the objects still start at the first one
        assert [comparable(r) for r in host_records(list(log))][:3] == [comparable(s) for s in SAMPLES[:3]]
