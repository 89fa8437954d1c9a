#!/usr/bin/env python3
"""Runs one end-to-end case: Xvfb (and openbox where a case needs a window
manager), a loopback HTTPS fixture server with certificates issued by the test
CA, and the shell built with test settings. Exits 0 when the case holds."""

import argparse
import glob
import importlib
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Display, Failure, Fixture, PrivateNetwork, Shell, check  # noqa: E402
import harness  # noqa: E402
import update_fixture  # noqa: E402


def discover_cases():
    """Every case_<name> function of the modules in cases/, and the update cases."""
    found = {}
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "cases")
    for path in sorted(glob.glob(os.path.join(folder, "*.py"))):
        module = importlib.import_module("cases." + os.path.basename(path)[:-3])
        for name, fn in vars(module).items():
            if name.startswith("case_") and callable(fn):
                found[name[5:]] = fn
    found.update(update_fixture.cases(harness))
    return found


CASES = discover_cases()
PRIVATE_NETWORK_MARK = "PLYX_E2E_IN_PRIVATE_NETWORK"
SKIPPED = 77  # CTest's SKIP_RETURN_CODE for these cases

class Environment:
    def __init__(self, args, workdir):
        self.args = args
        self.port = args.port
        self.home = os.path.join(workdir, "home")
        os.makedirs(self.home)
        self.artifacts = os.path.join(args.artifacts, args.case)
        shutil.rmtree(self.artifacts, ignore_errors=True)
        os.makedirs(self.artifacts)
        # A case may have a page of its own, pages/<case>.html; the others share app.html.
        own = os.path.join(args.pages, getattr(CASES[args.case], "page", args.case) + ".html")
        with open(own if os.path.exists(own) else os.path.join(args.pages, "app.html")) as page:
            text = page.read()
        self.fixture = Fixture(args.pki, args.port, text, workdir)
        self.network = PrivateNetwork(workdir) if getattr(CASES[args.case], "private_network", False) else None
        self.display = None
        self.shells = []
        self.sources = []

    def start(self, window_manager=False, binary=None, extra_env=None, pass_fds=()):
        if self.display is None:
            self.display = Display(window_manager)
        shell = Shell(binary or self.args.shell, self.display, self.home, self.artifacts, "shell%d" % len(self.shells),
                      extra_env, pass_fds)
        self.shells.append(shell)
        return shell

    def close(self):
        for source in self.sources:
            source.close()
        for shell in self.shells:
            shell.kill()
        if self.display:
            self.display.close()
        self.fixture.close()


def run(args):
    """One attempt at the case: 0 when it holds, 1 when it fails, 2 when it
    failed before the shell requested any page."""
    with tempfile.TemporaryDirectory(prefix="plyx-e2e-") as workdir:
        env = Environment(args, workdir)
        try:
            CASES[args.case](env)
            for shell in env.shells:
                shell.kill()
                with open(shell.stderr_path, "rb") as err:
                    check(err.read() == b"", "the shell wrote to standard error (see %s)" % shell.stderr_path)
        except Failure as failure:
            print("FAIL:", failure)
            with env.fixture.lock:
                seen = ["%d%s" % (port, path) for port, path, _, _ in env.fixture.requests]
            print("-- the fixture's last requests: %s" % (seen[-30:] or "none"))
            for shell in env.shells:
                state = shell.process.poll()
                print("-- the shell %s" % ("is still running" if state is None else "exited with %d" % state))
                shell.kill()
                with open(shell.stderr_path, "rb") as err:
                    tail = err.read()[-4000:]
                if tail:
                    print("-- standard error of the shell (%s):" % shell.stderr_path)
                    print(tail.decode(errors="replace"))
            pages = [path for path in seen if not path.endswith("/desktop/latest.json")]
            return 2 if env.shells and not pages else 1
        finally:
            env.close()
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=sorted(CASES))
    parser.add_argument("--shell", required=True)
    parser.add_argument("--pki", required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--pages", required=True)
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("--drag-source", help="the test drag source, for the file drag cases")
    parser.add_argument("--update-keys", help="the folder of the release signing key (update cases)")
    parser.add_argument("--next-shell", help="the shell built as a newer release (the demo case)")
    parser.add_argument("--named-shell", help="the shell whose app address has a host name (the DNS case)")
    args = parser.parse_args()
    if getattr(CASES[args.case], "private_network", False) and not os.environ.get(PRIVATE_NETWORK_MARK):
        # The case runs whole (display, fixture, shell) in namespaces of its own.
        if os.geteuid() != 0:
            print("skipped: a network of its own needs root")
            return SKIPPED
        os.environ[PRIVATE_NETWORK_MARK] = "1"
        os.execvp("unshare", ["unshare", "--net", "--mount", "--propagation", "private", sys.executable] + sys.argv)
    outcome = run(args)
    if outcome == 2:
        # Said, never retried: a start that never asks for its page is a fault to find.
        print("-- the shell never requested a page")
    if outcome:
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
