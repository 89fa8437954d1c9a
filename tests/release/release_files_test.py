#!/usr/bin/env python3
"""plyx-release in a release folder another local user can write to: a link
or a FIFO planted at every name it writes (and at the `.partial` names it
used to write through) is never followed, never blocks it, and what it
writes is the maker's own file with the mode it should have. The maker and
the attacker are real local accounts (made with useradd, removed after), so
the test runs as root (CI does); elsewhere it says why it skips.

Also: Ctrl-C (or SIGTERM) at the password prompt puts the terminal's echo back."""

import argparse
import contextlib
import os
import pty
import pwd
import re
import select
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import termios
import time
import unittest

ARGS = None
TIMEOUT = 120  # a hang guard: a FIFO opened for writing would block forever


@contextlib.contextmanager
def local_user(role):
    name = "plyxt-%s-%d" % (role[:8], os.getpid())
    subprocess.run(["/usr/sbin/useradd", "--system", "--no-create-home", "--user-group", "--shell",
                    "/usr/sbin/nologin", name], check=True, capture_output=True)
    try:
        yield pwd.getpwnam(name)
    finally:
        subprocess.run(["/usr/sbin/userdel", name], capture_output=True)


def as_user(user):
    def switch():
        os.setgroups([])
        os.setgid(user.pw_gid)
        os.setuid(user.pw_uid)
    return switch


@unittest.skipUnless(os.geteuid() == 0, "needs root to make the maker and attacker accounts (CI runs as root)")
class PlantedNames(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.stack = contextlib.ExitStack()
        cls.maker = cls.stack.enter_context(local_user("maker"))
        cls.attacker = cls.stack.enter_context(local_user("attacker"))

    @classmethod
    def tearDownClass(cls):
        cls.stack.close()

    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="plyx-release-files-")
        self.addCleanup(shutil.rmtree, self.scratch, True)
        os.chmod(self.scratch, 0o755)
        # The shared release folder: both accounts may create names in it.
        self.shared = os.path.join(self.scratch, "shared")
        os.mkdir(self.shared)
        os.chmod(self.shared, 0o777)
        # Where the attacker's links lead: a file the attacker can read back.
        self.loot = os.path.join(self.scratch, "loot")
        os.mkdir(self.loot)
        os.chown(self.loot, self.attacker.pw_uid, self.attacker.pw_gid)

    def maker_runs(self, argv, timeout=TIMEOUT):
        env = {"PATH": "/usr/bin:/bin", "HOME": self.scratch}
        return subprocess.run([ARGS.tool] + argv, cwd=self.shared, env=env, preexec_fn=as_user(self.maker),
                              capture_output=True, text=True, timeout=timeout)

    def attacker_plants(self, name, kind):
        """A link to a fresh file of the attacker's, or a FIFO, at `name` in the shared folder."""
        path = os.path.join(self.shared, name)
        target = os.path.join(self.loot, name.replace("/", "_"))
        pid = os.fork()
        if pid == 0:
            try:
                as_user(self.attacker)()
                if kind == "link":
                    with open(target, "w"):
                        pass
                    os.chmod(target, 0o666)
                    os.symlink(target, path)
                else:
                    os.mkfifo(path)
                    os.chmod(path, 0o666)
                os._exit(0)
            except BaseException:
                os._exit(1)
        _, status = os.waitpid(pid, 0)
        self.assertEqual(status, 0, "could not plant %s at %s" % (kind, name))
        return path, target

    def check_written(self, name, mode, planted):
        path = os.path.join(self.shared, name)
        info = os.lstat(path)
        self.assertTrue(stat.S_ISREG(info.st_mode), "%s is not a regular file" % name)
        self.assertEqual(info.st_uid, self.maker.pw_uid, "%s is not the maker's" % name)
        self.assertEqual(stat.S_IMODE(info.st_mode), mode, name)
        self.assertGreater(info.st_size, 0, name)
        for planted_path, target in planted:
            if os.path.exists(target):
                self.assertEqual(os.path.getsize(target), 0, "%s received data through %s" % (target, planted_path))
            if planted_path != path:  # the temporary names the tool used to use are left alone
                self.assertTrue(os.path.lexists(planted_path), planted_path)
        leftovers = [n for n in os.listdir(self.shared) if n.startswith(".") and n.endswith(".partial")]
        self.assertEqual(leftovers, [], "temporary files left")

    def plant_all(self, names, kind):
        planted = []
        for name in names:
            planted.append(self.attacker_plants(name, kind))
            planted.append(self.attacker_plants(name + ".partial", kind))
        return planted

    def test_keygen_and_sign(self):
        for kind in ("link", "fifo"):
            with self.subTest(kind=kind):
                self.setUp()
                planted = self.plant_all(["release.key", "release.pub"], kind)
                made = self.maker_runs(["keygen", "-W", "-f", "-s", "release.key", "-p", "release.pub"])
                self.assertEqual(made.returncode, 0, made.stderr)
                self.check_written("release.key", 0o600, planted)
                self.check_written("release.pub", 0o644, planted)
                with open(os.path.join(self.shared, "release.key")) as key:
                    secret = key.read()
                for _, target in planted:
                    if os.path.exists(target):
                        self.assertNotIn(secret.split("\n")[1], open(target).read())

                with open(os.path.join(self.shared, "notes.txt"), "w") as notes:
                    notes.write("release notes\n")
                os.chown(os.path.join(self.shared, "notes.txt"), self.maker.pw_uid, self.maker.pw_gid)
                planted = self.plant_all(["notes.txt.sig"], kind)
                signed = self.maker_runs(["sign", "-s", "release.key", "notes.txt"])
                self.assertEqual(signed.returncode, 0, signed.stderr)
                self.check_written("notes.txt.sig", 0o644, planted)
                checked = subprocess.run(["minisign", "-V", "-p", os.path.join(self.shared, "release.pub"), "-m",
                                          os.path.join(self.shared, "notes.txt"), "-x",
                                          os.path.join(self.shared, "notes.txt.sig")], capture_output=True, text=True)
                self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)

    def test_bundle_deb_and_manifest(self):
        with open(ARGS.shell, "rb") as shell:
            version = re.search(rb"plyx-build-facts:version=([^;]+);", shell.read()).group(1).decode()
        archive = "plyx-desktop_%s_linux-x86_64.tar.gz" % version
        deb = "plyx-desktop_%s_amd64.deb" % version
        shell = os.path.join(self.scratch, "plyx-desktop")
        shutil.copy(ARGS.shell, shell)
        # One run (the .deb's compression is slow): a link at one name and a FIFO at the other, each way round.
        planted = [self.attacker_plants(archive, "link"), self.attacker_plants(archive + ".partial", "fifo"),
                   self.attacker_plants(deb, "fifo"), self.attacker_plants(deb + ".partial", "link")]
        built = self.maker_runs(["bundle", "--executable", shell, "--out", ".", "--deb", "--allow-placeholder-key"],
                                timeout=900)
        self.assertEqual(built.returncode, 0, built.stderr)
        self.check_written(archive, 0o644, planted)
        self.check_written(deb, 0o644, planted)
        listed = subprocess.run(["tar", "-tzf", os.path.join(self.shared, archive)], capture_output=True, text=True)
        self.assertEqual(listed.returncode, 0, listed.stderr)
        self.assertIn("Plyx/plyx-desktop", listed.stdout.split())
        fields = subprocess.run(["dpkg-deb", "-f", os.path.join(self.shared, deb), "Package"],
                                capture_output=True, text=True)
        self.assertEqual(fields.stdout.strip(), "plyx-desktop", fields.stderr)

        manifest = ["manifest", "--dir", ".", "--base-url", "https://releases.example.test/", "--version", version,
                    "--package", "app=" + archive]
        self.assertEqual(self.maker_runs(["keygen", "-W", "-s", "k.key", "-p", "k.pub"]).returncode, 0)
        self.assertEqual(self.maker_runs(["sign", "--allow-key-mismatch", "-s", "k.key", archive]).returncode, 0)
        for kind in ("link", "fifo"):
            with self.subTest(kind=kind):
                for name in ("latest.json", "latest.json.partial"):
                    if os.path.lexists(os.path.join(self.shared, name)):
                        os.unlink(os.path.join(self.shared, name))
                planted = [self.attacker_plants("latest.json", kind), self.attacker_plants("latest.json.partial", kind)]
                # The manifest merges an existing latest.json: a planted one is refused, never read or followed.
                refused = self.maker_runs(manifest)
                self.assertNotEqual(refused.returncode, 0)
                self.assertIn("latest.json", refused.stderr)
                os.unlink(os.path.join(self.shared, "latest.json"))
                written = self.maker_runs(manifest)
                self.assertEqual(written.returncode, 0, written.stderr)
                self.check_written("latest.json", 0o644, planted)


