#!/usr/bin/env python3
"""Serves the demo's hosted application (this folder's site/) over HTTPS on
loopback, with a certificate issued by the demo CA, until interrupted."""

import argparse
import functools
import http.server
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from https_server import HttpsServer, context_for  # noqa: E402


class Handler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def end_headers(self):
        self.send_header("Cache-Control", "no-store")
        super().end_headers()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    args = parser.parse_args()
    site = os.path.join(os.path.dirname(os.path.abspath(__file__)), "site")
    server = HttpsServer(("127.0.0.1", args.port), functools.partial(Handler, directory=site),
                         context_for(args.cert, args.key))
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
