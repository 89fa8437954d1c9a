#!/usr/bin/env python3
"""plyx-release end to end, with real parts: the minisign tool signs and
verifies against it, dpkg installs its .deb into a private root, lintian
checks it, and the desktop-file and AppStream validators read its desktop files.

One release is made once (setUpClass) the way the README tells a maker to,
from a shell built to trust the release key of these tests: bundle --deb,
sign, manifest; the cases then check it and break it."""

import argparse
import base64
import gzip
import hashlib
import json
import os
import pty
import re
import select
import shutil
import stat
import subprocess
import sys
import tarfile
import tempfile
import unittest

ARGS = None
PASSWORD = "correct horse battery staple"
IDENTIFIER = "com.plyxapp.desktop"
BASE_URL = "https://releases.example.test/desktop/"
NOTES = "The first release.\n\n- Windows remember their place & size.\n- Updates <verified> before they install."
PLACEHOLDER_KEY_ID = "1B1A6E83D8E20951"


def run(argv, password=None, stdin=None, cwd=None, extra_env=None):
    env = {k: v for k, v in os.environ.items() if k != "PLYX_RELEASE_PASSWORD"}
    if password is not None:
        env["PLYX_RELEASE_PASSWORD"] = password
    env.update(extra_env or {})
    # A session of its own: no controlling terminal, so nothing can prompt on one.
    return subprocess.run(argv, capture_output=True, text=True, env=env, input=stdin, cwd=cwd,
                          stdin=None if stdin is not None else subprocess.DEVNULL, start_new_session=True)


def tool(*args, **kw):
    return run([ARGS.tool, *args], **kw)


def b64(path):
    with open(path, "rb") as f:
        return base64.b64encode(f.read()).decode()


def read(path, mode="r"):
    with open(path, mode) as f:
        return f.read()


def key_id(pub):
    """The key id a minisign public-key file names, in the form the build facts and the release tool
    write it: all 16 hex digits. minisign's own comment drops the leading zeros (one key in 16 has one)."""
    return "%016X" % int(read(pub).splitlines()[0].rsplit(" ", 1)[1], 16)


RELEASE_BUILD_ONLY = "only release builds are stripped and hardened (scripts/test.sh builds Release)"