class PasswordPrompt(unittest.TestCase):
    """Interrupted while echo is off, the prompt puts the terminal back."""

    def test_an_interrupted_prompt_restores_echo(self):
        scratch = tempfile.mkdtemp(prefix="plyx-password-")
        self.addCleanup(shutil.rmtree, scratch, True)
        for how in ("ctrl-c", "SIGTERM", "SIGHUP"):
            with self.subTest(how=how):
                pid, master = pty.fork()
                if pid == 0:
                    env = {k: v for k, v in os.environ.items() if k != "PLYX_RELEASE_PASSWORD"}
                    os.execve(ARGS.tool, [ARGS.tool, "keygen", "-f", "-s", scratch + "/k", "-p", scratch + "/p"], env)
                seen = b""
                deadline = time.time() + 30
                while b"Password" not in seen and time.time() < deadline:
                    ready, _, _ = select.select([master], [], [], 1)
                    if ready:
                        seen += os.read(master, 1024)
                self.assertIn(b"Password", seen)
                # The terminal's own side, as the shell that started the tool sees it.
                slave = os.open(os.readlink("/proc/%d/fd/0" % pid), os.O_RDWR | os.O_NOCTTY)
                self.addCleanup(os.close, slave)
                echo_on_prompt = termios.tcgetattr(slave)[3] & termios.ECHO
                self.assertEqual(echo_on_prompt, 0, "echo is still on at the prompt")
                os.write(master, b"half a pass")
                time.sleep(0.2)
                if how == "ctrl-c":
                    os.write(master, b"\x03")
                else:
                    os.kill(pid, getattr(signal, how))
                _, status = os.waitpid(pid, 0)
                self.assertTrue(os.WIFSIGNALED(status), "status %r" % status)
                self.assertEqual(os.WTERMSIG(status), signal.SIGINT if how == "ctrl-c" else getattr(signal, how))
                attributes = termios.tcgetattr(slave)
                os.close(master)
                self.assertTrue(attributes[3] & termios.ECHO, "echo stays off after %s" % how)
                self.assertFalse(os.path.exists(scratch + "/k"))


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--shell", required=True)
    ARGS, rest = parser.parse_known_args()
    ARGS.tool, ARGS.shell = os.path.abspath(ARGS.tool), os.path.abspath(ARGS.shell)
    unittest.main(argv=[sys.argv[0]] + rest)


if __name__ == "__main__":
    main()
