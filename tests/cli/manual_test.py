#!/usr/bin/env python3
"""The manual page of the tool says what the tool does: it renders with man,
names every command and every option that the tool's --help lists (and none
that it does not), and `orvek --version` gives the version and the DEFLATE
backend.

    manual_test.py TOOL PAGE VERSION BACKEND

PAGE is the page as the build made it (the version filled in), BACKEND the
DEFLATE backend the library was built with (libdeflate or zlib).
"""
import os
import re
import shutil
import subprocess
import sys
import unittest

TOOL = PAGE = VERSION = BACKEND = None


def tool(*args):
    result = subprocess.run([TOOL, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    return result.returncode, result.stdout.decode(), result.stderr.decode()


def help_sections(text):
    """The indented lines of each section ("Options:", "Subcommands:") of a --help text."""
    sections, current = {}, None
    for line in text.splitlines():
        if re.match(r"^\S.*:$", line):
            current = sections.setdefault(line[:-1], [])
        elif current is not None and line.startswith("  "):
            current.append(line)
    return sections


def help_options(text):
    """Every option name of a --help text: -s, --from and --start of "-s,--from,--start FLOAT"."""
    names = set()
    for line in help_sections(text).get("Options", []):
        if re.match(r"^  -", line):
            names.update(name for name in line.split()[0].split(",") if name.startswith("-"))
    return names


def help_commands(text):
    return {line.split()[0] for line in help_sections(text).get("Subcommands", []) if re.match(r"^  \S", line)}


def page_sections(source):
    """The option names of the page, per command ("" for the tool's own
    options): the item lines (those after .TP) of the OPTIONS section and of
    each "orvek COMMAND" subsection of COMMANDS."""
    sections, current, item_next = {}, None, False
    for line in source.splitlines():
        heading = re.match(r'^\.S([HS]) "?([^"]*)"?$', line)
        if heading:
            kind, title = heading.groups()
            command = re.match(r"^orvek (\S+)", title) if kind == "S" else None
            current = sections.setdefault("", set()) if kind == "H" and title == "OPTIONS" else \
                sections.setdefault(command.group(1), set()) if command else None
            item_next = False
        elif line == ".TP":
            item_next = True
        elif item_next:
            item_next = False
            if current is not None:
                plain = re.sub(r"\\f[BIRP]", "", line).replace("\\-", "-")
                current.update(re.findall(r"(?:^|[\s,])(--?[A-Za-z0-9][\w-]*)", plain))
    return sections


class Manual(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(PAGE, encoding="utf-8") as page:
            cls.source = page.read()
        cls.page = page_sections(cls.source)
        status, cls.top_help, _ = tool("--help")
        assert status == 0

    def test_version_names_the_release_and_the_backend(self):
        status, out, err = tool("--version")
        self.assertEqual(status, 0, err)
        lines = out.splitlines()
        self.assertEqual(lines[0], f"orvek {VERSION}")
        self.assertRegex(lines[1], rf"^DEFLATE backend: {BACKEND} \(version \d+\.\d+[.\d]*\)$")
        self.assertIn(f'"orvek {VERSION}"', self.source.splitlines()[2], "the page's title line names the version")

    def test_page_renders(self):
        if not shutil.which("man") or not shutil.which("groff"):
            self.skipTest("man or groff not installed")
        checked = subprocess.run(["groff", "-man", "-Tutf8", "-ww", "-z", PAGE], stderr=subprocess.PIPE, timeout=60)
        self.assertEqual(checked.stderr.decode(), "", "groff warns about the page")
        shown = subprocess.run(["man", "-l", "-P", "cat", PAGE], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               env={**os.environ, "MANWIDTH": "80", "LC_ALL": "C.UTF-8"}, timeout=60)
        self.assertEqual(shown.returncode, 0, shown.stderr.decode())
        text = shown.stdout.decode()
        for heading in ["NAME", "SYNOPSIS", "COMMANDS", "EXIT STATUS", "EXAMPLES"]:
            self.assertRegex(text, rf"(?m)^{heading}$")

    def test_page_lists_every_command_and_option_of_the_help(self):
        commands = help_commands(self.top_help)
        self.assertTrue(commands, "orvek --help lists no commands")
        gaps = []
        for command in sorted(commands - self.page.keys()):
            gaps.append(f"docs/orvek.1.in has no section for the command `orvek {command}`")
        for command in sorted(self.page.keys() - commands - {""}):
            gaps.append(f"docs/orvek.1.in describes `orvek {command}`, which orvek --help does not list")
        help_flags = {"-h", "--help"} & self.page.get("", set())
        for command in sorted(commands & self.page.keys()) + [""]:
            status, text, err = tool(*([command] if command else []), "--help")
            self.assertEqual(status, 0, err)
            # The page gives -h and --help once, among the tool's own options, for every command.
            shown, written = help_options(text), self.page.get(command, set()) | (help_flags if command else set())
            name = f"orvek {command}".strip()
            gaps += [f"docs/orvek.1.in lacks the option {option} of `{name}` (in its --help)"
                     for option in sorted(shown - written)]
            gaps += [f"docs/orvek.1.in lists the option {option} for `{name}`, which its --help does not"
                     for option in sorted(written - shown)]
        self.assertEqual(gaps, [], "\n" + "\n".join(gaps))

    def test_every_command_has_an_example(self):
        for command in sorted(help_commands(self.top_help) & self.page.keys()):
            text = "".join(re.findall(rf'(?ms)^\.SS "orvek {command} .*?(?=^\.S[SH] )', self.source))
            self.assertRegex(text, rf"(?m)^\.EX\norvek {command} ", f"docs/orvek.1.in shows no example of orvek {command}")


if __name__ == "__main__":
    TOOL, PAGE, VERSION, BACKEND = sys.argv[1:5]
    unittest.main(argv=sys.argv[:1], verbosity=2)
