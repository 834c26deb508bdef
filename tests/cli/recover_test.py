#!/usr/bin/env python3
"""Recordings as they are left when their writer is killed or their end is
cut off, as a user meets them: every command says how the file ended, agrees
on how many objects are readable, and `orvek recover` gets them out as a
closed file.

    recover_test.py TOOL [WINE-RUN WINE-PREFIX]

With the last two the tool is a Windows program started under wine; the
tests that kill a running tool need it native.
"""
import json
import os
import random
import signal
import subprocess
import sys
import time
import unittest

import cli_test as base
from cli_test import Sample, data_containers, never_closed, run

# What every command says of the objects of a file; `dump --all` shows every
# object the library reads, one a line.
THREAD_SETTINGS = ({}, {"ORVEK_THREADS": "4"})


def environment(extra):
    env = dict(os.environ)
    env.pop("ORVEK_THREADS", None)
    env.update(extra)
    return env


def written_file(path):
    """The file a writer left: under its name, or the temporary name of a
    command that renames its output when complete."""
    for candidate in (path, path + ".partial"):
        if os.path.exists(candidate):
            return candidate
    raise AssertionError("no file of %s" % path)


class Readers(Sample):
    """The counts and verdicts of every reader of one file."""

    def ending(self, log):
        status, out, err = run("verify", "--json", log)
        self.assertIn(status, (0, 1), err)
        return json.loads(out)["files"][0]["ending"]

    def agree(self, log, env=None):
        """Checks that verify, info, dump and export agree on the readable
        part of log; returns verify's ending."""
        ending = self.ending(log)
        info = json.loads(run("info", "--json", log)[1])["files"][0]
        self.assertEqual(info["ending"], ending["text"])
        dump_status, dump, dump_err = run("dump", "--all", log, env=env)
        export_status, export, export_err = run("export", log, env=env)
        frames = sum(1 for line in dump.splitlines() if " type   1 " in line)
        if ending["kind"] == "damaged":
            for status, err in ((dump_status, dump_err), (export_status, export_err)):
                self.assertEqual(status, 2, err)
                self.assertIn("orvek recover", err)
        else:
            self.assertEqual((dump_status, export_status), (0, 0), dump_err + export_err)
            self.assertEqual(len(dump.splitlines()), ending["objects"])
            self.assertEqual(len(export.splitlines()), frames)
            if ending["kind"] == "never closed":
                self.assertIn("never closed, %d objects" % ending["objects"], export_err)
        return ending

    def recover(self, log, out, env=None):
        """Recovers log into out; checks the result is a closed, intact file."""
        status, text, err = run("recover", log, self.path(out), env=env)
        self.assertEqual(status, 0, err)
        self.assertEqual(run("verify", self.path(out))[0], 0, text)
        # It keeps what verify calls the intact part.
        kept = int(text.split("  kept  ", 1)[1].split()[0])
        self.assertEqual(kept, self.ending(log)["objects"], text)
        return self.path(out), text

    def frame_lines(self, log, env=None, count=None):
        """The CAN frames of a file (the first count), as dump shows them
        without their number."""
        status, out, err = run("dump", log, "--type", "1", *(["--count", count] if count is not None else []),
                               env=env)
        self.assertEqual(status, 0, err)
        return [line.split(None, 1)[1] for line in out.splitlines()]


