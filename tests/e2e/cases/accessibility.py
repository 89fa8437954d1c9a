"""What a screen reader finds, read through the accessibility bus of a private
session bus with python3-pyatspi: the application by its name, the whole menu
bar, and the page's headings, field and button from inside the engine's
sandbox. Where the session bus offers no accessibility service, the web
processes do not complain about it on standard error."""

from accessibility_session import AccessibilitySession
from harness import *  # noqa: F401,F403

APP_NAME = "com.plyxapp.desktop"  # the toolkit names the application by its program name
MENU_TITLES = ["Plyx", "File", "Edit", "View", "Window", "Help"]
PAGE_NODES = [("heading", "Inbox overview"), ("heading", "Unread messages"), ("entry", "Search mail"),
              ("push button", "Compose message")]


def desktop_session(env, **options):
    env.display = Display(False)
    session = AccessibilitySession(env.display.name, env.home, env.artifacts, **options)
    env.sources.append(session)
    return session


def case_accessibility_tree(env):
    session = desktop_session(env)
    shell = env.start(extra_env=session.environment())
    shell.window()
    wait_for(lambda: env.fixture.reports(event="loaded"), "the page did not load")

    def complete():
        tree = session.tree(APP_NAME)
        nodes = [(node["role"], node["name"]) for node in tree["nodes"]]
        return tree if all(wanted in nodes for wanted in PAGE_NODES) else None
    try:
        tree = wait_for(complete, "the page's nodes did not reach the accessible tree", 60)
    except Failure:
        tree = session.tree(APP_NAME)
        raise Failure("the accessible tree of %s (apps: %r) lacks the page's nodes: %r"
                      % (APP_NAME, tree["apps"], [(n["role"], n["name"]) for n in tree["nodes"]][:200]))
    nodes = tree["nodes"]
    bars = [i for i, node in enumerate(nodes) if node["role"] == "menu bar"]
    check(len(bars) == 1, "menu bars in the tree: %d" % len(bars))
    depth = nodes[bars[0]]["depth"]
    # The menu bar's own children end where the tree climbs back to its depth.
    end = next((i for i in range(bars[0] + 1, len(nodes)) if nodes[i]["depth"] <= depth), len(nodes))
    titles = [node["name"] for node in nodes[bars[0] + 1:end] if node["depth"] == depth + 1]
    check(titles == MENU_TITLES, "the menu bar reads %r" % titles)
    check(any(node["role"] == "frame" and node["name"] == "Plyx" for node in nodes), "no window named Plyx")
    check(any(node["role"] == "document web" for node in nodes), "no web document in the tree")


case_accessibility_tree.page = "accessibility"


def case_accessibility_no_service(env):
    """A session bus without an accessibility service: the page loads and nothing reaches standard error
    (the harness checks every shell's standard error when the case ends)."""
    desktop_session(env, without_accessibility=True)
    shell = env.start(extra_env={"DBUS_SESSION_BUS_ADDRESS": env.sources[-1].address})
    shell.window()
    wait_for(lambda: env.fixture.reports(event="loaded"), "the page did not load")
    # A web process says it at its start; a second page load starts no new one, so give the first its moment.
    time.sleep(3)


case_accessibility_no_service.page = "accessibility"
