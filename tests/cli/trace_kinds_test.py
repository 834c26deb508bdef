#!/usr/bin/env python3
"""CAN FD frames and classic length codes through the tool, and traces as
people's files are (comments, blank lines, byte order marks, fraction
widths, frames out of time order), as a user runs the tool.

    trace_kinds_test.py TOOL [WINE-RUN WINE-PREFIX]
"""
import json
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "traces"))
import cli_test  # noqa: E402
import mixed_trace  # noqa: E402
from cli_test import Sample, needs_traffic, run  # noqa: E402

FD_TRACE = (b"(1700000000.000100) can0 123##1112233445566778899AABBCC\n"
            b"(1700000000.000200) can1 18DAF110##5\n"
            b"(1700000000.000300) can0 7DF#1122334455667788_C\n"
            b"(1700000000.000400) can0 000007DF##300\n"
            b"(1700000000.000500) can0 123#R8_F\n"
            b"(1700000000.000600) can1 7DF#02\n")


def window(lines, start, begin, end):
    """The lines whose time lies in [begin, end) seconds after start, in
    stored order."""
    return [l for l in lines if begin * 1000000 <= cli_test.trace_micros(l) - start < end * 1000000]


class Kinds(Sample):
    def import_text(self, text, name="t.log", *options):
        trace = self.write(name + ".txt", text)
        status, out, err = run("import", trace, self.path(name), "--force", *options)
        self.assertEqual(status, 0, err)
        return self.path(name), out

    def export(self, log, *options):
        status, out, err = run("export", log, *options)
        self.assertEqual(status, 0, err)
        return out

    def test_fd_frames_and_length_codes_in_every_view(self):
        log, _ = self.import_text(FD_TRACE)
        self.assertEqual(self.export(log), FD_TRACE.decode())
        status, out, err = run("dump", log)
        self.assertEqual(status, 0, err)
        lines = out.splitlines()
        self.assertIn("type 100  size    112", lines[0])
        self.assertIn("ch 1  id 123  len 12  fd brs  11 22 33 44 55 66 77 88 99 AA BB CC", lines[0])
        self.assertIn("ch 2  id 18DAF110x  len 0  fd brs", lines[1])
        self.assertIn("type   1  size     48", lines[2])
        self.assertIn("id 7DF  len 8 (code 12)  11 22", lines[2])
        self.assertIn("id 000007DFx  len 1  fd brs esi  00", lines[3])

        records = [json.loads(line) for line in run("dump", "--json", log)[1].splitlines()]
        self.assertEqual([(r["type"], r["fd"], r["brs"], r["esi"], r["length"], r.get("lengthCode")) for r in records],
                         [(100, True, True, False, 12, None), (100, True, True, False, 0, None),
                          (1, False, False, False, 8, 12), (100, True, True, True, 1, None),
                          (1, False, False, False, 8, 15), (1, False, False, False, 1, None)])
        self.assertEqual(records[0]["data"], "112233445566778899AABBCC")
        self.assertTrue(records[4]["remote"])
        csv = run("dump", "--csv", log)[1].splitlines()
        self.assertEqual(csv[1].split(",")[7:], ["1", "123", "fd;brs", "12", "112233445566778899AABBCC"])

        info = json.loads(run("info", "--ids", "--json", log)[1])["files"][0]["ids"]
        self.assertEqual((info["frames"], info["fdFrames"]), (6, 3))
        rows = {(r["channel"], r["id"], r["extended"]): (r["frames"], r["fdFrames"], r["lengths"])
                for r in info["rows"]}
        self.assertEqual(rows, {(1, 0x123, False): (2, 1, [8, 12]), (2, 0x18DAF110, True): (1, 1, [0]),
                                (1, 0x7DF, False): (1, 0, [8]), (1, 0x7DF, True): (1, 1, [1]),
                                (2, 0x7DF, False): (1, 0, [1])})
        self.assertIn("6 frames (3 of them CAN FD)", run("info", "--ids", log)[1])

        # The selections take both kinds alike; eight digits are a 29-bit
        # identifier even below 800.
        cases = [
            (["--id", "7DF"], ["7DF#1122334455667788_C", "7DF#02"]),
            (["--id", "000007DF"], ["000007DF##300"]),
            (["--id", "7DF", "--channel", "2"], ["7DF#02"]),
            (["--id", "18DAF100:1FFFFF00"], ["18DAF110##5"]),
            (["--type", "100"], ["123##1112233445566778899AABBCC", "18DAF110##5", "000007DF##300"]),
            (["--from", "0.0001", "--to", "0.0004"], ["18DAF110##5", "7DF#1122334455667788_C", "000007DF##300"]),
        ]
        for options, frames in cases:
            with self.subTest(options):
                self.assertEqual([l.split(" ")[2] for l in self.export(log, *options).splitlines()], frames)
                status, _, err = run("cut", log, self.path("cut.log"), "--force", *options)
                self.assertEqual(status, 0, err)
                self.assertEqual([l.split(" ")[2] for l in self.export(self.path("cut.log")).splitlines()], frames)

        # Merged with a classic file, both kinds keep their fields.
        classic, _ = self.import_text(b"(1700000000.000250) vcan9 321#AA\n", "classic.log")
        status, _, err = run("merge", log, classic, self.path("m.log"), "--force")
        self.assertEqual(status, 0, err)
        merged = self.export(self.path("m.log")).splitlines()
        self.assertEqual(merged[2], "(1700000000.000250) vcan9 321#AA")
        self.assertEqual(sorted(merged), sorted(FD_TRACE.decode().splitlines() + [merged[2]]))
        self.assertEqual(run("verify", self.path("m.log"))[0], 0)

    def test_verify_holds_fd_frames_to_their_fields(self):
        """A level 0 file keeps its objects' bytes as they are: each field
        of an FD frame set to what its convention forbids is found."""
        log, _ = self.import_text(b"(1700000000.000100) can0 123##1112233445566778899AABBCC\n", "fd.log",
                                  "--level", "0")
        self.assertEqual(run("verify", log)[0], 0)
        data = self.read("fd.log")
        frame = data.index(b"LOBJ\x20\x00\x01\x00\x70\x00\x00\x00\x64\x00\x00\x00")
        cases = [
            (35, 9, "length 9 is no FD length"),
            (35, 65, "length 65 is no FD length"),
            (34, 2, "flags 0x2 beyond the direction bit"),
            (40, 8, "FD flags 0x9 beyond 0x7"),
            (41, 1, "reserved bytes are not 0"),
            (48 + 12, 1, "data bytes behind its length 12 are not 0"),
            (32, 0, "channel 0"),
            (39, 0x40, "has bits beyond its 11"),
        ]
        for offset, value, message in cases:
            with self.subTest(message):
                damaged = bytearray(data)
                damaged[frame + offset] = value if offset != 40 else damaged[frame + offset] | value
                if offset == 32:
                    damaged[frame + 33] = 0
                status, out, _ = run("verify", self.write("bad.log", bytes(damaged)))
                self.assertEqual(status, 1, out)
                self.assertIn(message, out)

    def test_trace_forms_people_have(self):
        frame = b"(1700000000.000100) can0 123#11\n"
        later = b"(1700000000.000300) can0 124#22\n"
        cases = [
            # (trace, status, what stdout or stderr says, frames)
            (b"# candump -l can0\n\n" + frame + b"  \t\n#\n" + later, 0,
             "2 comment lines and 2 blank lines passed over", 2),
            (b"\r\n" + frame, 0, "; 1 blank line passed over", 1),
            (frame + b"#\n", 0, "; 1 comment line passed over", 1),
            (b"\xef\xbb\xbf" + frame, 2, "t.txt:1: the line starts with a UTF-8 byte order mark (EF BB BF)", 0),
            (frame + b"(1700000000.00030) can0 124#22\n", 2,
             "t.txt:2: the time's fraction has 5 digits (1700000000.00030), candump writes 6", 0),
            (frame + b"(1700000000.0003000) can0 124#22\n", 2, "t.txt:2: the time's fraction has 7 digits", 0),
            (frame + b"(1700000000) can0 124#22\n", 2, "t.txt:2: the time (1700000000) has no fraction", 0),
            (frame + later + b"(1700000000.000200) can0 125#33\n", 0,
             "1 frame out of time order (the first on line 3): --from and --to read the whole file", 3),
            (b"(0000000001.000000) can0 123#11\n(20000000000.000000) can0 124#22\n", 2,
             "t.txt:2: the time lies more than 584 years after the first frame's", 0),
            (b"(0000000001.000000) can0 123#11\n(18446744074.709551) can0 124#22\n", 0, "2 frames", 2),
            (b"# nothing but a comment\n\n", 2, "holds no CAN frames", 0),
        ]
        for trace, status, says, frames in cases:
            with self.subTest(says):
                if os.path.exists(self.path("t.log")):
                    os.remove(self.path("t.log"))
                self.write("t.txt", trace)
                got, out, err = run("import", self.path("t.txt"), self.path("t.log"), "--force")
                self.assertEqual(got, status, err)
                self.assertIn(says, out if status == 0 else err)
                if status == 0:
                    self.assertEqual(len(self.export(self.path("t.log")).splitlines()), frames)
                else:
                    self.assertFalse(os.path.exists(self.path("t.log")))
                    os.remove(self.path("t.txt"))
                    self.assertFalse(os.listdir(self.dir))

    def test_windows_on_frames_out_of_time_order(self):
        # Times 0.0, 0.3, 0.1, 0.5, 0.2, 0.4 s after the first frame.
        order = [0, 3, 1, 5, 2, 4]
        lines = ["(1700000000.%06d) can0 1%02d#%02X\n" % (t * 100000, i, t) for i, t in enumerate(order)]
        log, out = self.import_text("".join(lines).encode())
        self.assertIn("3 frames out of time order (the first on line 3)", out)
        for begin, end in ((0.1, 0.4), (0.25, 9), (0, 0.2)):
            with self.subTest((begin, end)):
                expected = window(lines, 1700000000000000, begin, end)
                self.assertEqual(self.export(log, "--from", begin, "--to", end), "".join(expected))
                status, out, err = run("dump", log, "--from", begin, "--to", end)
                self.assertEqual((status, len(out.splitlines())), (0, len(expected)), err)

        # A file that does not say so (its attribute renamed in place, at
        # level 0) is refused rather than cut short.
        log, _ = self.import_text("".join(lines).encode(), "plain.log", "--level", "0")
        data = self.read("plain.log")
        name = "frames.outOfTimeOrder".encode("utf-16-le")
        at = data.find(name) if name in data else data.index(b"frames.outOfTimeOrder")
        renamed = data[:at] + b"g" + data[at + 1:]
        self.write("plain.log", renamed)
        status, out, err = run("export", self.path("plain.log"), "--to", "0.45")
        self.assertEqual(status, 2, err)
        self.assertIn("is not stored in time order", err)
        self.assertIn("--from and --to cannot select by time", err)
        self.assertEqual(len(self.export(self.path("plain.log")).splitlines()), 6)  # without a window: all

    @needs_traffic
    def test_mixed_trace_from_the_recorded_ones(self):
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "traces", "mixed_trace.py")
        trace = self.path("mixed.txt")
        subprocess.run([sys.executable, script, cli_test.TRAFFIC, trace], check=True)
        with open(trace) as f:
            text = f.read()
        frames = mixed_trace.parse(text.splitlines())
        self.assertGreater(sum(f["fd"] for f in frames), 25000)
        status, out, err = run("import", trace, self.path("mixed.log"))
        self.assertEqual(status, 0, err)
        log = self.path("mixed.log")
        status, _, err = run("export", log, self.path("back.txt"))
        self.assertEqual(status, 0, err)
        self.assertEqual(self.read("back.txt"), text.encode())
        self.assertEqual(run("verify", log)[0], 0)

        channels = {}
        expected = {}
        for f in frames:
            channel = channels.setdefault(f["device"], len(channels) + 1)
            row = expected.setdefault((channel, f["id"], f["extended"]), [0, 0, set()])
            row[0] += 1
            row[1] += f["fd"]
            row[2].add(len(f["data"]))
        info = json.loads(run("info", "--ids", "--json", log)[1])["files"][0]["ids"]
        got = {(r["channel"], r["id"], r["extended"]): [r["frames"], r["fdFrames"], set(r["lengths"])]
               for r in info["rows"]}
        self.assertEqual(got, expected)
        self.assertEqual((info["frames"], info["fdFrames"]), (len(frames), sum(f["fd"] for f in frames)))


def main():
    if len(sys.argv) not in (2, 4):
        print(__doc__, file=sys.stderr)
        return 2
    cli_test.TOOL = os.path.abspath(sys.argv[1])
    if len(sys.argv) == 4:
        cli_test.PREFIX = ["bash", sys.argv[2], "--prefix", sys.argv[3]]
    suite = unittest.defaultTestLoader.loadTestsFromModule(sys.modules[__name__])
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
