"""The update cases: the page drives the updater (check, download, install,
download_and_install) in the real shell against a release server on the
fixture, with packages that are real tar.gz archives of a fake new bundle,
signed by the real minisign tool with the build's release key.

Each case runs its own copy of the shell from an "installed" folder in the
case's scratch folder, so an installation swaps that copy, never the build
output.

The start-up update task checks at every start and installs a newer release
on its own. The release server therefore answers manifest requests that do
not carry the page's variant header (the start-up task sends no extra
headers) with 204, which the check reads as "no update"; only the page's
checks are offered a release."""

import base64
import json
import os
import shutil
import stat
import subprocess

MANIFEST_PATH = "/desktop/latest.json"
PACKAGE_PREFIX = "/desktop/packages/"
SCRIPT_PATH = "/update_page.js"
VARIANT_HEADER = "X-Release-Variant"
NEW_VERSION = "0.2.0"
INSTALLED_NAME = "Plyx"

IDENTIFIER = "com.plyxapp.desktop"
MARKER = "plyx-bundle.json"


def marker(version):
    """The bundle marker that makes a folder an installed bundle of the app."""
    text = json.dumps({"identifier": IDENTIFIER, "executable": "plyx-desktop-e2e", "version": version}, indent=2)
    return (0o644, (text + "\n").encode())


# The installed bundle before an update: the shell's copy, its marker and one file of its own.
OLD_FILES = {"VERSION": (0o644, b"0.1.0\n"), MARKER: marker("0.1.0")}

# The new bundle in the package: path -> (permission bits, content).
NEW_FILES = {
    "plyx-desktop-e2e": (0o755, b"#!/bin/sh\necho plyx 0.2.0\n"),
    "VERSION": (0o644, b"0.2.0\n"),
    MARKER: marker("0.2.0"),
    "resources/notes.txt": (0o600, b"release notes of 0.2.0\n"),
    # Random bytes do not compress, so the package arrives in several pieces.
    "resources/payload.bin": (0o644, None),
}

runner = None  # run_case.py, for check, wait_for and Failure


# ---------------------------------------------------------------- packages and signatures

def quiet(argv):
    """Runs a tool whose output may name key files: nothing it says is kept or shown."""
    result = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if result.returncode != 0:
        raise runner.Failure("%s exited with status %d" % (os.path.basename(argv[0]), result.returncode))


