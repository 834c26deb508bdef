#!/usr/bin/env python3
"""The orvek tool as a user runs it: every command on sample files, damaged
copies, several files at once, bad arguments, and the progress display in a
terminal but not on a pipe.

    cli_test.py TOOL [WINE-RUN WINE-PREFIX]

With the last two the tool is a Windows program started under wine.
"""
import json
import os
import pty
import re
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

TOOL = None
PREFIX = []  # the command that starts the tool (wine for the Windows build)


def traffic_folder():
    """The folder of the recorded candump traces (never copied into the
    project): ORVEK_CAN_TRAFFIC when it is set, even to a folder without
    them, else shared/data/can-traffic beside one of the folders around the
    tree. Looked up when the test runs, not when the build was configured,
    so that a checkout without the traces says so instead of keeping an old
    answer."""
    chosen = os.environ.get("ORVEK_CAN_TRAFFIC")
    if chosen is not None:
        return chosen
    here = os.path.dirname(os.path.abspath(__file__))
    parent = here
    while os.path.dirname(parent) != parent:
        parent = os.path.dirname(parent)
        candidate = os.path.join(parent, "shared", "data", "can-traffic")
        if os.path.isdir(candidate):
            return candidate
    return ""


# Name, frames, identifiers of each trace, as the folder's README gives them.
TRAFFIC = traffic_folder()
TRACES = [("sedan-a.log", 74642, 34), ("suv-b.log", 76821, 150), ("coupe-c.log", 40929, 71)]

BLOCK_SIZE = 144
INDEX_REGION_POSITION = 72  # offset of the u64 in the statistics block
CONTAINER_HEADERS = 32


def run(*args, stderr_to=None, cwd=None, env=None):
    """Runs the tool; returns (status, stdout, stderr) with Unix line ends."""
    result = subprocess.run(PREFIX + [TOOL] + [str(a) for a in args], cwd=cwd, stdout=subprocess.PIPE,
                            stderr=stderr_to if stderr_to is not None else subprocess.PIPE, timeout=300, env=env)
    out = result.stdout.decode("utf-8", "replace").replace("\r\n", "\n")
    err = (result.stderr or b"").decode("utf-8", "replace").replace("\r\n", "\n")
    return result.returncode, out, err


def data_containers(data):
    """File offsets of the containers of the data region."""
    end = struct.unpack_from("<Q", data, INDEX_REGION_POSITION)[0] or len(data)
    starts, p = [], BLOCK_SIZE
    while p + CONTAINER_HEADERS <= end:
        starts.append(p)
        size = struct.unpack_from("<I", data, p + 8)[0]
        p += size + size % 4
    return starts


def never_closed(data):
    """What a writer that stopped before its close leaves of a file: the
    block as the create wrote it, and the containers of the data region."""
    end = struct.unpack_from("<Q", data, INDEX_REGION_POSITION)[0]
    out = bytearray(data[:end])
    out[12:BLOCK_SIZE] = bytes(BLOCK_SIZE - 12)
    out[13] = 6  # the compression level of a new block
    return bytes(out)


def objects_of(dump_text):
    """The object lines of a dump --hex, without the index objects, which hold
    container positions and so differ between levels."""
    return [line for line in dump_text.splitlines() if " type 115 " not in line]


class Sample(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="orvek-cli-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def demo(self, name, *options):
        status, out, err = run("demo", self.path(name), *options)
        self.assertEqual(status, 0, err)
        return self.path(name)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)
        return self.path(name)