class ReleaseTool(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="plyx-release-test-")
        cls.keys = os.path.join(cls.work, "keys")
        os.makedirs(cls.keys)
        cls.pub = os.path.join(cls.keys, "release.pub")
        cls.sec = os.path.join(cls.keys, "release.key")
        made = tool("keygen", "-p", cls.pub, "-s", cls.sec, password=PASSWORD)
        assert made.returncode == 0, made.stderr
        cls.keygen_output = made.stdout
        # The key the release's shell trusts (made by minisign at configure time, no password).
        cls.rel_pub = os.path.join(ARGS.keys, "release.pub")
        cls.rel_sec = os.path.join(ARGS.keys, "release.key")
        cls.dist = os.path.join(cls.work, "dist")
        bundled = tool("bundle", "--executable", ARGS.shell, "--out", cls.dist, "--deb", "--date", "2026-12-01",
                       "--notes", NOTES, "--install-helper=" + ARGS.helper)
        assert bundled.returncode == 0, bundled.stderr
        cls.version = json.loads(read(os.path.join(cls.dist, "Plyx", "plyx-bundle.json")))["version"]
        cls.archive = os.path.join(cls.dist, "plyx-desktop_%s_linux-x86_64.tar.gz" % cls.version)
        cls.deb = os.path.join(cls.dist, "plyx-desktop_%s_amd64.deb" % cls.version)
        signed = tool("sign", "-s", cls.rel_sec, cls.archive, cls.deb)
        assert signed.returncode == 0, signed.stderr
        listed = tool("manifest", "--dir", cls.dist, "--base-url", BASE_URL, "--version", cls.version,
                      "--notes", "First release.", "--pub-date", "2026-12-01T10:00:00Z",
                      "--package", "app=" + os.path.basename(cls.archive), "--package", "deb=" + os.path.basename(cls.deb))
        assert listed.returncode == 0, listed.stderr

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def scratch(self, name):
        path = os.path.join(self.work, name)
        shutil.rmtree(path, ignore_errors=True)
        os.makedirs(path)
        return path

    def copy_release(self, name):
        """A copy of the release folder (packages, signatures, manifest) to change."""
        folder = os.path.join(self.work, name)
        shutil.rmtree(folder, ignore_errors=True)
        shutil.copytree(self.dist, folder, ignore=shutil.ignore_patterns("Plyx"))
        return folder

    # ------------------------------------------------------------ keys

    def test_keygen_writes_minisign_key_files(self):
        lines = read(self.pub).splitlines()
        self.assertEqual(len(lines), 2)
        self.assertRegex(lines[0], r"^untrusted comment: minisign public key [0-9A-F]{16}$")
        self.assertEqual(len(base64.b64decode(lines[1])), 42)
        self.assertTrue(base64.b64decode(lines[1]).startswith(b"Ed"))
        # What the build takes: base64 of the whole public-key file.
        self.assertIn("PLYX_UPDATE_PUBKEY=%s\n" % b64(self.pub), self.keygen_output)
        self.assertEqual(stat.S_IMODE(os.stat(self.sec).st_mode), 0o600)
        secret_line = read(self.sec).splitlines()[1]
        self.assertNotIn(secret_line, self.keygen_output)
        rows = [("encrypted", self.sec, b"Sc")]
        plain_pub, plain_sec = os.path.join(self.work, "plain.pub"), os.path.join(self.work, "plain.key")
        made = tool("keygen", "-W", "-p", plain_pub, "-s", plain_sec)
        self.assertEqual(made.returncode, 0, made.stderr)
        rows.append(("no password", plain_sec, b"\0\0"))
        for name, path, kdf in rows:
            with self.subTest(name):
                blob = base64.b64decode(read(path).splitlines()[1])
                self.assertEqual(len(blob), 158)
                self.assertEqual(blob[:6], b"Ed" + kdf + b"B2")
        again = tool("keygen", "-W", "-p", plain_pub, "-s", plain_sec)
        self.assertEqual(again.returncode, 1)
        self.assertIn("already exists", again.stderr)

    def test_configure_checks_the_settings(self):
        good = {"PLYX_APP_URL": "https://app.example.com/", "PLYX_UPDATE_ENDPOINT": "https://r.example.com/desktop/latest.json",
                "PLYX_VERSION": "0.2.0", "PLYX_UPDATE_PUBKEY": b64(self.pub)}
        placeholder = read(os.path.join(ARGS.source, "cmake", "check_settings.cmake")).split('PLYX_PLACEHOLDER_PUBKEY "')[1].split('"')[0]
        not_a_key = base64.b64encode(b"untrusted comment: hello\nnot a key line\n").decode()
        rows = [
            ("the tool's key", {}, 0, None),
            ("a port", {"PLYX_APP_URL": "https://127.0.0.1:8443/"}, 0, None),
            ("app URL with a path", {"PLYX_APP_URL": "https://app.example.com/app/"}, 1, "PLYX_APP_URL must be an https origin"),
            ("app URL without the path", {"PLYX_APP_URL": "https://app.example.com"}, 1, "PLYX_APP_URL must be an https origin"),
            ("plain http", {"PLYX_APP_URL": "http://app.example.com/"}, 1, "PLYX_APP_URL must be an https origin"),
            ("key not base64", {"PLYX_UPDATE_PUBKEY": "not base64!"}, 1, "it is not base64 text"),
            ("key not a key file", {"PLYX_UPDATE_PUBKEY": not_a_key}, 1, "not a minisign public-key file"),
            ("raw key line", {"PLYX_UPDATE_PUBKEY": read(self.pub).splitlines()[1]}, 1, "PLYX_UPDATE_PUBKEY must be"),
            ("version", {"PLYX_VERSION": "1.2"}, 1, "PLYX_VERSION must be a semantic version"),
            ("placeholder key", {"PLYX_UPDATE_PUBKEY": placeholder}, 0, "PLYX_UPDATE_PUBKEY is the placeholder key"),
        ]
        for name, change, status, message in rows:
            with self.subTest(name):
                settings = dict(good, **change)
                checked = run(["cmake", *["-D%s=%s" % kv for kv in settings.items()],
                               "-P", os.path.join(ARGS.source, "cmake", "check_settings.cmake")])
                self.assertEqual(checked.returncode, status, checked.stderr)
                said = " ".join(checked.stderr.split())
                if message:
                    self.assertIn(message, said)
                else:
                    self.assertEqual(checked.stderr, "")

    # ------------------------------------------------------------ the release

    def test_release_checks_as_the_shell_would(self):
        checked = tool("verify", "--dir", self.dist, "--pubkey", self.rel_pub)
        self.assertEqual(checked.returncode, 0, checked.stderr)
        self.assertIn("linux-x86_64-app (%s): signature good" % os.path.basename(self.archive), checked.stdout)
        self.assertIn("linux-x86_64-deb (%s): signature good" % os.path.basename(self.deb), checked.stdout)
        by_text = tool("verify", "--dir", self.dist, "--pubkey", b64(self.rel_pub))
        self.assertEqual(by_text.returncode, 0, by_text.stderr)
        manifest = json.loads(read(os.path.join(self.dist, "latest.json")))
        self.assertEqual(list(manifest), ["version", "notes", "pub_date", "platforms"])
        self.assertEqual(manifest["version"], self.version)
        self.assertEqual(manifest["pub_date"], "2026-12-01T10:00:00Z")
        self.assertEqual(sorted(manifest["platforms"]), ["linux-x86_64-app", "linux-x86_64-deb"])
        entry = manifest["platforms"]["linux-x86_64-app"]
        self.assertEqual(entry["url"], BASE_URL + os.path.basename(self.archive))
        self.assertEqual(base64.b64decode(entry["signature"]).decode(), read(self.archive + ".sig"))

    def test_minisign_verifies_our_signatures(self):
        for package in (self.archive, self.deb):
            with self.subTest(os.path.basename(package)):
                checked = run(["minisign", "-V", "-p", self.rel_pub, "-m", package, "-x", package + ".sig"])
                self.assertEqual(checked.returncode, 0, checked.stderr)
                self.assertIn("file:%s\thashed" % os.path.basename(package), checked.stdout)
        signature = read(self.archive + ".sig").splitlines()
        self.assertEqual(base64.b64decode(signature[1])[:2], b"ED")  # prehashed

    def test_we_verify_minisign_signatures(self):
        folder = self.copy_release("minisign-signed")
        os.remove(os.path.join(folder, "latest.json"))
        # The release key is a minisign key made by minisign itself.
        pub, sec = self.rel_pub, self.rel_sec
        for package in (self.archive, self.deb):
            path = os.path.join(folder, os.path.basename(package))
            signed = run(["minisign", "-S", "-s", sec, "-m", path, "-x", path + ".sig"])
            self.assertEqual(signed.returncode, 0, signed.stderr)
        listed = tool("manifest", "--dir", folder, "--base-url", BASE_URL, "--version", self.version,
                      "--package", "app=" + os.path.basename(self.archive), "--package", "deb=" + os.path.basename(self.deb))
        self.assertEqual(listed.returncode, 0, listed.stderr)
        checked = tool("verify", "--dir", folder, "--pubkey", pub)
        self.assertEqual(checked.returncode, 0, checked.stderr)
        # Our key is not theirs.
        wrong = tool("verify", "--dir", folder, "--pubkey", self.pub)
        self.assertIn("The signature was created with a different key than the one provided", wrong.stderr)

    def test_secret_keys_move_between_the_tools(self):
        folder = self.scratch("key-exchange")
        data = os.path.join(folder, "data.bin")
        with open(data, "wb") as f:
            f.write(os.urandom(5000))
        # minisign signs with our encrypted key (the password on its standard input) ...
        signed = run(["minisign", "-S", "-s", self.sec, "-m", data, "-x", data + ".minisig"], stdin=PASSWORD + "\n")
        self.assertEqual(signed.returncode, 0, "minisign could not open our secret key")
        self.assertEqual(run(["minisign", "-V", "-p", self.pub, "-m", data, "-x", data + ".minisig"]).returncode, 0)
        # ... and we sign with a minisign secret key.
        pub, sec = os.path.join(folder, "m.pub"), os.path.join(folder, "m.key")
        self.assertEqual(run(["minisign", "-G", "-W", "-p", pub, "-s", sec]).returncode, 0)
        ours = tool("sign", "-s", sec, "-t", "release of the day", data)
        self.assertEqual(ours.returncode, 0, ours.stderr)
        checked = run(["minisign", "-V", "-p", pub, "-m", data, "-x", data + ".sig"])
        self.assertEqual(checked.returncode, 0, checked.stderr)
        self.assertIn("Trusted comment: release of the day", checked.stdout)

    def test_refusals_say_why(self):
        other_pub = os.path.join(self.work, "other.pub")
        self.assertEqual(tool("keygen", "-W", "-f", "-p", other_pub, "-s", os.path.join(self.work, "other.key")).returncode, 0)

        tampered = self.copy_release("tampered")
        package = os.path.join(tampered, os.path.basename(self.archive))
        data = bytearray(read(package, "rb"))
        data[len(data) // 2] ^= 1
        with open(package, "wb") as f:
            f.write(data)

        overstated = self.copy_release("overstated")
        os.remove(os.path.join(overstated, "latest.json"))
        tool("manifest", "--dir", overstated, "--base-url", BASE_URL, "--version", "9.0.0",
             "--package", "app=" + os.path.basename(self.archive))

        republished = self.copy_release("republished")
        archive = os.path.basename(self.archive)
        rows = [
            ("wrong password", ["sign", "-s", self.sec, os.path.join(tampered, archive)], "not the password",
             "Wrong password for that key"),
            ("no password", ["sign", "-s", self.sec, os.path.join(tampered, archive)], None,
             "a password is needed: set PLYX_RELEASE_PASSWORD"),
            ("wrong key", ["verify", "--dir", self.dist, "--pubkey", other_pub], None,
             "The signature was created with a different key than the one provided"),
            ("changed package", ["verify", "--dir", tampered, "--pubkey", self.rel_pub], None,
             "The signature verification failed"),
            ("older version", ["manifest", "--dir", republished, "--base-url", BASE_URL, "--version", "0.0.9",
                               "--package", "app=" + archive], None, "is not newer than the published " + self.version),
            ("same version again", ["manifest", "--dir", republished, "--base-url", BASE_URL, "--version", self.version,
                                    "--package", "app=" + archive], None, "is not newer than the published"),
            ("not an update", ["verify", "--dir", self.dist, "--pubkey", self.rel_pub, "--running", self.version], None,
             "is not newer than %s: a shell at that version would not install it" % self.version),
            ("version not in the bundle", ["verify", "--dir", overstated, "--pubkey", self.rel_pub], None,
             "its bundle is version %s, the manifest announces 9.0.0" % self.version),
            ("test build", ["bundle", "--executable", ARGS.test_shell, "--out", os.path.join(self.work, "test-build")],
             None, "was built with PLYX_EXTRA_CA"),
            ("helper of another build", ["bundle", "--executable", ARGS.shell, "--install-helper", ARGS.product_helper,
                                         "--out", os.path.join(self.work, "test-build")],
             None, "was built with other settings than %s (version %s, update key %s)"
             % (ARGS.shell, self.version, PLACEHOLDER_KEY_ID)),
            ("http base URL", ["manifest", "--dir", republished, "--base-url", "http://x/", "--version", "9.9.9",
                               "--package", "app=" + archive], None, "the base URL must be an https URL"),
        ]
        for name, argv, password, message in rows:
            with self.subTest(name):
                before = read(os.path.join(republished, "latest.json"))
                refused = tool(*argv, password=password)
                self.assertEqual(refused.returncode, 1, refused.stdout)
                self.assertIn(message, refused.stderr)
                self.assertEqual(read(os.path.join(republished, "latest.json")), before)
                if password:
                    self.assertNotIn(password, refused.stdout + refused.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.work, "test-build", "Plyx")))

    # ------------------------------------------------------------ the key a release's shells trust

    def manifest_for(self, folder, *packages):
        """latest.json of `folder` made anew for the given package files."""
        path = os.path.join(folder, "latest.json")
        if os.path.exists(path):
            os.remove(path)
        kinds = {".gz": "app", ".deb": "deb"}
        listed = tool("manifest", "--dir", folder, "--base-url", BASE_URL, "--version", self.version,
                      *["--package=%s=%s" % (kinds[os.path.splitext(p)[1]], os.path.basename(p)) for p in packages])
        self.assertEqual(listed.returncode, 0, listed.stderr)

    def test_the_key_travels_with_the_build(self):
        # Another key, without a password (scrypt at minisign's cost is slow).
        other_pub, other_sec = os.path.join(self.work, "another.pub"), os.path.join(self.work, "another.key")
        self.assertEqual(tool("keygen", "-W", "-f", "-p", other_pub, "-s", other_sec).returncode, 0)
        release_id, other_id = key_id(self.rel_pub), key_id(other_pub)
        # The build facts name the key id of the public key the build was configured with.
        self.assertEqual(read(ARGS.shell, "rb").count(b";key-id=%s;placeholder-key=no;" % release_id.encode()), 1)

        # A placeholder build: bundled only when allowed, then signed with the release key only when allowed.
        placeholder = self.scratch("placeholder")
        if ARGS.product_placeholder_key != "yes":
            self.skipTest("the product was configured with a key of its own")
        self.assertEqual(read(ARGS.product, "rb").count(b";key-id=%s;placeholder-key=yes;" % PLACEHOLDER_KEY_ID.encode()), 1)
        placeholder_archive = os.path.join(placeholder, os.path.basename(self.archive))
        # A release of the right key, signed by another key (allowed), for verify.
        mismatched = self.copy_release("mismatched")
        other_sec_rows = ["sign", "-s", other_sec, "--allow-key-mismatch",
                          os.path.join(mismatched, os.path.basename(self.archive)),
                          os.path.join(mismatched, os.path.basename(self.deb))]
        self.assertEqual(tool(*other_sec_rows).returncode, 0)
        self.manifest_for(mismatched, self.archive, self.deb)
        data = os.path.join(placeholder, "notes.txt")
        with open(data, "w") as f:
            f.write("not a package\n")

        refused_placeholder = "was built with the placeholder update key: it could never install a release"
        trusts_release = "its shell trusts the update key %s, not %s" % (release_id, other_id)
        rows = [
            ("bundle, placeholder key", ["bundle", "--executable", ARGS.product, "--out", placeholder], None, 1,
             refused_placeholder),
            ("bundle, placeholder key allowed", ["bundle", "--executable", ARGS.product, "--out", placeholder,
                                                 "--allow-placeholder-key"], None, 0, None),
            ("sign, placeholder build", ["sign", "-s", self.rel_sec, placeholder_archive], None, 1,
             "its shell was built with the placeholder update key"),
            ("sign, placeholder build allowed", ["sign", "-s", self.rel_sec, "--allow-key-mismatch", placeholder_archive],
             None, 0, None),
            ("sign, another key", ["sign", "-s", other_sec, os.path.join(placeholder, "again.deb")], None, 1,
             trusts_release),
            ("sign, another key allowed", ["sign", "-s", other_sec, "--allow-key-mismatch",
                                           os.path.join(placeholder, "again.deb")], None, 0, None),
            ("sign, not a package", ["sign", "-s", other_sec, data], None, 0, None),
            ("verify, another key", ["verify", "--dir", mismatched, "--pubkey", other_pub], None, 1, trusts_release),
            ("verify, another key allowed", ["verify", "--dir", mismatched, "--pubkey", other_pub, "--allow-key-mismatch"],
             None, 0, None),
            ("verify, placeholder build", ["verify", "--dir", placeholder, "--pubkey", self.rel_pub], None, 1,
             "its shell was built with the placeholder update key"),
            ("verify, placeholder build allowed", ["verify", "--dir", placeholder, "--pubkey", self.rel_pub,
                                                   "--allow-key-mismatch"], None, 0, None),
        ]
        for name, argv, password, status, message in rows:
            with self.subTest(name):
                if name == "sign, another key":
                    shutil.copy(self.deb, os.path.join(placeholder, "again.deb"))
                if name == "verify, placeholder build":
                    self.manifest_for(placeholder, placeholder_archive)
                signed = [f + ".sig" for f in argv if f.startswith(placeholder) and argv[0] == "sign"]
                for sig in signed:
                    if os.path.exists(sig):
                        os.remove(sig)
                done = tool(*argv, password=password)
                self.assertEqual(done.returncode, status, done.stdout + done.stderr)
                if message:
                    self.assertIn(message, " ".join(done.stderr.split()))
                    if argv[0] != "verify":  # the refusal names the flag that overrides it
                        self.assertIn("--allow-", done.stderr)
                for sig in signed:
                    self.assertEqual(os.path.exists(sig), status == 0, sig)

    def test_verify_refuses_unsafe_packages(self):
        """Plain-http URLs, a .deb of another package or architecture, and a .deb with maintainer scripts."""
        def http_url(folder):
            manifest = json.loads(read(os.path.join(folder, "latest.json")))
            entry = manifest["platforms"]["linux-x86_64-app"]
            entry["url"] = entry["url"].replace("https://", "http://")
            with open(os.path.join(folder, "latest.json"), "w") as f:
                json.dump(manifest, f)

        def changed_deb(change):
            def apply(folder):
                deb = os.path.join(folder, os.path.basename(self.deb))
                tree = os.path.join(folder, "tree")
                self.assertEqual(run(["dpkg-deb", "-R", deb, tree]).returncode, 0)
                change(os.path.join(tree, "DEBIAN"))
                built = run(["dpkg-deb", "--root-owner-group", "-Znone", "-b", tree, deb])
                self.assertEqual(built.returncode, 0, built.stderr)
                shutil.rmtree(tree)
                signed = tool("sign", "-s", self.rel_sec, deb)
                self.assertEqual(signed.returncode, 0, signed.stderr)
                self.manifest_for(folder, self.archive, deb)
            return apply

        def control_field(name, value):
            def change(debian):
                path = os.path.join(debian, "control")
                text = re.sub(r"(?m)^%s: .*$" % name, "%s: %s" % (name, value), read(path))
                with open(path, "w") as f:
                    f.write(text)
            return change

        def script(name):
            def change(debian):
                path = os.path.join(debian, name)
                with open(path, "w") as f:
                    f.write("#!/bin/sh\nexit 0\n")
                os.chmod(path, 0o755)
            return change

        rows = [
            ("http URL", http_url, "linux-x86_64-app (%s): its URL is not https: http://" % os.path.basename(self.archive)),
            ("another package", changed_deb(control_field("Package", "plyx-other")),
             "its control file does not say Package: plyx-desktop"),
            ("another architecture", changed_deb(control_field("Architecture", "arm64")),
             "its control file does not say Architecture: amd64"),
            ("postinst", changed_deb(script("postinst")), "it carries a maintainer script (postinst)"),
            ("preinst", changed_deb(script("preinst")), "it carries a maintainer script (preinst)"),
            ("prerm", changed_deb(script("prerm")), "it carries a maintainer script (prerm)"),
            ("postrm", changed_deb(script("postrm")), "it carries a maintainer script (postrm)"),
            ("config", changed_deb(script("config")), "it carries a maintainer script (config)"),
        ]
        for name, spoil, message in rows:
            with self.subTest(name):
                folder = self.copy_release("unsafe")
                spoil(folder)
                refused = tool("verify", "--dir", folder, "--pubkey", self.rel_pub)
                self.assertEqual(refused.returncode, 1, refused.stdout)
                self.assertIn(message, refused.stderr)

    # ------------------------------------------------------------ the command line

    def test_command_line_conventions(self):
        usage = {"keygen": "--secret-key", "bundle": "--executable", "sign": "--allow-key-mismatch",
                 "manifest": "--base-url", "verify": "--allow-extra-ca"}
        missing = os.path.join(self.work, "no-such-folder")
        rows = [("--version", ["--version"], 0, r"^plyx-release %s\n$" % re.escape(self.version), None)]
        for command, option in usage.items():
            for flag in ("--help", "-h"):
                rows.append(("%s %s" % (command, flag), [command, flag], 0, re.escape(option), None))
        rows += [
            ("no command", [], 2, None, "subcommand"),
            ("unknown command", ["frobnicate"], 2, None, "frobnicate"),
            ("unknown option", ["bundle", "--executable", ARGS.shell, "--out", missing, "--nope"], 2, None, "--nope"),
            ("missing option", ["bundle", "--out", missing], 2, None, "--executable"),
            ("option without its value", ["verify", "--dir", self.dist, "--pubkey"], 2, None, "--pubkey"),
            ("nothing to sign", ["sign", "-s", self.rel_sec], 2, None, "files"),
            ("package without kind", ["manifest", "--dir", missing, "--base-url", BASE_URL, "--version", "1.0.0",
                                      "--package", "file.tar.gz"], 2, None, "--package takes <kind>=<file>"),
            ("--opt=value", ["verify", "--dir=" + self.dist, "--pubkey=" + self.rel_pub], 0, "signature good", None),
            ("--opt value", ["verify", "--dir", self.dist, "--pubkey", self.rel_pub], 0, "signature good", None),
            ("a failure", ["verify", "--dir", missing, "--pubkey", self.rel_pub], 1, None, "plyx-release: "),
        ]
        for name, argv, status, stdout, stderr in rows:
            with self.subTest(name):
                done = tool(*argv)
                self.assertEqual(done.returncode, status, done.stdout + done.stderr)
                if stdout:
                    self.assertRegex(done.stdout, stdout)
                if status == 0:
                    self.assertEqual(done.stderr, "")
                if stderr:
                    self.assertIn(stderr, done.stderr)
                    self.assertEqual(done.stdout, "")
        self.assertFalse(os.path.exists(missing))

    def test_progress_on_a_terminal_only(self):
        """Packing and signing say how far they are on a terminal; piped, standard error stays empty."""
        quiet_out = os.path.join(self.work, "quiet-bundle")
        shutil.rmtree(quiet_out, ignore_errors=True)
        piped = tool("bundle", "--executable", ARGS.shell, "--out", quiet_out, "--date", "2026-12-01")
        self.assertEqual((piped.returncode, piped.stderr), (0, ""))
        package = os.path.join(quiet_out, os.path.basename(self.archive))
        for argv, label in ((["bundle", "--executable", ARGS.shell, "--out", os.path.join(self.work, "tty-bundle")],
                             "packing " + os.path.basename(self.archive)),
                            (["sign", "-s", self.rel_sec, package], "signing " + os.path.basename(self.archive))):
            with self.subTest(argv[0]):
                shutil.rmtree(os.path.join(self.work, "tty-bundle"), ignore_errors=True)
                pid, fd = pty.fork()
                if pid == 0:
                    os.execv(ARGS.tool, [ARGS.tool, *argv])
                output = b""
                while True:
                    ready, _, _ = select.select([fd], [], [], 120)
                    if not ready:
                        break
                    try:
                        chunk = os.read(fd, 65536)
                    except OSError:
                        break
                    if not chunk:
                        break
                    output += chunk
                _, status = os.waitpid(pid, 0)
                self.assertEqual(os.waitstatus_to_exitcode(status), 0, output)
                text = output.decode(errors="replace")
                self.assertIn(label + ": 100% of", text)
                self.assertIn("\r", text)

    # ------------------------------------------------------------ Linux forms

    def test_bundle_archive_holds_one_marked_folder(self):
        with tarfile.open(self.archive) as archive:
            members = {m.name: m for m in archive.getmembers()}
            self.assertTrue(all(name == "Plyx" or name.startswith("Plyx/") for name in members), sorted(members))
            marker = json.loads(archive.extractfile("Plyx/plyx-bundle.json").read())
            self.assertEqual(marker, {"identifier": IDENTIFIER, "executable": "plyx-desktop", "version": self.version})
            self.assertEqual(members["Plyx/plyx-desktop"].mode & 0o777, 0o755)
            self.assertEqual(archive.extractfile("Plyx/plyx-desktop").read(), read(ARGS.shell, "rb"))
            expected = ["Plyx/share/applications/%s.desktop" % IDENTIFIER, "Plyx/share/metainfo/%s.metainfo.xml" % IDENTIFIER,
                        "Plyx/share/icons/hicolor/scalable/apps/%s.svg" % IDENTIFIER, "Plyx/install-user.sh"]
            expected += ["Plyx/share/icons/hicolor/%dx%d/apps/%s.png" % (s, s, IDENTIFIER) for s in (16, 24, 32, 48, 64, 128, 256, 512)]
            expected.append("Plyx/plyx-install-helper")
            self.assertEqual(archive.extractfile("Plyx/plyx-install-helper").read(), read(ARGS.helper, "rb"))
            for name in expected:
                self.assertIn(name, members)
            for size in (16, 512):
                png = archive.extractfile("Plyx/share/icons/hicolor/%dx%d/apps/%s.png" % (size, size, IDENTIFIER)).read()
                self.assertEqual(png[:8], b"\x89PNG\r\n\x1a\n")
                self.assertEqual((int.from_bytes(png[16:20], "big"), int.from_bytes(png[20:24], "big")), (size, size))
        folder = os.path.join(self.dist, "Plyx")
        metainfo = read(os.path.join(folder, "share/metainfo/%s.metainfo.xml" % IDENTIFIER))
        self.assertIn('<release version="%s" date="2026-12-01">' % self.version, metainfo)
        # The release notes are the release's description, as AppStream markup.
        self.assertRegex(" ".join(metainfo.split()),
                         r"<description> <p>The first release\.</p> <ul> <li>Windows remember their place &amp; size\.</li> "
                         r"<li>Updates &lt;verified&gt; before they install\.</li> </ul> </description> </release>")
        for argv in (["desktop-file-validate", os.path.join(folder, "share/applications/%s.desktop" % IDENTIFIER)],
                     ["appstreamcli", "validate", "--no-net", "--pedantic",
                      os.path.join(folder, "share/metainfo/%s.metainfo.xml" % IDENTIFIER)]):
            with self.subTest(argv[0]):
                checked = run(argv)
                self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)

    def test_deb_installs_into_a_private_root(self):
        root = self.scratch("dpkg-root")
        admin = os.path.join(root, "var/lib/dpkg")
        for sub in ("updates", "info", "triggers"):
            os.makedirs(os.path.join(admin, sub))
        open(os.path.join(admin, "status"), "w").close()
        dpkg = ["dpkg", "--root=" + root, "--admindir=" + admin, "--force-not-root", "--force-depends",
                "--force-script-chrootless", "--no-triggers", "--log=/dev/null"]
        installed = run(dpkg + ["-i", self.deb])
        self.assertEqual(installed.returncode, 0, installed.stderr)
        listed = set(run(dpkg + ["-L", "plyx-desktop"]).stdout.split("\n"))
        expected = {"/usr/lib/plyx-desktop/plyx-desktop", "/usr/lib/plyx-desktop/plyx-bundle.json", "/usr/bin/plyx-desktop",
                    "/usr/share/applications/%s.desktop" % IDENTIFIER, "/usr/share/metainfo/%s.metainfo.xml" % IDENTIFIER,
                    "/usr/share/icons/hicolor/512x512/apps/%s.png" % IDENTIFIER}
        self.assertLessEqual(expected, listed)
        self.assertEqual(run(["dpkg-deb", "-f", self.deb, "Version"]).stdout.strip(), self.version.replace("-", "~", 1) + "-1")
        executable = os.path.join(root, "usr/lib/plyx-desktop/plyx-desktop")
        self.assertEqual(os.path.realpath(os.path.join(root, "usr/bin/plyx-desktop")), os.path.realpath(executable))
        data = read(executable, "rb")
        # The installed executable says deb; the build's own still says nothing.
        self.assertEqual(data.count(b"__SHELL_BUNDLE_TYPE_VAR_DEB\0"), 1)
        self.assertEqual(data.count(b"__SHELL_BUNDLE_TYPE_VAR_UNK\0"), 0)
        self.assertEqual(read(ARGS.shell, "rb").count(b"__SHELL_BUNDLE_TYPE_VAR_UNK\0"), 1)
        self.assertEqual(len(data), os.path.getsize(ARGS.shell))
        checked = run(["desktop-file-validate", os.path.join(root, "usr/share/applications/%s.desktop" % IDENTIFIER)])
        self.assertEqual(checked.returncode, 0, checked.stdout)

    def test_deb_is_lintian_clean(self):
        checked = run(["lintian", "--no-cfg", "--display-info", "--tag-display-limit", "0", self.deb])
        os.makedirs(os.path.join(ARGS.build_dir, "tests", "release"), exist_ok=True)
        with open(os.path.join(ARGS.build_dir, "tests", "release", "lintian.txt"), "w") as f:
            f.write(checked.stdout + checked.stderr)
        tags = [line for line in checked.stdout.splitlines() if re.match(r"^[EWIPX]: ", line)]
        errors = [line for line in tags if line.startswith("E: ")]
        if ARGS.release_build == "yes":
            self.assertEqual(errors, [], checked.stdout)
        else:
            # A debug build is neither stripped nor hardened; everything else must hold all the same.
            unreleased = ("unstripped-binary-or-object",)
            self.assertEqual([e for e in errors if not any(tag in e for tag in unreleased)], [], checked.stdout)
        # The warnings left are the ones the README explains.
        readme = read(os.path.join(ARGS.source, "README.md"))
        for line in tags:
            if line.startswith("W: "):
                tag = line.split()[2]
                self.assertIn("`%s`" % tag, readme, "lintian warning %s is not explained in the README" % tag)

    def test_deb_fields_and_documents(self):
        info = run(["dpkg-deb", "-I", self.deb])
        self.assertEqual(info.returncode, 0, info.stderr)
        depends = re.search(r"(?m)^ Depends: (.*)$", info.stdout).group(1)
        packages = [entry.strip() for entry in depends.split(",")]
        # Computed from the executable's libraries, with versions from their symbols; libarchive13, which the
        # shell loads only to unpack an update, named by the release tool.
        for name in ("libc6", "libstdc++6", "libgtk-3-0", "libwebkit2gtk-4.1-0", "libsodium23", "libarchive13",
                     "libcurl4", "zlib1g"):
            self.assertTrue(any(re.match(r"^%s \(>= [^)]+\)$" % re.escape(name), p) for p in packages),
                            "%s with a version in %s" % (name, depends))
        self.assertTrue(any(re.match(r"^libicu\d+ \(>= [^)]+\)$", p) for p in packages), depends)
        for name in ("bubblewrap", "xdg-dbus-proxy", "pkexec"):
            self.assertIn(name, packages)
        for field, value in (("Package", "plyx-desktop"), ("Architecture", "amd64"), ("Section", "net")):
            self.assertRegex(info.stdout, r"(?m)^ %s: %s$" % (field, value))
        self.assertRegex(info.stdout, r"(?m)^ Installed-Size: \d+$")
        self.assertNotRegex(info.stdout, r"(?m)^ .*\b(preinst|postinst|prerm|postrm|config)\b.*$")

        tree = self.scratch("deb-tree")
        self.assertEqual(run(["dpkg-deb", "-R", self.deb, tree]).returncode, 0)
        doc = os.path.join(tree, "usr/share/doc/plyx-desktop")
        copyright = read(os.path.join(doc, "copyright"))
        self.assertIn("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/", copyright)
        self.assertIn("\nCopyright: 2026 Plyx\n", copyright)  # the year of the release
        changelog = gzip.decompress(read(os.path.join(doc, "changelog.Debian.gz"), "rb")).decode()
        self.assertTrue(changelog.startswith("plyx-desktop (%s-1) stable; urgency=medium\n\n" % self.version.replace("-", "~", 1)),
                        changelog)
        self.assertIn("  * Windows remember their place & size.\n", changelog)
        self.assertIn(" -- Plyx <desktop@plyx.app>  Tue, 01 Dec 2026 00:00:00 +0000\n", changelog)
        # Every file's checksum, and no other.
        sums = dict(reversed(line.split("  ", 1)) for line in read(os.path.join(tree, "DEBIAN/md5sums")).splitlines())
        files = sorted(os.path.relpath(os.path.join(d, f), tree) for d, _, fs in os.walk(tree) for f in fs
                       if not os.path.relpath(d, tree).startswith("DEBIAN") and not os.path.islink(os.path.join(d, f)))
        self.assertEqual(sorted(sums), files)
        for name in files:
            self.assertEqual(sums[name], hashlib.md5(read(os.path.join(tree, name), "rb")).hexdigest(), name)
        self.assertIn("usr/share/man/man1/plyx-desktop.1.gz", files)
        # The privileged install helper, and the polkit action naming it and the app.
        self.assertEqual(read(os.path.join(tree, "usr/lib/plyx-desktop/plyx-install-helper"), "rb"), read(ARGS.helper, "rb"))
        policy = read(os.path.join(tree, "usr/share/polkit-1/actions/%s.install-helper.policy" % IDENTIFIER))
        self.assertIn('<annotate key="org.freedesktop.policykit.exec.path">/usr/lib/plyx-desktop/plyx-install-helper</annotate>',
                      policy)
        self.assertIn("Authentication is required to update Plyx", policy)
        entry = read(os.path.join(tree, "usr/share/applications/%s.desktop" % IDENTIFIER))
        self.assertRegex(entry, r"(?m)^Keywords=.+;$")

    def test_release_build_is_hardened_and_stripped(self):
        if ARGS.release_build != "yes":
            self.skipTest(RELEASE_BUILD_ONLY)
        for executable in (ARGS.product, ARGS.shell, ARGS.tool):
            with self.subTest(os.path.basename(executable)):
                dynamic = run(["readelf", "-d", "-W", executable]).stdout
                self.assertRegex(dynamic, r"\(FLAGS\)\s+BIND_NOW")
                self.assertRegex(dynamic, r"\(FLAGS_1\)\s+Flags: NOW PIE")
                self.assertRegex(run(["readelf", "-h", executable]).stdout, r"Type:\s+DYN")
                self.assertIn("GNU_RELRO", run(["readelf", "-l", "-W", executable]).stdout)
                symbols = run(["readelf", "--dyn-syms", "-W", executable]).stdout
                self.assertIn("__stack_chk_fail", symbols)
                self.assertRegex(symbols, r"__\w+_chk@")  # fortified libc calls
                sections = run(["readelf", "-S", "-W", executable]).stdout
                self.assertNotIn(".symtab", sections)
                self.assertNotIn(".debug_", sections)
                self.assertIn(".gnu_debuglink", sections)
                # The symbols the executable lost are in <executable>.debug, which the link names.
                debug = executable + ".debug"
                self.assertIn(".symtab", run(["readelf", "-S", "-W", debug]).stdout)
                # The section ends in a CRC, which is no text.
                link = subprocess.run(["readelf", "--string-dump=.gnu_debuglink", executable],
                                      capture_output=True).stdout.decode(errors="replace")
                self.assertIn(os.path.basename(debug), link)

    def test_user_install_script(self):
        home = self.scratch("user-home")
        unpacked = self.scratch("unpacked")
        with tarfile.open(self.archive) as archive:
            archive.extractall(unpacked)
        env = {"HOME": home, "XDG_DATA_HOME": "", "PATH": "/usr/bin:/bin"}
        installed = run([os.path.join(unpacked, "Plyx", "install-user.sh")], extra_env=env)
        self.assertEqual(installed.returncode, 0, installed.stderr)
        target = os.path.join(home, ".local/opt/Plyx")
        self.assertEqual(json.loads(read(os.path.join(target, "plyx-bundle.json")))["version"], self.version)
        self.assertEqual(os.readlink(os.path.join(home, ".local/bin/plyx-desktop")), os.path.join(target, "plyx-desktop"))
        entry = os.path.join(home, ".local/share/applications/%s.desktop" % IDENTIFIER)
        self.assertIn("Exec=\"%s/plyx-desktop\"\n" % target, read(entry))  # quoted, as install-user.sh writes it
        self.assertEqual(run(["desktop-file-validate", entry]).returncode, 0)
        for size in ("16x16", "512x512"):
            self.assertTrue(os.path.exists(os.path.join(home, ".local/share/icons/hicolor", size, "apps", IDENTIFIER + ".png")))
        self.assertIn("not on your PATH", installed.stdout)
        # Run again from the installed bundle itself (what an updated bundle offers): nothing breaks.
        again = run([os.path.join(target, "install-user.sh")], extra_env=env)
        self.assertEqual(again.returncode, 0, again.stderr)
        self.assertTrue(os.path.exists(os.path.join(target, "plyx-desktop")))
        removed = run([os.path.join(target, "install-user.sh"), "--uninstall"], extra_env=env)
        self.assertEqual(removed.returncode, 0, removed.stderr)
        self.assertFalse(os.path.exists(target))
        self.assertFalse(os.path.lexists(os.path.join(home, ".local/bin/plyx-desktop")))
        self.assertFalse(os.path.exists(entry))

    def test_cmake_install_lays_out_the_bundle(self):
        prefix = os.path.join(self.scratch("cmake-install"), "Plyx")
        installed = run(["cmake", "--install", ARGS.build_dir, "--prefix", prefix])
        self.assertTrue(os.path.exists(ARGS.product))
        self.assertEqual(installed.returncode, 0, installed.stderr)
        marker = json.loads(read(os.path.join(prefix, "plyx-bundle.json")))
        self.assertEqual(marker, {"identifier": IDENTIFIER, "executable": "plyx-desktop", "version": self.version})
        self.assertTrue(os.access(os.path.join(prefix, "plyx-desktop"), os.X_OK))
        for path in ("share/applications/%s.desktop" % IDENTIFIER, "share/metainfo/%s.metainfo.xml" % IDENTIFIER,
                     "share/icons/hicolor/256x256/apps/%s.png" % IDENTIFIER, "install-user.sh"):
            self.assertTrue(os.path.exists(os.path.join(prefix, path)), path)
        checked = run(["appstreamcli", "validate", "--no-net", os.path.join(prefix, "share/metainfo/%s.metainfo.xml" % IDENTIFIER)])
        self.assertEqual(checked.returncode, 0, checked.stdout)
        # The install helper beside the executable, and its polkit action naming it by its installed path.
        self.assertTrue(os.access(os.path.join(prefix, "plyx-install-helper"), os.X_OK))
        policy = read(os.path.join(prefix, "share/polkit-1/actions/%s.install-helper.policy" % IDENTIFIER))
        self.assertIn("<message>Authentication is required to update Plyx</message>", policy)
        self.assertIn('"org.freedesktop.policykit.exec.path">%s/plyx-install-helper<' % prefix, policy)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    for name in ("--tool", "--shell", "--helper", "--product-helper", "--keys", "--product", "--product-placeholder-key", "--release-build",
                 "--test-shell", "--source", "--build-dir"):
        parser.add_argument(name, required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], "-v", *rest])


if __name__ == "__main__":
    main()
