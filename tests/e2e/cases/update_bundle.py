"""The updater and the folder the shell runs from: a folder without the
bundle marker (a shared bin folder, a download folder) is never an update's
target."""

import os

import update_fixture


def case_update_unmarked_folder(env):
    """Run from a folder without the marker: the page's check fails with the no-bundle error, nothing is fetched."""
    check = update_fixture.runner.check
    server, installed, _, _, _ = update_fixture.prepare(env, {"good": {}})
    os.remove(os.path.join(installed.folder, update_fixture.MARKER))
    with open(os.path.join(installed.folder, "other-tool"), "wb") as tool:
        tool.write(b"another program in the same folder\n")
    installed.before = update_fixture.snapshot(installed.folder)
    shell = installed.start(env)
    results = update_fixture.page_results(env, "update-unmarked-folder")
    check(results["check"] == {"ok": False, "text": "Failed to determine updater package extract path."},
          "check answered %r" % results["check"])
    check(not server.manifest_requests(env.fixture), "a manifest was requested: %r" % server.manifest_requests(env.fixture))
    check(not server.package_requests(env.fixture), "a package was fetched")
    check(update_fixture.snapshot(installed.folder) == installed.before, "the folder changed")
    check(not installed.leftovers(), "staging folders were left: %r" % installed.leftovers())
    check(shell.process.poll() is None, "the shell ended")