class Commands(Sample):
    def test_demo_then_info_verify_and_dump(self):
        log = self.demo("demo.log", "--duration", "5")
        status, out, err = run("info", log)
        self.assertEqual((status, err), (0, ""))
        for field in ("format", "compression", "objects", "time index", "metadata", "comments"):
            self.assertIn(field, out)

        status, out, err = run("info", "--json", log)
        self.assertEqual(status, 0, err)
        info = json.loads(out)["files"][0]
        self.assertTrue(info["closed"] and info["intact"])
        self.assertEqual(info["objects"]["count"], info["statistics"]["objectCount"])
        self.assertGreater(info["objects"]["byType"]["1"], 8000)
        self.assertEqual(info["statistics"]["compressionLevel"], 6)
        self.assertEqual(info["compression"]["deflated"], info["compression"]["containers"])
        self.assertGreater(info["index"]["entries"], 0)
        self.assertEqual(info["regions"]["data"]["offset"], BLOCK_SIZE)
        self.assertAlmostEqual(info["objects"]["lastTimeNanos"] / 1e9, 5.0, delta=0.1)
        self.assertEqual([record["kind"] for record in info["metadata"]], [1])
        self.assertEqual(info["comments"], [{"name": "generator", "value": "orvek demo"}, {"name": "seed", "value": "1"}])
        self.assertEqual(info["index"]["metadataRecords"], 1)
        self.assertTrue(info["statistics"]["lastObjectTime"].startswith("2026-12-24T08:00:04."))

        status, out, err = run("dump", "--start", "2.5", "--type", "6", "--count", "1", log)
        self.assertEqual(status, 0, err)
        self.assertIn('"second 3"', out)  # the first marker at or after 2.5 s, found by KTSeekTime
        self.assertTrue(out.startswith("+"), out)  # numbered from the point the seek found
        status, out, err = run("dump", "--start", "3", "--count", "2", log)
        self.assertIn('"second 3"', out.splitlines()[0])
        self.assertTrue(out.splitlines()[1].startswith("+      1 "))

        status, out, err = run("verify", log)
        self.assertEqual((status, err), (0, ""))
        self.assertIn("intact", out)
        status, out, _ = run("verify", "--json", log)
        verified = json.loads(out)
        self.assertTrue(verified["intact"])
        self.assertIsNone(verified["files"][0]["firstBadOffset"])

        status, out, err = run("dump", "--all", "--count", "5", log)
        self.assertEqual(status, 0, err)
        lines = out.splitlines()
        self.assertEqual(len(lines), 5)
        self.assertIn('"{\\"generator\\":\\"orvek demo\\"', lines[0])  # the metadata record's chunk
        self.assertIn('"orvek demo" "second 0"', lines[1])  # member texts of a variable-length type
        self.assertIn("type   1", lines[2])

        status, out, _ = run("dump", "--type", "6", log)
        self.assertEqual(len(out.splitlines()), 5)
        self.assertTrue(all(" type   6 " in line for line in out.splitlines()))

        status, out, _ = run("dump", "--all", "--csv", "--hex", "-n", "3", log)
        rows = out.splitlines()
        self.assertEqual(rows[0], "index,time_s,type,object_size,header_size,flags,members,body_hex,"
                                  "channel,id,frame_kind,length,data")
        self.assertEqual(len(rows), 4)
        frame = rows[3].split(",")
        self.assertEqual(frame[2:5], ["1", "48", "32"])
        self.assertEqual(len(frame[7]), 2 * 16)  # the 16 body bytes of a frame

    def test_recompress_to_level_0_and_back_keeps_every_object(self):
        original = self.demo("six.log", "--duration", "3", "--level", "6")
        stored, again = self.path("zero.log"), self.path("six-again.log")
        for source, target, level in ((original, stored, 0), (stored, again, 6)):
            status, out, err = run("recompress", source, target, "--level", level)
            self.assertEqual(status, 0, err)
            self.assertIn("level %d" % level, out)

        infos = [json.loads(run("info", "--json", p)[1])["files"][0] for p in (original, stored, again)]
        self.assertEqual([i["statistics"]["compressionLevel"] for i in infos], [6, 0, 6])
        self.assertEqual(infos[1]["compression"]["stored"], infos[1]["compression"]["containers"])
        for info in infos[1:]:
            self.assertEqual(info["objects"]["count"], infos[0]["objects"]["count"])
            self.assertEqual(info["metadata"], infos[0]["metadata"])
            self.assertEqual(info["comments"], infos[0]["comments"])
            self.assertEqual(info["statistics"]["measurementStartTime"], infos[0]["statistics"]["measurementStartTime"])
            self.assertEqual(info["statistics"]["application"], infos[0]["statistics"]["application"])
        dumps = [objects_of(run("dump", "--all", "--hex", p)[1]) for p in (original, stored, again)]
        self.assertGreater(len(dumps[0]), 5000)
        self.assertEqual(dumps[1], dumps[0])
        self.assertEqual(dumps[2], dumps[0])
        for path in (stored, again):
            self.assertEqual(run("verify", path)[0], 0)

    def test_recompress_on_workers_writes_the_same_bytes(self):
        # By default the copy compresses on the library's workers; with
        # ORVEK_THREADS=0 on the host's thread alone. The files agree.
        original = self.demo("source.log", "--duration", "20", "--level", "1")
        copies = {}
        for threads in (None, "0", "3"):
            env = {k: v for k, v in os.environ.items() if k != "ORVEK_THREADS"}
            if threads is not None:
                env["ORVEK_THREADS"] = threads
            copies[threads] = self.path("copy-%s.log" % threads)
            status, _, err = run("recompress", original, copies[threads], "--level", "9", env=env)
            self.assertEqual(status, 0, err)
        contents = {threads: open(path, "rb").read() for threads, path in copies.items()}
        self.assertGreater(len(data_containers(contents["0"])), 8)
        self.assertEqual(contents[None], contents["0"])
        self.assertEqual(contents["3"], contents["0"])

    def test_every_command_has_help(self):
        for args in (["--help"], ["info", "--help"], ["dump", "--help"], ["verify", "--help"],
                     ["recompress", "--help"], ["demo", "--help"], ["import", "--help"], ["export", "--help"],
                     ["cut", "--help"], ["merge", "--help"]):
            status, out, err = run(*args)
            self.assertEqual(status, 0, args)
            self.assertIn("Usage", out, args)


