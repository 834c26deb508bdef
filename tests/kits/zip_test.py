#!/usr/bin/env python3
"""The Windows zips hold what a Visual C++ or mingw host of their width
needs: the DLL and the tool built for that width, orvek.lib in the Microsoft
format for that machine, liborvek.dll.a, every public header as in the tree,
the CMake package and pkg-config file, and README, LICENSE and THIRD-PARTY.

    zip_test.py KITS-DIR SOURCE-DIR VERSION
"""
import io
import os
import struct
import sys
import unittest
import zipfile

KITS = SOURCE = VERSION = None

# width: (binaries folder, libraries folder, PE machine)
WIDTHS = {"win32": ("bin", "lib", 0x14C), "win64": ("bin64", "lib64", 0x8664)}
NOTICES = ["README.md", "LICENSE", "THIRD-PARTY"]


def pe_machine(data):
    """The machine field of a PE image."""
    at = struct.unpack_from("<I", data, 0x3C)[0]
    assert data[at:at + 4] == b"PE\0\0", "not a PE image"
    return struct.unpack_from("<H", data, at + 4)[0]


def import_members(data):
    """The machines of the short import objects of an archive (the
    Microsoft import library format), and how many of them there are."""
    assert data[:8] == b"!<arch>\n", "not an archive"
    machines, at = [], 8
    while at + 60 <= len(data):
        size = int(data[at + 48:at + 58].decode().strip())
        member = data[at + 60:at + 60 + size]
        sig1, sig2, _, machine = struct.unpack_from("<HHHH", member, 0) if len(member) >= 8 else (1, 0, 0, 0)
        if sig1 == 0 and sig2 == 0xFFFF:
            machines.append(machine)
        at += 60 + size + size % 2
    return machines


class WindowsZips(unittest.TestCase):
    def test_each_width_holds_a_complete_kit(self):
        headers = sorted(os.path.relpath(os.path.join(folder, name), os.path.join(SOURCE, "include"))
                         for folder, _, names in os.walk(os.path.join(SOURCE, "include")) for name in names
                         if name.endswith(".h"))
        with open(os.path.join(SOURCE, "src", "api", "orvek.def"), encoding="utf-8") as listing:
            exports = [line.strip() for line in listing if line.strip().startswith("KT")]
        for width, (bindir, libdir, machine) in WIDTHS.items():
            with self.subTest(width=width):
                path = os.path.join(KITS, f"orvek-{VERSION}-{width}.zip")
                self.assertTrue(os.path.isfile(path), f"no {path}")
                top = f"orvek-{VERSION}-{width}/"
                with zipfile.ZipFile(path) as kit:
                    names = set(kit.namelist())
                    wanted = [f"{bindir}/orvek.dll", f"{bindir}/orvek.exe", f"{libdir}/orvek.lib",
                              f"{libdir}/liborvek.dll.a", f"{libdir}/cmake/orvek/orvekConfig.cmake",
                              f"{libdir}/pkgconfig/orvek.pc"] + NOTICES + \
                             [f"include/{header}" for header in headers]
                    missing = [name for name in wanted if top + name not in names]
                    self.assertEqual(missing, [], f"{path} lacks these")
                    for program in ("orvek.dll", "orvek.exe"):
                        self.assertEqual(pe_machine(kit.read(f"{top}{bindir}/{program}")), machine, program)
                    machines = import_members(kit.read(f"{top}{libdir}/orvek.lib"))
                    self.assertEqual(len(machines), len(exports), "one import object per export in orvek.lib")
                    self.assertEqual(set(machines), {machine}, "orvek.lib is for the kit's machine")
                    for header in headers:
                        with open(os.path.join(SOURCE, "include", header), "rb") as original:
                            self.assertEqual(kit.read(f"{top}include/{header}"), original.read(), header)


if __name__ == "__main__":
    KITS, SOURCE, VERSION = sys.argv[1:4]
    unittest.main(argv=sys.argv[:1], verbosity=2)
