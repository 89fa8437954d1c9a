#!/usr/bin/env python3
"""Serves the demo's hosted application over HTTPS on loopback, with a
certificate issued by the demo CA, until interrupted:
- this folder's site/ at /, and the page API package (page-api/) at /page-api/;
- with --release, a release: the manifest at /desktop/latest.json and its
  package under /desktop/packages/. The manifest is offered only to checks
  that carry the demo page's header: the shell's own start-up check gets
  "no update" (204), or it would install the release silently before anyone
  pressed the page's button;
- /demo/activity: what the page reports it did, printed here."""

import argparse
import functools
import http.server
import json
import os
import sys
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tools"))
from https_server import HttpsServer, context_for  # noqa: E402

SITE = os.path.join(HERE, "site")
PAGE_API = os.path.join(HERE, "..", "page-api")
PAGE_API_FILES = {"index.js", "errors.js"}
MANIFEST_PATH = "/desktop/latest.json"
PACKAGE_PREFIX = "/desktop/packages/"
PAGE_HEADER = "X-Plyx-Demo"


class Release:
    """A release folder as scripts/demo.sh writes it: latest.json and the package it names."""

    def __init__(self, folder, seconds):
        with open(os.path.join(folder, "latest.json"), "rb") as manifest:
            self.manifest = manifest.read()
        self.packages = {}
        for name in os.listdir(folder):
            if name.endswith(".tar.gz"):
                with open(os.path.join(folder, name), "rb") as package:
                    self.packages[name] = package.read()
        self.seconds = seconds  # spread each package over this long, so the progress shows


def answer(handler, status, kind, body, pieces=1, seconds=0.0):
    handler.send_response(status)
    handler.send_header("Content-Type", kind)
    handler.send_header("Content-Length", str(len(body)))
    handler.end_headers()  # adds Cache-Control
    if status == 204:
        return
    step = max(1, -(-len(body) // pieces))
    for start in range(0, len(body), step):
        handler.wfile.write(body[start:start + step])
        handler.wfile.flush()
        if seconds:
            time.sleep(seconds / pieces)


class Handler(http.server.SimpleHTTPRequestHandler):
    release = None
    on_activity = None

    def log_message(self, *args):
        pass

    def end_headers(self):
        self.send_header("Cache-Control", "no-store")
        super().end_headers()

    def do_GET(self):
        parsed = urllib.parse.urlsplit(self.path)
        if parsed.path == "/demo/activity":
            query = dict(urllib.parse.parse_qsl(parsed.query))
            (self.on_activity or print_activity)(query.get("event", "?"), json.loads(query.get("data", "{}")))
            return answer(self, 204, "text/plain", b"")
        if parsed.path.startswith("/page-api/"):
            name = parsed.path[len("/page-api/"):]
            if name not in PAGE_API_FILES:
                return answer(self, 404, "text/plain", b"not part of the page API")
            with open(os.path.join(PAGE_API, name), "rb") as module:
                return answer(self, 200, "text/javascript", module.read())
        if parsed.path == MANIFEST_PATH:
            if self.release is None or self.headers.get(PAGE_HEADER) != "page":
                return answer(self, 204, "application/json", b"")
            return answer(self, 200, "application/json", self.release.manifest)
        if parsed.path.startswith(PACKAGE_PREFIX):
            package = self.release and self.release.packages.get(parsed.path[len(PACKAGE_PREFIX):])
            if package is None:
                return answer(self, 404, "text/plain", b"no such package")
            return answer(self, 200, "application/gzip", package, pieces=100, seconds=self.release.seconds)
        return super().do_GET()


def print_activity(event, data):
    print("[page] %s %s" % (event, json.dumps(data)), flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--release", help="a folder with latest.json and the package it names")
    parser.add_argument("--download-seconds", type=float, default=4.0, help="how long a package download takes")
    args = parser.parse_args()
    Handler.release = Release(args.release, args.download_seconds) if args.release else None
    server = HttpsServer(("127.0.0.1", args.port), functools.partial(Handler, directory=SITE),
                         context_for(args.cert, args.key))
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
