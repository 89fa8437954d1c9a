#!/usr/bin/env python3
"""What the bridge's page scripts cost a call in the page, against the same
scripts of another revision, in one page of the engine.

The page (bench/pages/page_script_cost.html) holds one frame per revision and
carrier (bench/pages/page_script_frame.html): the document-start scripts as the
shell puts them in, over a stand-in network that answers at once, so the
engine's own round trip is left out. It runs blocks of calls one after another
(1000 small calls, 300 of a 50-field payload) in every frame in turn, in a bare
WebKitGTK program (plyx_scheme_baseline). Printed: microseconds per call, and
the ratio of this tree's scripts to the other revision's over neighbouring
blocks (median, lowest–highest)."""

import argparse
import html
import json
import os
import statistics
import subprocess
import sys

import page_bench
from bridge_roundtrip import ISOLATED

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
# The shell's order of the bridge's document-start scripts that a call runs through.
SCRIPTS = ("prelude", "carrier", "metadata", "pattern", "ipc", "core")
METADATA = json.dumps({"currentWindow": {"label": "main"}, "currentWebview": {"label": "main"}})


def script(revision, name):
    path = "bridge/scripts/%s.js" % name
    if revision is None:
        with open(os.path.join(ROOT, path)) as source:
            return source.read()
    return subprocess.run(["git", "-C", ROOT, "show", "%s:%s" % (revision, path)], check=True,
                          capture_output=True, text=True).stdout


def frame(revision, by_message):
    scripts = "".join("<script>%s</script>" % script(revision, name)
                      .replace("__SHELL_INVOKE_KEY_TEXT__", json.dumps("k" * 32))
                      .replace("__SHELL_METADATA__", METADATA) for name in SCRIPTS)
    return (page_bench.page_text("page_script_frame.html").replace("__FAIL_SCHEME__", json.dumps(by_message))
            .replace("__SCRIPTS__", scripts))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--baseline", required=True, help="plyx_scheme_baseline, a bare web view program")
    parser.add_argument("--pki", required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--against", required=True, help="the git revision whose scripts are the reference")
    parser.add_argument("--rounds", type=int, default=15)
    args = parser.parse_args()
    trees = {"this": None, "against": args.against}
    frames = {"%s-%s" % (tree, carrier): frame(revision, carrier == "message")
              for tree, revision in trees.items() for carrier in ("scheme", "message")}
    page = (page_bench.page_text("page_script_cost.html")
            .replace("__FRAMES__", "".join('<iframe id="%s" srcdoc="%s"></iframe>' % (name, html.escape(text))
                                           for name, text in frames.items()))
            .replace("__IDS__", json.dumps(list(frames))).replace("__ROUNDS__", str(args.rounds)))

    def route(handler, path):
        if path != "/":
            return False
        handler._send(200, "text/html", page, ISOLATED)
        return True

    url = "https://127.0.0.1:%d/" % args.port
    with page_bench.fixture_and_display(args.pki, args.port, page) as (fixture, display, work):
        fixture.route = route
        home = os.path.join(work, "home")
        os.makedirs(home)
        command = [os.path.abspath(args.baseline), url, os.path.abspath(os.path.join(args.pki, "ca.pem"))]
        process = page_bench.start(command, display, home, fixture)
        try:
            results = page_bench.wait_for_results(fixture, args.baseline, 900)
        finally:
            page_bench.stop(process)

    spread = lambda values: "%.2f (%.2f–%.2f)" % (statistics.median(values), min(values), max(values))  # noqa: E731
    print("%d rounds, blocks alternating (page-timed; cross-origin isolated: %s); this tree against %s"
          % (args.rounds, results["isolated"], args.against))
    for carrier in ("scheme", "message"):
        for kind, label in (("small", "small call"), ("wide", "50-field payload")):
            this, other = results["this-%s:%s" % (carrier, kind)], results["against-%s:%s" % (carrier, kind)]
            print("  %-7s %-17s this %-22s µs, against %-22s µs, ratio %s" % (
                carrier, label, spread(this), spread(other), spread([a / b for a, b in zip(this, other)])))
    return 0


if __name__ == "__main__":
    sys.exit(main())
