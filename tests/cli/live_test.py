#!/usr/bin/env python3
"""The orvek tool recording and following live, as a user runs it on Linux:
an import fed through a pipe and killed at random moments, closed by
signals, followed while it grows by dump, export and the Python package;
outputs that are no plain files; signals and closed pipes on the other
commands.

    live_test.py TOOL [TEST...]

ORVEK_PYTHON (an interpreter with numpy), ORVEK_LIBRARY and ORVEK_PACKAGE
(the package's source folder) let the Python follower run; without them it
is skipped.
"""
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

TOOL = None
FLUSH = 0.2  # --flush of the recordings under test, in seconds
# What the scheduling of the test's own processes may add to the flush
# interval before a frame is on disk.
SLACK = 0.2
KILL_RUNS = 50  # for each worker setting


def environment(threads):
    env = {k: v for k, v in os.environ.items() if k != "ORVEK_THREADS"}
    if threads is not None:
        env["ORVEK_THREADS"] = str(threads)
    return env


def trace_lines(count, start=1700000000):
    """Synthetic candump lines on two interfaces, 250 us apart."""
    lines = []
    for i in range(count):
        micros = i * 250
        lines.append(b"(%d.%06d) can%d %03X#%02X%02X\n" % (start + micros // 1000000, micros % 1000000, i % 2,
                                                             0x100 + i % 200, i & 0xFF, (i >> 8) & 0xFF))
    return lines


def tool(*args, env=None, stdin=None, **kwargs):
    return subprocess.Popen([TOOL] + [str(a) for a in args], stdin=stdin, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, env=env, **kwargs)


def run(*args, env=None):
    result = subprocess.run([TOOL] + [str(a) for a in args], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            timeout=120, env=env)
    return result.returncode, result.stdout, result.stderr.decode("utf-8", "replace")


class Feeder(threading.Thread):
    """Writes lines to a process's standard input in batches at a pace and
    notes when each line was handed to the pipe."""

    def __init__(self, process, lines, batch, pause, close=True):
        super().__init__(daemon=True)
        self.process, self.lines, self.batch, self.pause, self.close = process, lines, batch, pause, close
        self.sent = []  # monotonic time after each line's write
        self.stop = threading.Event()

    def run(self):
        try:
            for i in range(0, len(self.lines), self.batch):
                if self.stop.is_set():
                    return
                chunk = self.lines[i:i + self.batch]
                self.process.stdin.write(b"".join(chunk))
                self.process.stdin.flush()
                now = time.monotonic()
                self.sent.extend([now] * len(chunk))
                time.sleep(self.pause)
            if self.close:
                self.process.stdin.close()
        except (BrokenPipeError, ValueError, OSError):
            pass


class Reader(threading.Thread):
    """Reads a process's standard output a line at a time, noting when each came."""

    def __init__(self, stream):
        super().__init__(daemon=True)
        self.stream = stream
        self.lines = []  # (monotonic time, line)

    def run(self):
        for line in iter(self.stream.readline, b""):
            self.lines.append((time.monotonic(), line))