def make_tree(root, files):
    for relative, (mode, content) in files.items():
        path = os.path.join(root, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(content)
        os.chmod(path, mode)


def snapshot(root):
    """Every entry below root: path -> (kind, permission bits, content)."""
    found = {}
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(folder, name)
            info = os.lstat(path)
            relative = os.path.relpath(path, root)
            if stat.S_ISDIR(info.st_mode):
                found[relative] = ("d", 0, b"")
            else:
                with open(path, "rb") as data:
                    found[relative] = ("f", stat.S_IMODE(info.st_mode), data.read())
    return found


def make_package(workdir):
    """A gzip-compressed tar (GNU tar) of a new bundle whose top folder has another name."""
    source = os.path.join(workdir, "release")
    files = dict(NEW_FILES)
    files["resources/payload.bin"] = (0o644, os.urandom(300 * 1024))
    make_tree(os.path.join(source, "Plyx-0.2.0"), files)
    package = os.path.join(workdir, "plyx-0.2.0.tar.gz")
    quiet(["tar", "-czf", package, "-C", source, "Plyx-0.2.0"])
    with open(package, "rb") as data:
        return package, data.read(), snapshot(os.path.join(source, "Plyx-0.2.0"))


def sign(package, secret_key):
    """The manifest's form of a signature: base64 of the whole .minisig file."""
    signature = package + ".minisig"
    quiet(["minisign", "-S", "-s", secret_key, "-x", signature, "-m", package,
           "-t", "timestamp:1700000000\tfile:plyx-0.2.0.tar.gz"])
    with open(signature, "rb") as text:
        return base64.b64encode(text.read()).decode()


def foreign_secret_key(workdir):
    """A second key pair, made now: a package it signs is not the release key's."""
    folder = os.path.join(workdir, "foreign-key")
    os.makedirs(folder)
    quiet(["minisign", "-G", "-f", "-W", "-p", os.path.join(folder, "foreign.pub"),
           "-s", os.path.join(folder, "foreign.key")])
    return os.path.join(folder, "foreign.key")


# ---------------------------------------------------------------- the release server

class ReleaseServer:
    """Answers the manifest and package paths on the fixture. A variant names
    one release (manifest and package); the page picks it with its header."""

    def __init__(self, env):
        self.port = env.port
        self.variants = {}
        with open(os.path.join(env.args.pages, "update_page.js"), "rb") as script:
            self.script = script.read()
        env.fixture.route = self.route

    def add(self, name, package, signature, version=NEW_VERSION, sized=True, **extra):
        url = lambda package_name: "https://127.0.0.1:%d%s%s.tar.gz" % (self.port, PACKAGE_PREFIX, package_name)
        manifest = {"version": version, **extra, "platforms": {
            # Another system's entry, complete, so the check has to choose by this system's key.
            "darwin-x86_64": {"url": url("not-this-system"), "signature": signature},
            "linux-x86_64": {"url": url(name), "signature": signature},
        }}
        self.variants[name] = (manifest, package, sized)
        return manifest

    def route(self, handler, path):
        if path == SCRIPT_PATH:
            self._send(handler, 200, "text/javascript", self.script)
        elif path == MANIFEST_PATH:
            variant = self.variants.get(handler.headers.get(VARIANT_HEADER))
            if handler.headers.get(VARIANT_HEADER) is None:
                self._send(handler, 204, "application/json", b"")
            elif variant is None:
                self._send(handler, 404, "text/plain", b"no such release")
            else:
                self._send(handler, 200, "application/json", json.dumps(variant[0]).encode())
        elif path.startswith(PACKAGE_PREFIX):
            name = path[len(PACKAGE_PREFIX):].removesuffix(".tar.gz")
            if name not in self.variants:
                self._send(handler, 404, "text/plain", b"no such package")
            else:
                _, package, sized = self.variants[name]
                self._send(handler, 200, "application/gzip", package, sized)
        else:
            return False
        return True

    @staticmethod
    def _send(handler, status, kind, body, sized=True):
        pieces = [body[start:start + 64 * 1024] for start in range(0, len(body), 64 * 1024)]
        if not sized:
            # Chunked: the body's length is told nowhere. One response in HTTP/1.1, then the connection closes.
            handler.protocol_version = "HTTP/1.1"
            handler.close_connection = True
        handler.send_response(status)
        handler.send_header("Content-Type", kind)
        handler.send_header("Cache-Control", "no-store")
        if sized:
            handler.send_header("Content-Length", str(len(body)))
        else:
            handler.send_header("Transfer-Encoding", "chunked")
            handler.send_header("Connection", "close")
            pieces = [b"%x\r\n%s\r\n" % (len(p), p) for p in pieces] + [b"0\r\n\r\n"]
        handler.end_headers()
        # In several writes, as a server streaming a file does.
        for piece in pieces:
            handler.wfile.write(piece)
            handler.wfile.flush()

    def package_requests(self, fixture):
        with fixture.lock:
            return [(path, headers) for (_, path, _, headers) in fixture.requests if path.startswith(PACKAGE_PREFIX)]

    def manifest_requests(self, fixture):
        with fixture.lock:
            return [headers for (_, path, _, headers) in fixture.requests if path == MANIFEST_PATH]


# ---------------------------------------------------------------- the installed shell

class Installed:
    """The shell copied into <scratch>/installed/Plyx, started from there with
    a temporary folder of its own (TMPDIR) on the same file system."""

    def __init__(self, env):
        scratch = os.path.dirname(env.home)
        self.folder = os.path.join(scratch, "installed", INSTALLED_NAME)
        self.tmp = os.path.join(scratch, "tmp")
        os.makedirs(self.folder)
        os.makedirs(self.tmp)
        self.executable = os.path.join(self.folder, os.path.basename(env.args.shell))
        shutil.copy2(env.args.shell, self.executable)
        make_tree(self.folder, OLD_FILES)
        self.before = snapshot(self.folder)

    def start(self, env):
        return env.start(binary=self.executable, extra_env={"TMPDIR": self.tmp})

    def leftovers(self):
        """Staging folders left in TMPDIR or beside the bundle."""
        prefixes = ("shell_current_app", "shell_updated_app", ".shell_current_app", ".shell_updated_app")
        folders = (self.tmp, os.path.dirname(self.folder))
        return [n for f in folders for n in os.listdir(f) if n.startswith(prefixes)]


def prepare(env, variants):
    """The release server with the given variants, and an installed shell.
    variants: name -> dict(key=secret key path or None for the release key, flip=bool, sized=bool, manifest extras)."""
    check = runner.check
    check(env.args.update_keys, "the update cases need --update-keys")
    scratch = os.path.dirname(env.home)
    package, data, tree = make_package(scratch)
    release_key = os.path.join(env.args.update_keys, "release.key")
    server = ReleaseServer(env)
    manifests = {}
    for name, how in variants.items():
        how = dict(how)
        signature = sign(package, how.pop("key", None) or release_key)
        served = data
        if how.pop("flip", False):
            middle = len(data) // 2
            served = data[:middle] + bytes([data[middle] ^ 0x01]) + data[middle + 1:]
        manifests[name] = server.add(name, served, signature, **how)
    return server, Installed(env), manifests, len(data), tree


def page_results(env, event):
    found = runner.wait_for(lambda: env.fixture.reports(event=event) or env.fixture.reports(event="page-error"),
                            "the page did not report %s" % event)[0]
    runner.check(found.get("event") == event, "the page failed: %r" % found)
    return json.loads(found["results"])


def startup_check_declined(env, server):
    """The start-up task's own check (no variant header) was answered 204 and fetched nothing."""
    runner.wait_for(lambda: [h for h in server.manifest_requests(env.fixture) if VARIANT_HEADER not in h],
                    "the start-up update task did not ask for the manifest")


def check_download_events(events, size, announced):
    """Started (once, first), Progress for every piece, Finished (once, last); the pieces add up."""
    check = runner.check
    names = [e.get("event") for e in events]
    check(len(names) >= 3 and names[0] == "Started" and names[-1] == "Finished"
          and set(names[1:-1]) == {"Progress"}, "channel messages in this order: %r" % names)
    check(events[0] == {"event": "Started", "data": {"contentLength": announced}}, "Started: %r" % events[0])
    check(events[-1] == {"event": "Finished"}, "Finished: %r" % events[-1])
    pieces = [e["data"]["chunkLength"] for e in events[1:-1]]
    check(all(isinstance(p, int) and p > 0 for p in pieces) and sum(pieces) == size,
          "Progress pieces %r add up to %d, not the package's %d bytes" % (pieces, sum(pieces), size))


def installed_swapped(env, installed, shell, tree):
    check = runner.check
    now = snapshot(installed.folder)
    check(now == tree, "the installed folder does not hold exactly the new bundle: %r" % sorted(now))
    check(os.access(os.path.join(installed.folder, "plyx-desktop-e2e"), os.X_OK), "the new executable is not executable")
    check(not installed.leftovers(), "temporary folders were left: %r" % installed.leftovers())
    # The running shell goes on from its loaded code; nothing restarted it.
    check(shell.process.poll() is None, "the shell ended after installing")


# ---------------------------------------------------------------- cases

def case_update_check(env):
    """check from the page: metadata keys in order, date and body null when left out."""
    check = runner.check
    server, installed, manifests, _, _ = prepare(env, {
        "bare": {},
        "dated": {"notes": "Faster start-up.", "pub_date": "2024-05-01T10:00:00Z"},
        "current": {"version": "0.1.0"},
    })
    installed.start(env)
    startup_check_declined(env, server)
    results = page_results(env, "update-check")
    keys = ["rid", "currentVersion", "version", "date", "body", "rawJson"]
    rows = [("bare", None, None), ("dated", "2024-05-01T10:00:00Z", "Faster start-up.")]
    rids = set()
    for name, date, body in rows:
        answer = results[name]
        check(answer["ok"], "check %s failed: %r" % (name, answer))
        meta = json.loads(answer["text"])
        check(list(meta) == keys, "check %s keys %r" % (name, list(meta)))
        check(isinstance(meta["rid"], int) and 0 <= meta["rid"] < 2 ** 32, "rid %r" % meta["rid"])
        rids.add(meta["rid"])
        check((meta["currentVersion"], meta["version"]) == ("0.1.0", NEW_VERSION), "versions %r" % meta)
        check(meta["date"] == date and meta["body"] == body, "check %s date/body: %r" % (name, meta))
        check(meta["rawJson"] == manifests[name], "check %s rawJson %r" % (name, meta["rawJson"]))
    check(len(rids) == 2, "two checks gave one id")
    check(results["current"] == {"ok": True, "text": "null"}, "the running version offered: %r" % results["current"])
    page = [h for h in server.manifest_requests(env.fixture) if VARIANT_HEADER in h]
    check(len(page) == 3 and all(h.get("Accept") == "application/json" for h in page),
          "the page's manifest requests: %r" % page)
    check(not server.package_requests(env.fixture), "a check fetched a package")
    check(snapshot(installed.folder) == installed.before, "a check changed the installed folder")


def case_update_install(env):
    """download with its channel messages, then install: the installed folder holds the new bundle."""
    check = runner.check
    server, installed, _, size, tree = prepare(env, {"good": {}})
    shell = installed.start(env)
    startup_check_declined(env, server)
    results = page_results(env, "update-install")
    check(results["download"]["ok"], "download failed: %r" % results["download"])
    check_download_events(results["events"], size, size)
    check(results["install"] == {"ok": True, "text": "null"}, "install: %r" % results["install"])
    bytes_rid = json.loads(results["download"]["text"])
    check(results["again"] == {"ok": False, "text": "The resource id %d is invalid." % bytes_rid},
          "a second install of the same package: %r" % results["again"])
    fetched = server.package_requests(env.fixture)
    check([p for p, _ in fetched] == [PACKAGE_PREFIX + "good.tar.gz"], "packages fetched: %r" % fetched)
    check(fetched[0][1].get("Accept") == "application/octet-stream", "package request headers: %r" % fetched[0][1])
    installed_swapped(env, installed, shell, tree)


def case_update_bad_signature(env):
    """Packages that do not verify: the exact error, after Finished; the installed folder untouched."""
    check = runner.check
    server, installed, _, size, _ = prepare(env, {
        "foreign": {"key": foreign_secret_key(os.path.dirname(env.home))},
        "flipped": {"flip": True},
    })
    shell = installed.start(env)
    startup_check_declined(env, server)
    results = page_results(env, "update-bad-signature")
    rows = [("foreign", "download", "The signature was created with a different key than the one provided"),
            ("flipped", "download_and_install", "The signature verification failed")]
    for name, command, error in rows:
        got = results[name]
        check(got["answer"] == {"ok": False, "text": error}, "%s of %s answered %r" % (command, name, got["answer"]))
        check_download_events(got["events"], size, size)
    check(len(server.package_requests(env.fixture)) == 2, "packages fetched: %r" % server.package_requests(env.fixture))
    check(snapshot(installed.folder) == installed.before, "the installed folder changed")
    check(not installed.leftovers(), "temporary folders were left: %r" % installed.leftovers())
    check(shell.process.poll() is None, "the shell ended")


def case_update_download_and_install(env):
    """download_and_install in one call, from a server that sends no length."""
    check = runner.check
    server, installed, _, size, tree = prepare(env, {"unsized": {"sized": False}})
    shell = installed.start(env)
    startup_check_declined(env, server)
    results = page_results(env, "update-download-and-install")
    check(results["answer"] == {"ok": True, "text": "null"}, "download_and_install: %r" % results["answer"])
    check_download_events(results["events"], size, None)
    installed_swapped(env, installed, shell, tree)


def cases(run_case_module):
    """The cases above, bound to the runner's check, wait_for and Failure."""
    global runner
    runner = run_case_module
    return {name[5:]: fn for name, fn in globals().items() if name.startswith("case_update_")}