class Damage(Sample):
    def setUp(self):
        super().setUp()
        self.demo("good.log", "--duration", "6")
        self.good = self.read("good.log")
        self.containers = data_containers(self.good)
        self.assertGreaterEqual(len(self.containers), 3)

    def verify(self, path):
        status, out, err = run("verify", "--json", path)
        self.assertEqual(err, "")
        return status, json.loads(out)["files"][0]

    def test_damaged_and_unclosed_files_name_the_first_bad_offset(self):
        c = self.containers
        unclosed = never_closed(self.good)
        cases = [
            ("truncated", self.good[: c[1] + 500], c[1], "damaged"),
            ("cut in a header", self.good[: c[2] + 7], c[2], "damaged"),
            ("bit flip", self.good[: c[1] + 2000] + bytes([self.good[c[1] + 2000] ^ 0x40]) + self.good[c[1] + 2001:],
             c[1], "damaged"),
            ("header flip", self.good[: c[2] + 1] + b"X" + self.good[c[2] + 2:], c[2], "damaged"),
            ("never closed", unclosed, len(unclosed), "unclosed"),
            # Only whole containers reach the disk when a writer stops: a cut
            # one is damage, whether the file was closed or not.
            ("never closed and cut", unclosed[: c[-1] + 100], c[-1], "damaged"),
        ]
        for name, data, first_bad, state in cases:
            with self.subTest(name):
                status, result = self.verify(self.write(name.replace(" ", "-") + ".log", data))
                self.assertEqual(status, 1)
                self.assertEqual(result["status"], state)
                self.assertEqual(result["firstBadOffset"], first_bad)
                self.assertEqual(result["problems"][0]["offset"], first_bad)
                self.assertLessEqual(result["intactUpTo"], first_bad)
        status, out, _ = run("verify", self.path("never-closed.log"))
        self.assertIn("never closed", out)
        self.assertIn("intact up to offset %d" % len(unclosed), out)

        # What a never-closed file holds can still be seen, and copied into a closed file.
        status, out, err = run("info", "--json", self.path("never-closed.log"))
        self.assertEqual(status, 0, err)
        info = json.loads(out)["files"][0]
        self.assertFalse(info["closed"])
        self.assertEqual(info["objects"]["count"], json.loads(run("info", "--json", self.path("good.log"))[1])
                         ["files"][0]["objects"]["count"])
        status, _, err = run("recompress", self.path("never-closed.log"), self.path("rescued.log"), "--level", "6")
        self.assertEqual(status, 0, err)
        self.assertEqual(self.verify(self.path("rescued.log"))[1]["status"], "intact")

    def test_intact_files_exit_0(self):
        status, result = self.verify(self.path("good.log"))
        self.assertEqual((status, result["status"], result["problems"]), (0, "intact", []))


def containers_of(data):
    """(offset, span) of every container behind the block: its object and the
    padding behind its stored bytes."""
    found, p = [], BLOCK_SIZE
    while p + CONTAINER_HEADERS <= len(data) and struct.unpack_from("<I", data, p + 12)[0] == 10:
        size = struct.unpack_from("<I", data, p + 8)[0]
        found.append((p, size + (size - CONTAINER_HEADERS) % 4))
        p += found[-1][1]
    return found