class KilledWriters(Readers):
    def setUp(self):
        super().setUp()
        if base.PREFIX:
            self.skipTest("kills a running tool: native only")

    def test_a_library_host_killed_at_random_moments(self):
        # Long enough that hardly a kill comes after the close.
        whole = self.demo("whole.log", "--duration", "3000")
        chooser = random.Random(20270104)
        for settings in THREAD_SETTINGS:
            env = environment(settings)
            for n in range(4):
                with self.subTest(settings=settings, run=n):
                    target = self.path("killed.log")
                    writer = subprocess.Popen([base.TOOL, "demo", target, "--duration", "3000"], env=env,
                                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                    time.sleep(chooser.uniform(0.03, 0.15))
                    writer.send_signal(signal.SIGKILL)
                    writer.wait()
                    try:
                        log = written_file(target)
                    except AssertionError:
                        continue  # killed before the file was made
                    ending = self.agree(log, env)
                    if ending["kind"] != "complete":
                        recovered, _ = self.recover(log, "recovered.log", env)
                        frames = self.frame_lines(recovered, env)
                        self.assertEqual(frames, self.frame_lines(whole, env, len(frames)))
                        os.remove(recovered)
                    os.remove(log)

    @base.needs_traffic
    def test_a_killed_import_recovers_the_first_lines_of_its_trace(self):
        trace = os.path.join(base.TRAFFIC, "suv-b.log")
        with open(trace, "rb") as f:
            lines = f.read().splitlines(True)
        for n, settings in enumerate(THREAD_SETTINGS):
            with self.subTest(settings=settings):
                env = environment(settings)
                target = self.path("killed%d.log" % n)
                importer = subprocess.Popen([base.TOOL, "import", "/dev/stdin", target], stdin=subprocess.PIPE, env=env,
                                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                # Enough for a few containers, then a pause with the pipe
                # open, as a quiet bus gives: what was flushed is on disk.
                importer.stdin.write(b"".join(lines[:12000]))
                importer.stdin.flush()
                time.sleep(1.5)
                importer.send_signal(signal.SIGKILL)
                importer.wait()
                log = written_file(target)
                ending = self.agree(log, env)
                self.assertEqual(ending["kind"], "never closed")
                recovered, text = self.recover(log, "recovered%d.log" % n, env)
                self.assertIn("from the recording's origin records", text)
                status, out, err = run("export", recovered, self.path("recovered.txt"), "--force", env=env)
                self.assertEqual(status, 0, err)
                exported = self.read("recovered.txt")
                count = exported.count(b"\n")
                self.assertGreater(count, 2000)  # a container at least
                self.assertEqual(exported, b"".join(lines[:count]))
                # The killed file itself exports the same lines.
                self.assertEqual(run("export", log, env=env)[1].encode(), exported)
                os.remove(log)
                os.remove(recovered)


class CutFiles(Readers):
    def setUp(self):
        super().setUp()
        self.whole = self.demo("whole.log", "--duration", "60")
        self.data = self.read("whole.log")
        self.containers = data_containers(self.data)

    def cases(self):
        """Name and bytes of files cut or damaged where real ones are."""
        last = self.containers[-1]
        end = int.from_bytes(self.data[72:80], "little")
        stored = int.from_bytes(self.data[last + 8:last + 12], "little")
        damaged = bytearray(self.data)
        middle = self.containers[len(self.containers) // 2]
        damaged[middle + 100] ^= 0x55
        unclosed = never_closed(self.data)
        return [
            ("cut inside the last container", self.data[:last + 40]),
            ("cut between two containers", self.data[:last]),
            ("cut in the last container's padding", self.data[:last + 32 + stored]),
            ("cut behind the data", self.data[:end + 10]),
            ("a changed byte in a middle container", bytes(damaged)),
            ("never closed", unclosed),
            ("never closed, cut inside its last container", unclosed[:last + 40]),
        ]

    def test_every_reader_agrees_and_recover_gets_the_intact_part_out(self):
        expected = self.frame_lines(self.whole)
        for name, data in self.cases():
            for settings in THREAD_SETTINGS:
                with self.subTest(name, settings=settings):
                    env = environment(settings)
                    log = self.write("cut.log", data)
                    ending = self.agree(log, env)
                    self.assertEqual(ending["kind"], "never closed" if name == "never closed" else "damaged")
                    recovered, text = self.recover(log, "recovered.log", env)
                    self.assertIn("the input is " + ending["text"], text)
                    frames = self.frame_lines(recovered, env)
                    self.assertEqual(frames, expected[:len(frames)])
                    recovered_objects = json.loads(run("verify", "--json", recovered)[1])["files"][0]
                    self.assertGreater(recovered_objects["objects"], 0)
                    os.remove(recovered)

    def test_a_selection_does_not_hide_a_file_cut_short(self):
        short = self.write("short.log", self.data[:self.containers[-2] + 50])
        commands = [
            ["export", short, "--from", "1"],
            ["export", short, "--from", "1", "--to", "150"],
            ["dump", short, "--from", "1"],
            ["cut", short, self.path("c.log"), "--from", "1", "--to", "150"],
            ["recompress", short, self.path("r.log")],
        ]
        for args in commands:
            with self.subTest(args=args[0:1] + args[2:]):
                status, _, err = run(*args)
                self.assertEqual(status, 2, err)
                self.assertIn("orvek recover", err)
                self.assertFalse(os.path.exists(self.path("c.log")) or os.path.exists(self.path("r.log")))
        # A window that ends before the damage is whole.
        status, _, err = run("export", short, "--from", "1", "--to", "2")
        self.assertEqual(status, 0, err)

    def test_merge_names_recover_for_a_file_never_closed(self):
        unclosed = self.write("unclosed.log", never_closed(self.data))
        status, _, err = run("merge", unclosed, self.whole, self.path("m.log"))
        self.assertEqual(status, 2, err)
        self.assertIn("orvek recover " + unclosed, err)
        recovered, _ = self.recover(unclosed, "recovered.log")
        status, _, err = run("merge", recovered, self.whole, self.path("m.log"))
        self.assertEqual(status, 0, err)

    def test_export_that_stops_short_leaves_no_trace(self):
        short = self.write("short.log", self.data[:self.containers[-1] + 40])
        status, _, err = run("export", short, self.path("out.txt"))
        self.assertEqual(status, 2, err)
        self.assertFalse(os.path.exists(self.path("out.txt")))
        self.assertFalse(os.path.exists(self.path("out.txt.partial")))


class StartTimes(Sample):
    def test_import_and_cut_keep_the_wall_clock_start(self):
        trace = self.write("t.log.txt", b"(1701998281.317190) can0 200#00\n(1701998282.000001) can1 7DF#0102\n")
        status, _, err = run("import", trace, self.path("t.log"))
        self.assertEqual(status, 0, err)
        status, _, err = run("cut", self.path("t.log"), self.path("c.log"))
        self.assertEqual(status, 0, err)
        for name in ("t.log", "c.log"):
            statistics = json.loads(run("info", "--json", self.path(name))[1])["files"][0]["statistics"]
            self.assertEqual(statistics["measurementStartTime"], "2023-12-08T01:18:01.317", name)


def main():
    if len(sys.argv) not in (2, 4):
        print(__doc__, file=sys.stderr)
        return 2
    base.TOOL = os.path.abspath(sys.argv[1])
    if len(sys.argv) == 4:
        base.PREFIX = ["bash", sys.argv[2], "--prefix", sys.argv[3]]
    suite = unittest.defaultTestLoader.loadTestsFromModule(sys.modules[__name__])
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
