#!/usr/bin/env python3
"""Makes one mixed candump trace out of the recorded ones: classic and CAN FD
frames, three interfaces, 11- and 29-bit identifiers, classic length codes
above 8 and direction marks, in time order. Its parse() reads such a trace
on its own terms, so that tests compare the tool and the Python package with
a reading of the text that shares no code with them.

    mixed_trace.py TRAFFIC_FOLDER OUTPUT [FRAMES_PER_TRACE]
"""
import os
import re
import sys

# Each recorded trace on an interface of its own, moved in time so that the
# three overlap, and changed in its own way.
SOURCES = (("sedan-a.log", "can0", 0), ("suv-b.log", "can1", 137), ("coupe-c.log", "vcan2", 291))
FD_LENGTHS = (0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 20, 24, 32, 48, 64)
LINE = re.compile(r"^\((\d+)\.(\d{6})\) (\S+) ([0-9A-F]{3}|[0-9A-F]{8})(##([0-7])|#)([0-9A-F]*)(_([9A-F]))?( [TR])?$")


def read_source(path, limit):
    frames = []
    with open(path) as f:
        for text in f:
            m = LINE.match(text.rstrip("\n"))
            if m is None:
                raise ValueError("%s: not a classic frame: %r" % (path, text))
            frames.append((int(m.group(1)) * 1000000 + int(m.group(2)), m.group(4), bytes.fromhex(m.group(7))))
            if limit and len(frames) == limit:
                break
    return frames


def changed(source, i, ident, data):
    """The frame text behind the time and interface for frame i of a source."""
    if source == 1 and i % 3 == 0:  # FD frames of every length and flags digit
        length = FD_LENGTHS[(i // 3) % len(FD_LENGTHS)]
        body = bytes(data[k % len(data)] ^ k if data else k for k in range(length))
        return "%s##%d%s" % (ident, (i // 3) % 8, body.hex().upper())
    if source == 2:  # 29-bit identifiers, some with a length code
        ident = "%08X" % (0x18DA0000 | int(ident, 16))
        if len(data) == 8 and i % 11 == 0:
            return "%s#%s_%X" % (ident, data.hex().upper(), 9 + i % 7)
    if source == 0 and i % 17 == 0:  # FD frames among classic ones on the same bus
        return "%s##1%s" % (ident, (data * 2).hex().upper()) if len(data) in (6, 8) else "%s##0" % ident
    return "%s#%s" % (ident, data.hex().upper())


def make(folder, limit=0):
    """The lines of the mixed trace, without line ends."""
    frames = []
    for k, (name, device, offset) in enumerate(SOURCES):
        source = read_source(os.path.join(folder, name), limit)
        start = source[0][0]
        for i, (micros, ident, data) in enumerate(source):
            mark = " T" if i % 5 == 0 else " R"
            frames.append((micros - start + offset, k, i, "%s %s%s" % (device, changed(k, i, ident, data), mark)))
    frames.sort()
    base = 1700000000000000
    return ["(%010d.%06d) %s" % ((base + t) // 1000000, (base + t) % 1000000, rest) for t, _, _, rest in frames]


def parse(lines):
    """Each line as a dict: micros, device, id, extended, fd, brs, esi, flags
    digit, length, length code, data, tx."""
    out = []
    for text in lines:
        m = LINE.match(text)
        if m is None:
            raise ValueError("not a frame: %r" % text)
        digit = int(m.group(6)) if m.group(6) else 0
        out.append({
            "micros": int(m.group(1)) * 1000000 + int(m.group(2)), "device": m.group(3),
            "id": int(m.group(4), 16), "extended": len(m.group(4)) == 8, "fd": m.group(6) is not None,
            "brs": bool(digit & 1), "esi": bool(digit & 2), "digit": digit, "data": bytes.fromhex(m.group(7)),
            "code": int(m.group(9), 16) if m.group(9) else None, "tx": m.group(10) == " T"})
    return out


def main():
    lines = make(sys.argv[1], int(sys.argv[3]) if len(sys.argv) > 3 else 0)
    with open(sys.argv[2], "w") as f:
        f.write("".join(line + "\n" for line in lines))


if __name__ == "__main__":
    main()