class Workers(Sample):
    """ORVEK_THREADS changes nothing a user sees of a file cut short or
    damaged: every command that reads it prints and exits the same, and
    recover writes the same file."""

    def seen(self, path, threads):
        env = dict(os.environ)
        env["ORVEK_THREADS"] = threads
        out = self.path("recovered.log")
        if os.path.exists(out):
            os.remove(out)
        seen = [run(*args, env=env) for args in (["verify", path], ["dump", path], ["info", path],
                                                  ["recover", path, out])]
        if os.path.exists(out):
            with open(out, "rb") as f:
                seen.append(f.read())
        return seen

    def test_cut_and_damaged_files_read_the_same_with_and_without_workers(self):
        closed = self.read(os.path.basename(self.demo("good.log", "--duration", "6")))
        cases = []
        padded = 0
        for name, data in (("closed", closed), ("never closed", never_closed(closed))):
            spans = containers_of(data)
            self.assertGreaterEqual(len(spans), 4)
            # Around the headers, inside the stored bytes, and every one of
            # the last three bytes, which hold the padding where there is one.
            for start, span in spans[-2:]:
                padded += struct.unpack_from("<I", data, start + 8)[0] % 4 != 0
                for offset in sorted({0, 20, 33, span // 2, span - 3, span - 2, span - 1}):
                    cases.append(("%s, cut at %d" % (name, start + offset), data[: start + offset]))
        start, span = containers_of(closed)[1]
        for offset in (5, 24, span // 2, span - 1):
            damaged = bytearray(closed)
            damaged[start + offset] ^= 0x41
            cases.append(("one damaged byte at %d" % (start + offset), bytes(damaged)))
        self.assertGreater(padded, 0)
        for what, data in cases:
            with self.subTest(what):
                path = self.write("cut.log", data)
                self.assertEqual(self.seen(path, "4"), self.seen(path, "0"))


def first_object(data, object_type, header_size=32):
    """Offset of the first object of the type in the stored payloads of a
    level-0 file (found by its header: signature, header size and type)."""
    at = 0
    while True:
        at = data.find(b"LOBJ", at + 1)
        if at < 0:
            raise AssertionError("no object of type %d" % object_type)
        if struct.unpack_from("<H", data, at + 4)[0] == header_size and \
                struct.unpack_from("<I", data, at + 12)[0] == object_type:
            return at


def patched(data, at, fmt, value):
    out = bytearray(data)
    struct.pack_into(fmt, out, at, value)
    return bytes(out)


class StoredFiles(Sample):
    """Level 0: containers without a checksum, where a changed length or size
    leaves a file whose framing still holds together."""

    def setUp(self):
        super().setUp()
        self.zero = self.read_demo("zero.log", "--duration", "3", "--level", "0")

    def read_demo(self, name, *options):
        self.demo(name, *options)
        return self.read(name)

    def test_verify_says_what_it_cannot_check(self):
        status, out, err = run("verify", self.path("zero.log"))
        self.assertEqual((status, err), (0, ""))
        self.assertIn("no checksum", out)
        result = json.loads(run("verify", "--json", self.path("zero.log"))[1])["files"][0]
        self.assertEqual(result["uncheckedObjects"], result["objects"])
        six = self.demo("six.log", "--duration", "1")
        self.assertEqual(json.loads(run("verify", "--json", six)[1])["files"][0]["uncheckedObjects"], 0)
        status, out, _ = run("verify", "--help")
        self.assertIn("level 0", out)
        self.assertIn("checksum", out)

    def test_what_the_library_cannot_read_is_damage_and_dump_says_where_it_stops(self):
        marker = first_object(self.zero, 6)  # texts "orvek demo" and "second 0"
        containers = data_containers(self.zero)
        cases = [
            ("a text one byte longer", patched(self.zero, marker + 32, "<I", 11), "members take"),
            ("a text one byte shorter", patched(self.zero, marker + 32, "<I", 9), "members take"),
            ("a container header of 20 bytes", patched(self.zero, containers[1] + 4, "<H", 20), "is not 16"),
        ]
        for name, data, said in cases:
            with self.subTest(name):
                path = self.write(name.replace(" ", "-") + ".log", data)
                status, out, err = run("verify", "--json", path)
                self.assertEqual((status, err), (1, ""))
                result = json.loads(out)["files"][0]
                self.assertEqual(result["status"], "damaged")
                self.assertIn(said, result["problems"][0]["message"])
                status, out, err = run("dump", "--all", path)  # the metadata chunk in front of the damage
                self.assertNotEqual(status, 0)
                lines = err.splitlines()
                self.assertEqual(len(lines), 1, err)
                self.assertRegex(lines[0], r"^orvek: .*: reading stops after object \d+: .*offset \d+")
                self.assertGreater(len(out.splitlines()), 0)

    def test_dump_and_recompress_refuse_a_size_the_file_cannot_hold(self):
        frame = first_object(self.zero, 1)
        path = self.write("claims.log", patched(self.zero, frame + 8, "<I", 0x7FFFFFF0))
        status, out, err = run("dump", path)
        self.assertNotEqual(status, 0)
        self.assertIn("claims 2147483632 bytes, more than the file's containers hold", err)
        status, _, err = run("recompress", path, self.path("copy.log"), "--level", "1")
        self.assertNotEqual(status, 0)
        self.assertIn("cannot read", err)
        self.assertFalse(os.path.exists(self.path("copy.log")))


class SeveralFiles(Sample):
    def test_folders_and_several_files_in_parallel(self):
        folder = self.path("day")
        os.mkdir(folder)
        for hour in ("08", "09", "10"):
            run("demo", os.path.join(folder, hour + ".log"), "--duration", "2", "--seed", int(hour))
        with open(os.path.join(folder, "09.log"), "rb") as f:
            data = f.read()
        with open(os.path.join(folder, "11.log"), "wb") as f:
            f.write(data[: len(data) // 2])
        with open(os.path.join(folder, "notes.txt"), "w") as f:
            f.write("not a log")

        status, out, err = run("verify", "--json", "-j", "3", folder)
        self.assertEqual(status, 1, err)
        files = json.loads(out)["files"]
        names = [f["path"].replace("\\", "/").rsplit("/", 1)[-1] for f in files]
        self.assertEqual(names, ["08.log", "09.log", "10.log", "11.log"])
        self.assertEqual([f["status"] for f in files], ["intact", "intact", "intact", "damaged"])

        intact = [os.path.join(folder, h + ".log") for h in ("08", "09", "10")]
        status, out, err = run("verify", "-j", "2", *intact)
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(out.count(": intact"), 3)

        status, out, err = run("info", "--json", "-j", "2", *intact)
        self.assertEqual(status, 0, err)
        self.assertEqual(len(json.loads(out)["files"]), 3)

        copies = self.path("copies")
        os.mkdir(copies)
        status, out, err = run("recompress", "-j", "3", "--level", "1", "--output-dir", copies, *intact)
        self.assertEqual(status, 0, err)
        status, out, _ = run("verify", "--json", copies)
        self.assertEqual(status, 0)
        self.assertEqual(len(json.loads(out)["files"]), 3)


    def test_recompress_keeps_the_tree_below_the_output_folder(self):
        tree = self.path("in")
        for seed, name in ((1, "day1/run.log"), (2, "day2/run.log"), (3, "top.log")):
            os.makedirs(os.path.dirname(os.path.join(tree, name)), exist_ok=True)
            self.assertEqual(run("demo", os.path.join(tree, name), "--duration", "1", "--seed", seed)[0], 0)
        out = self.path("out")
        os.mkdir(out)
        status, text, err = run("recompress", "-j", "2", "--level", "1", "--output-dir", out, tree)
        self.assertEqual(status, 0, err)
        for seed, name in ((1, "day1/run.log"), (2, "day2/run.log"), (3, "top.log")):
            info = json.loads(run("info", "--json", os.path.join(out, name))[1])["files"][0]
            self.assertTrue(info["intact"], name)
            self.assertIn({"name": "seed", "value": str(seed)}, info["comments"])

        # Inputs that would meet in one copy: refused before anything is written.
        again = self.path("again")
        os.mkdir(again)
        for inputs in ([os.path.join(tree, "day1"), os.path.join(tree, "day2")],
                       [os.path.join(tree, "day1", "run.log"), os.path.join(tree, "day2", "run.log")],
                       [os.path.join(tree, "top.log"), os.path.join(tree, "top.log")]):
            with self.subTest(inputs=inputs):
                status, _, err = run("recompress", "-j", "2", "--level", "1", "--output-dir", again, *inputs)
                self.assertNotEqual(status, 0)
                self.assertIn("would both be copied to", err)
                self.assertEqual(os.listdir(again), [])

    def test_one_bad_input_leaves_the_others_be(self):
        first = self.demo("a.log", "--duration", "1")
        notes = self.write("notes.log", b"meeting at ten; bring the recordings\n" * 10)
        last = self.demo("c.log", "--duration", "1", "--seed", "3")
        status, out, err = run("info", first, notes, last)
        self.assertEqual(status, 2)
        self.assertEqual([line for line in out.splitlines() if not line.startswith(" ")], [first, last])
        self.assertEqual(len(err.splitlines()), 1, err)
        self.assertIn("notes.log is not a log file", err)

        status, out, err = run("info", "--json", first, notes, self.path("missing.log"), last)
        self.assertEqual(status, 2)
        document = json.loads(out)
        self.assertEqual([f["path"] for f in document["files"]], [first, last])
        self.assertEqual([e["path"] for e in document["errors"]], [self.path("missing.log"), notes])
        self.assertEqual(len(err.splitlines()), 2, err)

        status, out, err = run("info", self.dir)  # a folder of them
        self.assertEqual(status, 2)
        self.assertEqual(out.count("  objects "), 2)

        status, out, err = run("verify", first, self.path("missing.log"), last)
        self.assertEqual(status, 2)
        self.assertEqual(out.count(": intact"), 2)
        self.assertIn("missing.log: no such file", err)

    def test_the_counts_of_one_file_agree_between_commands(self):
        log = self.path("counted.log")
        status, out, err = run("demo", log, "--duration", "4")
        self.assertEqual(status, 0, err)
        counted = int(re.search(r"; (\d+) objects counted by the statistics", out).group(1))
        info = json.loads(run("info", "--json", log)[1])["files"][0]
        self.assertEqual(info["objects"]["count"], counted)
        verified = json.loads(run("verify", "--json", log)[1])["files"][0]
        self.assertEqual(verified["countedObjects"], counted)
        self.assertEqual(verified["objects"], info["objects"]["all"])
        status, out, err = run("recompress", log, self.path("copy.log"), "--level", "1")
        self.assertEqual(status, 0, err)
        self.assertIn("; %d objects counted by the statistics" % counted, out)
        out = run("verify", log)[1]
        self.assertIn("%d objects stored (%d counted by the statistics" % (info["objects"]["all"], counted), out)


class Errors(Sample):
    def test_bad_arguments_and_missing_files_give_one_line(self):
        log = self.demo("ok.log", "--duration", "1")
        text = self.write("text.log", b"this is not a log file at all, only text" * 5)
        cases = [
            [],
            ["bogus"],
            ["verify"],
            ["verify", self.path("missing.log")],
            ["info", self.path("missing.log")],
            ["info", text],
            ["dump", self.path("missing.log")],
            ["dump", text],
            ["dump", log, "--count", "many"],
            ["verify", "--jobs", "0", log],
            ["recompress", log],
            ["recompress", log, log, "--level", "1"],
            ["recompress", log, self.path("out.log"), "--level", "12"],
            ["recompress", log, self.path("out.log"), "--level"],
            ["recompress", self.path("missing.log"), self.path("out.log"), "--level", "1"],
            ["demo", log],
            ["demo", self.path("new.log"), "--duration", "-1"],
            ["demo", os.path.join(self.dir, "no", "such", "folder.log")],
        ]
        for args in cases:
            with self.subTest(args=args):
                status, out, err = run(*args)
                self.assertNotEqual(status, 0)
                self.assertGreater(status, 0)  # an exit, not a crash
                lines = err.splitlines()
                self.assertEqual(len(lines), 1, err)
                self.assertTrue(lines[0].startswith("orvek: "), lines[0])
        self.assertFalse(os.path.exists(self.path("out.log")))
        self.assertFalse(os.path.exists(self.path("new.log")))


def trace_micros(line):
    """The time of a candump line in microseconds."""
    seconds, micros = line[1:line.index(")")].split(".")
    return int(seconds) * 1000000 + int(micros)


def traffic_at_hand():
    return bool(TRAFFIC) and all(os.path.isfile(os.path.join(TRAFFIC, name)) for name, _, _ in TRACES)


def needs_traffic(test):
    return unittest.skipUnless(traffic_at_hand(), "the recorded traces are not at hand (ORVEK_CAN_TRAFFIC=%r)"
                               % TRAFFIC)(test)


class Traces(Sample):
    def import_trace(self, trace, name, *options):
        status, out, err = run("import", trace, self.path(name), *options)
        self.assertEqual(status, 0, err)
        return self.path(name)

    def export(self, log, *options):
        status, out, err = run("export", log, *options)
        self.assertEqual(status, 0, err)
        return out

    @needs_traffic
    def test_recorded_traces_come_back_byte_for_byte_with_their_identifiers(self):
        for name, frames, identifiers in TRACES:
            with self.subTest(name):
                trace = os.path.join(TRAFFIC, name)
                with open(trace, "rb") as f:
                    original = f.read()
                log = self.import_trace(trace, name)
                status, out, err = run("export", log, self.path(name + ".txt"))
                self.assertEqual(status, 0, err)
                self.assertEqual(self.read(name + ".txt"), original)
                self.assertEqual(run("verify", log)[0], 0)

                info = json.loads(run("info", "--ids", "--json", log)[1])["files"][0]
                self.assertEqual((info["ids"]["frames"], info["ids"]["identifiers"]), (frames, identifiers))
                self.assertEqual(sum(row["frames"] for row in info["ids"]["rows"]), frames)
                first = original.decode().splitlines()[0]
                self.assertIn({"name": "candump.start", "value": first[1:first.index(")")]}, info["comments"])

                # Ten seconds from the middle: exactly the trace's lines in that window.
                lines = original.decode().splitlines(True)
                start = trace_micros(lines[0])
                middle = (trace_micros(lines[-1]) - start) // 2000000
                window = [l for l in lines if middle * 1000000 <= trace_micros(l) - start < (middle + 10) * 1000000]
                self.assertGreater(len(window), 1000)
                status, out, err = run("cut", log, self.path("window.log"), "--from", middle, "--to", middle + 10,
                                       "--force")
                self.assertEqual(status, 0, err)
                self.assertEqual(self.export(self.path("window.log")), "".join(window))
                self.assertEqual(self.export(log, "--from", middle, "--to", middle + 10), "".join(window))

    @needs_traffic
    def test_merge_interleaves_by_time_and_cut_by_channel_gives_back_each_input(self):
        names = ("sedan-a.log", "coupe-c.log")
        traces = [os.path.join(TRAFFIC, n) for n in names]
        logs = [self.import_trace(t, n) for t, n in zip(traces, names)]
        status, out, err = run("merge", logs[0], logs[1], self.path("both.log"))
        self.assertEqual(status, 0, err)
        merged = self.export(self.path("both.log")).splitlines(True)
        originals = []
        for trace in traces:
            with open(trace) as f:
                originals.append(f.read())
        self.assertEqual(sorted(merged), sorted(originals[0].splitlines(True) + originals[1].splitlines(True)))
        times = [trace_micros(line) for line in merged]
        self.assertEqual(times, sorted(times))
        for channel, original in ((1, originals[0]), (2, originals[1])):
            status, _, err = run("cut", self.path("both.log"), self.path("ch.log"), "--channel", channel, "--force")
            self.assertEqual(status, 0, err)
            self.assertEqual(self.export(self.path("ch.log")), original)

        # Channels mapped onto one bus: the inputs' frames share channel 1.
        status, out, err = run("merge", "--same-channels", logs[0], logs[1], self.path("one.log"))
        self.assertEqual(status, 0, err)
        rows = json.loads(run("info", "--ids", "--json", self.path("one.log"))[1])["files"][0]["ids"]["rows"]
        self.assertEqual({row["channel"] for row in rows}, {1})
        status, out, err = run("merge", "--map", "2:1=5", logs[0], logs[1], self.path("five.log"))
        self.assertEqual(status, 0, err)
        rows = json.loads(run("info", "--ids", "--json", self.path("five.log"))[1])["files"][0]["ids"]["rows"]
        self.assertEqual({row["channel"] for row in rows}, {1, 5})
        status, _, err = run("cut", self.path("five.log"), self.path("ch.log"), "--channel", 5, "--force")
        self.assertEqual(self.export(self.path("ch.log")), originals[1])

    def test_frame_kinds_and_selections(self):
        trace = self.write("kinds.txt", b"(1700000000.000100) can0 123#R\n"
                                        b"(1700000000.000200) vcan1 18DAF110#0211\n"
                                        b"(1700000000.000300) can0 20000004#0000000800000000\n"
                                        b"(1700000000.250400) can0 7FF#R8\n"
                                        b"(1700000001.000500) vcan1 18DAF1F1#\n"
                                        b"(1700000002.000600) can0 120#C0FFEE\n")
        log = self.import_trace(trace, "kinds.log")
        self.assertEqual(self.export(log), self.read("kinds.txt").decode())

        status, out, err = run("dump", log)
        self.assertEqual(status, 0, err)
        lines = out.splitlines()
        self.assertEqual(len(lines), 6)  # the comment attributes only with --all
        self.assertIn("ch 1  id 123  len 0  remote", lines[0])
        self.assertIn("ch 2  id 18DAF110x  len 2  02 11", lines[1])
        self.assertIn("id 00000004  len 8  error  00 00 00 08", lines[2])
        # Two origin records (the first interface, the second), two index
        # objects, three attributes.
        self.assertEqual(len(run("dump", "--all", log)[1].splitlines()), 6 + 2 + 2 + 3)

        status, out, err = run("dump", "--json", log)
        records = [json.loads(line) for line in out.splitlines()]
        self.assertEqual(records[1]["id"], 0x18DAF110)
        self.assertEqual([(r["channel"], r["extended"], r["remote"], r["error"], r["length"]) for r in records[:3]],
                         [(1, False, True, False, 0), (2, True, False, False, 2), (1, False, False, True, 8)])
        self.assertEqual(records[5]["data"], "C0FFEE")
        self.assertEqual(records[3]["timeNanos"], 250300000)
        status, out, _ = run("dump", "--csv", log)
        self.assertEqual(out.splitlines()[2].split(",")[7:], ["2", "18DAF110x", "", "2", "0211"])

        cases = [
            (["--id", "123"], ["123#R"]),
            (["--id", "7F0:700"], ["7FF#R8"]),
            (["--id", "100:700"], ["123#R", "120#C0FFEE"]),
            (["--id", "18DAF100:1FFFFF00"], ["18DAF110#0211", "18DAF1F1#"]),
            (["--id", "123,18DAF1F1"], ["123#R", "18DAF1F1#"]),
            (["--channel", "2"], ["18DAF110#0211", "18DAF1F1#"]),
            (["--from", "0.25", "--to", "1.0004"], ["7FF#R8"]),  # [from, to)
            (["--from", "1.0004"], ["18DAF1F1#", "120#C0FFEE"]),
            (["--from", "9"], []),
            (["--type", "6"], []),
        ]
        for options, frames in cases:
            with self.subTest(options):
                out = self.export(log, *options)
                self.assertEqual([line.split(" ")[2] for line in out.splitlines()], frames)
                status, out, err = run("dump", *(options + [log]))  # options in front of the file, too
                self.assertEqual(status, 0, err)
                self.assertEqual(len(out.splitlines()), len(frames))

    def test_bad_lines_name_file_and_line_and_leave_nothing_that_looks_complete(self):
        good = b"(1700000000.000100) can0 123#11\n"
        cases = [
            (b"(1700000000.000200) can0 123##9112233\n", 2, "flags digit 9 sets a bit FD frames do not have"),
            (b"(1700000000.000200) can0 123##01122334455667788AA\n", 2, "FD lengths are 0 to 8, 12"),
            (b"(1700000000.000200) can0 123#1\n", 2, "odd number"),
            (b"garbage\n", 2, "no time"),
            (b"(1700000000.000050) can0 123#11\n", 2, "before the first frame"),
            (b"(1700000000.000200) can0 123#11 T\n", 2, "direction mark"),
            (b"(1700000000.0002) can0 123#11\n", 2, "fraction has 4 digits"),
            (good + b"(1700000000.000300) can0 123#112233445566778899\n", 3, "more than 8"),
        ]
        for index, (bad, line, reason) in enumerate(cases):
            with self.subTest(reason):
                trace = self.write("bad%d.txt" % index, good + bad + good)
                out_path = self.path("bad%d.log" % index)
                status, out, err = run("import", trace, out_path)
                self.assertEqual(status, 2)
                self.assertEqual(len(err.splitlines()), 1, err)
                self.assertIn("bad%d.txt:%d: " % (index, line), err)
                self.assertIn(reason, err)
                self.assertEqual([n for n in os.listdir(self.dir) if n.startswith("bad%d.log" % index)], [])

                status, out, err = run("import", "--skip-bad", trace, out_path)
                self.assertEqual(status, 0, err)
                self.assertIn("1 bad lines skipped", out)
                self.assertEqual(len(self.export(out_path).splitlines()), 3 if index == 7 else 2)

        for args in (["import", self.path("missing.txt"), self.path("x.log")],
                     ["import", self.write("empty.txt", b""), self.path("x.log")],
                     ["import", self.write("bin.txt", b"\0" * 10000), self.path("x.log")],
                     ["export", self.path("missing.log")],
                     ["dump", self.path("bad0.log"), "--id", "XYZ"],
                     ["cut", self.path("bad0.log"), self.path("bad0.log"), "--force"],
                     ["merge", self.path("bad0.log"), self.path("x.log")]):
            with self.subTest(args=args):
                status, out, err = run(*args)
                self.assertEqual(status, 2, err)
                self.assertEqual(len(err.splitlines()), 1, err)
        self.assertFalse(os.path.exists(self.path("x.log")))


def stderr_on_terminal(*args):
    """Runs the tool with stderr on a terminal; returns its status and what
    the terminal showed, without cursor sequences."""
    controller, terminal = pty.openpty()
    try:
        process = subprocess.Popen(PREFIX + [TOOL] + [str(a) for a in args], stdout=subprocess.DEVNULL,
                                   stderr=terminal)
        os.close(terminal)
        terminal = None
        seen = b""
        while True:
            ready, _, _ = select.select([controller], [], [], 60)
            if not ready:
                break
            try:
                chunk = os.read(controller, 4096)
            except OSError:  # the terminal closes with the program
                break
            if not chunk:
                break
            seen += chunk
        status = process.wait(timeout=60)
    finally:
        os.close(controller)
        if terminal is not None:
            os.close(terminal)
    # wine's console adds cursor sequences around what it writes.
    return status, re.sub(r"\x1b\[[0-9;?]*[A-Za-z]", "", seen.decode("utf-8", "replace"))


class ProgressDisplay(Sample):
    def test_trace_commands_show_progress_on_a_terminal(self):
        trace = self.write("t.txt", b"".join(b"(1700000000.%06d) can0 123#11\n" % i for i in range(2000)))
        log, copy = self.path("t.log"), self.path("copy.log")
        for args, label in ((["import", trace, log], "import:"), (["export", log, self.path("back.txt")], "export:"),
                            (["cut", log, copy, "--to", "0.001"], "cut:"),
                            (["merge", log, copy, self.path("both.log")], "merge:")):
            with self.subTest(label):
                status, text = stderr_on_terminal(*args)
                self.assertEqual(status, 0, text)
                self.assertIn(label, text)
                self.assertIn("100%", text)

    def test_progress_on_a_terminal_and_not_on_a_pipe(self):
        log = self.demo("long.log", "--duration", "30")
        status, _, err = run("verify", log)  # stderr is a pipe here
        self.assertEqual((status, err), (0, ""))

        status, text = stderr_on_terminal("verify", log)
        self.assertEqual(status, 0)
        self.assertIn("verify:", text)
        self.assertIn("100%", text)


def main():
    global TOOL, PREFIX
    if len(sys.argv) not in (2, 4):
        print(__doc__, file=sys.stderr)
        return 2
    TOOL = os.path.abspath(sys.argv[1])
    if len(sys.argv) == 4:
        PREFIX = ["bash", sys.argv[2], "--prefix", sys.argv[3]]
    if not traffic_at_hand():
        print("cli_test.py: the recorded traces are not at hand (ORVEK_CAN_TRAFFIC=%r): "
              "the tests that read them are skipped" % TRAFFIC, file=sys.stderr)
    suite = unittest.defaultTestLoader.loadTestsFromModule(sys.modules[__name__])
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