class Live(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="orvek-live-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def assertSameLines(self, got, want):
        """Lists of many lines compared without difflib, which takes minutes
        over thousands of them: the counts and the first difference."""
        if got == want:
            return
        n = next((i for i, (a, b) in enumerate(zip(got, want)) if a != b), min(len(got), len(want)))
        self.fail("%d lines against %d; the first difference at line %d: %r against %r"
                  % (len(got), len(want), n + 1, got[n:n + 1], want[n:n + 1]))

    def exported(self, log):
        status, out, err = run("export", log, "-")
        self.assertEqual(status, 0, err)
        return out.splitlines(keepends=True)

    def record(self, name, threads, *options, first=None):
        """Starts a recording into name; returns once its file (first, when
        it is another) exists."""
        process = tool("import", "-", self.path(name), "--flush", FLUSH, *options, env=environment(threads),
                       stdin=subprocess.PIPE)
        deadline = time.monotonic() + 10
        while not os.path.exists(self.path(first or name)) and time.monotonic() < deadline:
            time.sleep(0.005)
        return process


class Recording(Live):
    def test_a_killed_recording_keeps_every_frame_older_than_the_flush_interval(self):
        lines = trace_lines(40000)
        rng = random.Random(29)
        for threads in (None, 4):
            for run_number in range(KILL_RUNS):
                with self.subTest(threads=threads, run=run_number):
                    name = "k%s-%d.log" % (threads, run_number)
                    process = self.record(name, threads)
                    feeder = Feeder(process, lines, 20, 0.005)  # about 3,000 frames a second
                    feeder.start()
                    time.sleep(rng.uniform(0.6, 1.2))
                    process.kill()
                    killed = time.monotonic()
                    process.wait()
                    feeder.stop.set()
                    feeder.join()
                    got = self.exported(self.path(name))
                    owed = sum(1 for sent in feeder.sent if sent < killed - FLUSH - SLACK)
                    self.assertGreater(owed, 0)
                    self.assertGreaterEqual(len(got), owed)
                    self.assertSameLines(got, lines[:len(got)])

    def test_a_signal_closes_the_recording_with_every_frame(self):
        lines = trace_lines(3000)
        for threads in (None, 4):
            for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
                with self.subTest(threads=threads, signal=sig.name):
                    name = "s%s-%s.log" % (threads, sig.name)
                    process = self.record(name, threads)
                    feeder = Feeder(process, lines, 100, 0.01, close=False)
                    feeder.start()
                    feeder.join()
                    process.send_signal(sig)
                    out, err = process.communicate(timeout=30)
                    self.assertEqual(process.returncode, 0, err)
                    self.assertIn(b"3000 frames", out)
                    self.assertIn(sig.name.encode(), out)
                    status, verdict, err = run("verify", self.path(name))
                    self.assertEqual(status, 0, verdict)
                    self.assertSameLines(self.exported(self.path(name)), lines)

    def test_a_recording_without_a_frame_leaves_no_file(self):
        for stop in ("end of input", "signal"):
            with self.subTest(stop):
                process = self.record("empty.log", None)
                if stop == "signal":
                    time.sleep(0.3)
                    process.send_signal(signal.SIGTERM)
                _, err = process.communicate(b"" if stop == "end of input" else None, timeout=30)
                self.assertEqual(process.returncode, 2)
                self.assertIn(b"holds no CAN frames", err)
                self.assertFalse(os.path.exists(self.path("empty.log")))

    def test_a_recording_replaces_an_existing_file_only_when_forced(self):
        existing = self.path("run.log")
        with open(existing, "wb") as f:
            f.write(b"earlier")
        process = tool("import", "-", existing, stdin=subprocess.PIPE)
        _, err = process.communicate(b"".join(trace_lines(10)), timeout=30)
        self.assertEqual(process.returncode, 2)
        self.assertIn(b"--force", err)
        with open(existing, "rb") as f:
            self.assertEqual(f.read(), b"earlier")
        process = tool("import", "-", existing, "--force", stdin=subprocess.PIPE)
        process.communicate(b"".join(trace_lines(10)), timeout=30)
        self.assertEqual(process.returncode, 0)
        self.assertEqual(self.exported(existing), trace_lines(10))


DASK_SCRIPT = """
import sys, orvek, orvek.dask
series = orvek.dask.read_frames(sys.argv[1:-1]).compute()
whole = orvek.read_frames(sys.argv[-1]).to_pandas()
assert list(series.index) == list(whole.index), "times"
assert (series.values == whole.values).all(), "frames"
"""


class Rotation(Live):
    def test_a_rotated_recording_merges_back_to_its_frames(self):
        lines = trace_lines(12000)  # 3 s of trace time
        for limit, parts in (("1s", 3), ("16KiB", None)):
            with self.subTest(rotate=limit):
                name = "r%s.log" % limit
                process = self.record(name, None, "--rotate", limit, first=name[:-4] + "-001.log")
                process.communicate(b"".join(lines), timeout=60)
                self.assertEqual(process.returncode, 0)
                stem = self.path(name)[:-len(".log")]
                written = sorted(f for f in os.listdir(self.dir) if f.startswith(os.path.basename(stem) + "-"))
                self.assertEqual(written[0], os.path.basename(stem) + "-001.log")
                if parts is not None:
                    self.assertEqual(len(written), parts)
                else:
                    self.assertGreaterEqual(len(written), 3)
                paths = [os.path.join(self.dir, f) for f in written]
                # Each part reads on its own, in order, without a seam.
                self.assertSameLines(sum((self.exported(p) for p in paths), []), lines)
                merged = self.path("merged-%s.log" % limit)
                status, out, err = run("merge", *paths, merged)
                self.assertEqual(status, 0, err)
                self.assertSameLines(self.exported(merged), lines)
                python = python_follower()
                if python is None:
                    continue
                env = dict(os.environ, PYTHONPATH=os.environ["ORVEK_PACKAGE"])
                dask = subprocess.run([python[0], "-c", "import dask.dataframe"], env=env)
                if dask.returncode == 0:
                    subprocess.run([python[0], "-c", DASK_SCRIPT] + paths + [merged], env=env, check=True)


FOLLOW_SCRIPT = """
import sys, orvek
for batch in orvek.follow_frames(sys.argv[1]):
    for _ in range(len(batch)):
        sys.stdout.write("frame\\n")
    sys.stdout.flush()
"""


def python_follower():
    """The command that runs orvek.follow_frames, or None without the package."""
    python, library, package = (os.environ.get(k) for k in ("ORVEK_PYTHON", "ORVEK_LIBRARY", "ORVEK_PACKAGE"))
    if not (python and library and package):
        return None
    return [python, "-c", FOLLOW_SCRIPT]


class Following(Live):
    BATCHES = 5
    BATCH = 60
    PAUSE = 0.7  # between batches: longer than the flush interval plus the allowance

    def followers(self, log, threads):
        env = environment(threads)
        commands = {
            "dump": [TOOL, "dump", "--follow", "--type", "1", log],
            "export": [TOOL, "export", "--follow", log, "-"],
        }
        python = python_follower()
        if python is not None:
            env["PYTHONPATH"] = os.environ["ORVEK_PACKAGE"]
            commands["follow_frames"] = python + [log]
        started = {}
        for name, command in commands.items():
            process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
            reader = Reader(process.stdout)
            reader.start()
            started[name] = (process, reader)
        return started

    def test_followers_deliver_each_batch_within_the_flush_interval_and_end_at_the_close(self):
        lines = trace_lines(self.BATCHES * self.BATCH)
        if python_follower() is None:
            print("live_test.py: the Python package is not at hand: follow_frames is not followed", file=sys.stderr)
        for threads in (None, 4):
            with self.subTest(threads=threads):
                log = self.path("f%s.log" % threads)
                writer = self.record(os.path.basename(log), threads)
                followers = self.followers(log, threads)
                time.sleep(0.3)  # the followers are waiting before the first batch
                feeder = Feeder(writer, lines, self.BATCH, self.PAUSE)
                feeder.start()
                feeder.join()  # and closed the writer's input: it closes the file
                self.assertEqual(writer.wait(timeout=30), 0, writer.stderr.read())
                closed = time.monotonic()
                for name, (process, reader) in followers.items():
                    process.wait(timeout=10)  # each ends at the close
                    reader.join(timeout=10)
                    # It saw the close, not only the writer's lock go.
                    self.assertEqual((process.returncode, process.stderr.read()), (0, b""), name)
                    arrived = [when for when, _ in reader.lines]
                    self.assertEqual(len(arrived), len(lines), name)
                    for b in range(self.BATCHES):
                        last = (b + 1) * self.BATCH - 1
                        delay = arrived[last] - feeder.sent[last]
                        self.assertLess(delay, FLUSH + 0.2, (name, b))
                    self.assertLess(arrived[-1], closed + FLUSH + 0.2, name)
                export_lines = [line for _, line in followers["export"][1].lines]
                self.assertSameLines(export_lines, lines)

    def test_a_follower_ends_when_the_writer_dies_without_closing(self):
        writer = self.record("dead.log", None)
        writer.stdin.write(b"".join(trace_lines(30)))
        writer.stdin.flush()
        time.sleep(FLUSH + 0.3)
        follower = tool("dump", "--follow", "--type", "1", self.path("dead.log"))
        time.sleep(0.3)
        writer.kill()
        writer.wait()
        out, err = follower.communicate(timeout=10)
        self.assertEqual(follower.returncode, 0, err)
        self.assertEqual(len(out.splitlines()), 30)
        self.assertIn(b"ended without closing it", err)

    def test_an_idle_timeout_ends_a_follower_of_a_file_nobody_writes(self):
        # A writer that was killed before this follower began leaves no lock
        # to watch: only the idle time ends the following.
        writer = self.record("quiet.log", None)
        writer.stdin.write(b"".join(trace_lines(5)))
        writer.stdin.flush()
        time.sleep(FLUSH + 0.3)
        writer.kill()
        writer.wait()
        started = time.monotonic()
        status, out, err = run("export", "--follow", "--idle-timeout", "0.5", self.path("quiet.log"), "-")
        self.assertEqual(status, 0, err)
        self.assertGreater(time.monotonic() - started, 0.5)
        self.assertEqual(out.splitlines(keepends=True), trace_lines(5))
        self.assertIn("did not grow", err)


class Outputs(Live):
    def setUp(self):
        super().setUp()
        self.log = self.path("in.log")
        process = tool("import", self.write_trace(), self.log)
        process.communicate(timeout=30)
        self.assertEqual(process.returncode, 0)

    def write_trace(self):
        trace = self.path("in.txt")
        with open(trace, "wb") as f:
            f.write(b"".join(trace_lines(200)))
        return trace

    def test_targets_that_are_no_plain_files(self):
        plain = self.path("plain.txt")
        with open(plain, "wb") as f:
            f.write(b"untouched")
        os.symlink(plain, self.path("link"))
        os.mkfifo(self.path("fifo"))
        # (target, command, expected status, a word of the message or None,
        # what the target is afterwards)
        cases = [
            ("link", "export", 2, "symbolic link", "link"),
            ("link", "cut", 2, "symbolic link", "link"),
            ("link", "import", 2, "symbolic link", "link"),
            ("fifo", "export", 0, None, "fifo"),
            ("fifo", "cut", 2, "pipe or a device", "fifo"),
            ("/dev/null", "export", 0, None, "device"),
            ("/dev/null", "cut", 2, "pipe or a device", "device"),
            ("/dev/null", "import", 2, "pipe or a device", "device"),
        ]
        for target, command, status, word, after in cases:
            with self.subTest(target=target, command=command):
                where = target if target.startswith("/") else self.path(target)
                args = {"export": ["export", self.log, where], "cut": ["cut", self.log, where],
                        "import": ["import", self.path("in.txt"), where]}[command]
                # A replacement is what is refused: --force except for the
                # machine's own device, which a broken check must not touch.
                if not target.startswith("/"):
                    args.append("--force")
                reader = None
                if target == "fifo" and status == 0:
                    reader = subprocess.Popen(["cat", where], stdout=subprocess.PIPE)
                got, _, err = run(*args)
                self.assertEqual(got, status, err)
                if word:
                    self.assertIn(word, err)
                if reader is not None:
                    self.assertEqual(reader.communicate(timeout=30)[0], b"".join(trace_lines(200)))
                kind = ("link" if os.path.islink(where) else "fifo" if os.path.exists(where) and
                        os.stat(where).st_mode & 0o170000 == 0o010000 else
                        "device" if os.path.exists(where) and os.stat(where).st_mode & 0o170000 == 0o020000
                        else "file")
                self.assertEqual(kind, after)
                self.assertFalse(os.path.exists(where + ".partial"))
        with open(plain, "rb") as f:
            self.assertEqual(f.read(), b"untouched")

    def test_a_closed_pipe_ends_export_quietly(self):
        big = self.path("big.log")  # more than a pipe holds
        status, _, err = run("demo", big, "--duration", "60")
        self.assertEqual(status, 0, err)
        # Also where the parent left SIGPIPE ignored, as Python does for itself.
        process = subprocess.Popen([TOOL, "export", big], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   restore_signals=False)
        process.stdout.read(10)
        process.stdout.close()
        self.assertEqual(process.wait(timeout=30), -signal.SIGPIPE)
        self.assertEqual(process.stderr.read(), b"")


class OtherCommands(Live):
    def test_a_signal_removes_the_unfinished_output_and_exits_with_its_number(self):
        big = self.path("big.log")
        status, _, err = run("demo", big, "--duration", "1200")
        self.assertEqual(status, 0, err)
        cases = [("demo", ["demo", self.path("out.log"), "--duration", "3600"]),
                 ("recompress", ["recompress", big, self.path("out.log"), "--level", "9"]),
                 ("cut", ["cut", big, self.path("out.log"), "--level", "9"])]
        for name, args in cases:
            for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP, signal.SIGKILL):
                with self.subTest(command=name, signal=sig.name):
                    process = tool(*args, env=environment(0))  # slower: still at work when the signal comes
                    deadline = time.monotonic() + 10
                    while not os.path.exists(self.path("out.log.partial")) and time.monotonic() < deadline:
                        time.sleep(0.005)
                    time.sleep(0.1)
                    process.send_signal(sig)
                    _, err = process.communicate(timeout=30)
                    # Nothing that looks finished stays under the real name.
                    self.assertFalse(os.path.exists(self.path("out.log")), name)
                    if sig == signal.SIGKILL:
                        os.remove(self.path("out.log.partial"))
                        continue
                    self.assertEqual(process.returncode, 128 + sig, err)
                    self.assertFalse(os.path.exists(self.path("out.log.partial")))
                    self.assertIn(b"removed the unfinished", err)


def main():
    global TOOL
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    TOOL = os.path.abspath(sys.argv[1])
    # Names of test classes or methods behind the tool run those alone.
    program = unittest.main(argv=[sys.argv[0]] + sys.argv[2:], exit=False, verbosity=2)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
