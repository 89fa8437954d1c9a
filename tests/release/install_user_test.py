#!/usr/bin/env python3
"""The per-user install script with home folders whose paths carry the
characters a desktop entry must quote or escape: the entry it writes passes
desktop-file-validate, and its Exec line, read back the way a launcher reads
it, names the installed executable exactly."""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

ARGS = None
IDENTIFIER = "com.plyxapp.desktop"


def unescape_string(value):
    """A desktop entry value's own escapes (\\s \\n \\t \\r \\\\)."""
    out, i = [], 0
    while i < len(value):
        if value[i] == "\\" and i + 1 < len(value):
            out.append({"s": " ", "n": "\n", "t": "\t", "r": "\r", "\\": "\\"}.get(value[i + 1], "\\" + value[i + 1]))
            i += 2
        else:
            out.append(value[i])
            i += 1
    return "".join(out)


def exec_arguments(value):
    """Splits an Exec value into its arguments as the Desktop Entry Specification says."""
    text, args, current, quoted, i = unescape_string(value), [], None, False, 0
    while i < len(text):
        c = text[i]
        if quoted:
            if c == "\\" and i + 1 < len(text) and text[i + 1] in '"`$\\':
                current += text[i + 1]
                i += 1
            elif c == '"':
                quoted = False
            elif c in '"`$\\':
                raise ValueError("unescaped %r inside quotes" % c)
            else:
                current += c
        elif c == " ":
            if current is not None:
                args.append(current)
            current = None
        elif c == '"':
            quoted, current = True, current or ""
        elif c in "\t\n'\\><~|&;$*?#()`":
            raise ValueError("reserved %r outside quotes" % c)
        else:
            current = (current or "") + c
        i += 1
    if quoted:
        raise ValueError("unterminated quote")
    if current is not None:
        args.append(current)
    # Field codes: %% is a literal %, any other % code is not ours.
    result = []
    for arg in args:
        if "%" in arg.replace("%%", ""):
            raise ValueError("stray field code in %r" % arg)
        result.append(arg.replace("%%", "%"))
    return result


class InstallUserScript(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="plyx-install-user-")
        self.addCleanup(shutil.rmtree, self.scratch, True)
        # A bundle as the release tool lays it out, from the packaging files.
        linux = os.path.join(ARGS.source, "packaging/linux")
        self.bundle = os.path.join(self.scratch, "unpacked", "Plyx")
        for sub in ("share/applications", "share/metainfo", "share/icons/hicolor/16x16/apps"):
            os.makedirs(os.path.join(self.bundle, sub))
        shutil.copy(os.path.join(linux, IDENTIFIER + ".desktop"), os.path.join(self.bundle, "share/applications"))
        shutil.copy(os.path.join(linux, IDENTIFIER + ".metainfo.xml.in"),
                    os.path.join(self.bundle, "share/metainfo", IDENTIFIER + ".metainfo.xml"))
        shutil.copy(os.path.join(linux, "icons/16.png"),
                    os.path.join(self.bundle, "share/icons/hicolor/16x16/apps", IDENTIFIER + ".png"))
        shutil.copy(os.path.join(linux, "install-user.sh"), self.bundle)
        with open(os.path.join(self.bundle, "plyx-bundle.json"), "w") as marker:
            marker.write('{"identifier": "%s", "executable": "plyx-desktop", "version": "1.2.3"}\n' % IDENTIFIER)
        executable = os.path.join(self.bundle, "plyx-desktop")
        with open(executable, "w") as script:
            script.write("#!/bin/sh\nexit 0\n")
        os.chmod(executable, 0o755)

    def install(self, home):
        os.makedirs(home)
        env = {"HOME": home, "PATH": "/usr/bin:/bin"}
        return subprocess.run([os.path.join(self.bundle, "install-user.sh")], env=env, capture_output=True, text=True)

    def test_homes_with_reserved_characters(self):
        names = ["plain", "with space", "a&b", "100%", "say \"hi\"", "it's", "back\\slash", "$HOME", "tick`s",
                 "semi;colon", "hash#(paren)", "tab\tbed", "new\nline", "ünïcode ö", "%f %u", "~tilde*glob?"]
        for name in names:
            with self.subTest(home=name):
                home = os.path.join(self.scratch, "homes", name)
                installed = self.install(home)
                self.assertEqual(installed.returncode, 0, installed.stderr)
                entry = os.path.join(home, ".local/share/applications", IDENTIFIER + ".desktop")
                checked = subprocess.run(["desktop-file-validate", entry], capture_output=True, text=True)
                self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
                self.assertEqual(checked.stdout, "")
                with open(entry, encoding="utf-8") as f:
                    lines = f.read().splitlines()
                execs = [line[len("Exec="):] for line in lines if line.startswith("Exec=")]
                self.assertEqual(len(execs), 1, lines)
                target = os.path.join(home, ".local/opt/Plyx/plyx-desktop")
                self.assertEqual(exec_arguments(execs[0]), [target])
                # The other keys are the packaged entry's, untouched.
                with open(os.path.join(self.bundle, "share/applications", IDENTIFIER + ".desktop")) as f:
                    packaged = f.read().splitlines()
                self.assertEqual([l for l in lines if not l.startswith("Exec=")],
                                 [l for l in packaged if not l.startswith("Exec=")])
                self.assertTrue(os.access(target, os.X_OK))

    def test_a_home_with_another_control_character_is_refused_before_anything_is_installed(self):
        home = os.path.join(self.scratch, "homes", "bell\x07")
        installed = self.install(home)
        self.assertNotEqual(installed.returncode, 0)
        self.assertIn("control character", installed.stderr)
        self.assertEqual(os.listdir(home), [])


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest)


if __name__ == "__main__":
    main()
