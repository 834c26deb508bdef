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

        status, out, err = run("dump", "--count", "5", log)
        self.assertEqual(status, 0, err)
        lines = out.splitlines()
        self.assertEqual(len(lines), 5)
        self.assertIn('"{\\"generator\\":\\"orvek demo\\"', lines[0])  # the metadata record's chunk
        self.assertIn('"orvek demo" "second 0"', lines[1])  # member texts of a variable-length type
        self.assertIn("type   1", lines[2])

        status, out, _ = run("dump", "--type", "6", log)
        self.assertEqual(len(out.splitlines()), 5)
        self.assertTrue(all(" type   6 " in line for line in out.splitlines()))

        status, out, _ = run("dump", "--csv", "--hex", "-n", "3", log)
        rows = out.splitlines()
        self.assertEqual(rows[0], "index,time_s,type,object_size,header_size,flags,members,body_hex")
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
        dumps = [objects_of(run("dump", "--hex", p)[1]) for p in (original, stored, again)]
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
                     ["recompress", "--help"], ["demo", "--help"]):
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
            ("never closed and cut", unclosed[: c[-1] + 100], c[-1], "unclosed"),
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
            ["recompress", log, self.path("out.log")],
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


class ProgressDisplay(Sample):
    def test_progress_on_a_terminal_and_not_on_a_pipe(self):
        log = self.demo("long.log", "--duration", "30")
        status, _, err = run("verify", log)  # stderr is a pipe here
        self.assertEqual((status, err), (0, ""))

        controller, terminal = pty.openpty()
        try:
            process = subprocess.Popen(PREFIX + [TOOL, "verify", log], stdout=subprocess.DEVNULL, stderr=terminal)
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
            self.assertEqual(process.wait(timeout=60), 0)
        finally:
            os.close(controller)
            if terminal is not None:
                os.close(terminal)
        # wine's console adds cursor sequences around what it writes.
        text = re.sub(r"\x1b\[[0-9;?]*[A-Za-z]", "", seen.decode("utf-8", "replace"))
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
    suite = unittest.defaultTestLoader.loadTestsFromModule(sys.modules[__name__])
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
