#!/usr/bin/env python3
"""orvek.dll and orvek.exe carry the Windows version resource that Explorer
and installers read: the file and product version of the project, in the
fixed part and as text, the product name and a description.

    version_resource_test.py VERSION FILE...
"""
import struct
import sys
import unittest

VERSION = None
FILES = []
FIXED_SIGNATURE = 0xFEEF04BD


def align(offset):
    return (offset + 3) & ~3


def parse_block(data, at):
    """One node of the version tree: (key, value bytes, value length, children, end)."""
    length, value_length, kind = struct.unpack_from("<HHH", data, at)
    end = at + length
    key_end = data.index(b"\0\0", at + 6)
    while (key_end - (at + 6)) % 2:  # a UTF-16 terminator starts on a whole unit
        key_end = data.index(b"\0\0", key_end + 1)
    key = data[at + 6:key_end].decode("utf-16-le")
    value_at = align(key_end + 2)
    value_bytes = value_length * 2 if kind == 1 else value_length  # text counts units
    value = data[value_at:value_at + value_bytes]
    children, child = [], align(value_at + value_bytes)
    while child + 6 <= end:
        node = parse_block(data, child)
        children.append(node)
        child = align(node[4])
    return key, value, value_length, children, end


def version_resource(path):
    """The fixed file info and the strings of the file's VS_VERSION_INFO."""
    with open(path, "rb") as file:
        data = file.read()
    key = "VS_VERSION_INFO".encode("utf-16-le")
    at = data.find(key)
    if at < 6:
        return None
    _, fixed, _, children, _ = parse_block(data, at - 6)
    strings = {}
    for child in children:
        if child[0] == "StringFileInfo":
            for table in child[3]:
                for key_name, value, _, _, _ in table[3]:
                    strings[key_name] = value.decode("utf-16-le").rstrip("\0")
    return struct.unpack_from("<13I", fixed), strings


class VersionResource(unittest.TestCase):
    def test_files_carry_the_project_version(self):
        parts = [int(part) for part in VERSION.split(".")]
        packed = ((parts[0] << 16) | parts[1], parts[2] << 16)
        for path in FILES:
            with self.subTest(file=path):
                found = version_resource(path)
                self.assertIsNotNone(found, "no version resource")
                fixed, strings = found
                self.assertEqual(fixed[0], FIXED_SIGNATURE)
                self.assertEqual(fixed[2:4], packed, "file version")
                self.assertEqual(fixed[4:6], packed, "product version")
                self.assertEqual(strings.get("FileVersion"), VERSION)
                self.assertEqual(strings.get("ProductVersion"), VERSION)
                self.assertEqual(strings.get("ProductName"), "orvek")
                self.assertTrue(strings.get("FileDescription"), "a description")
                name = path.replace("\\", "/").rsplit("/", 1)[-1]
                self.assertEqual(strings.get("OriginalFilename"), name)


if __name__ == "__main__":
    VERSION, FILES = sys.argv[1], sys.argv[2:]
    unittest.main(argv=sys.argv[:1], verbosity=2)
