#!/usr/bin/env python3
"""Checks the direction of every #include "…" between our modules.

Each module may include itself and the modules of its row below; nothing points back up. A file
belongs to the module with the longest matching folder. A new module adds its row here.
A module whose CMakeLists.txt declares `nb_module(... USES a b ...)` may include only those (and
they must lie within its row), so each module says what it uses.
Inside `app/` the folders have rows of their own (APP_ROWS): a folder may include itself and the
folders of the rows below its own, never one of its row or above. Tests and fuzz targets may reach
any folder of the program.
Exits 1 and prints file:line for every include that breaks the map.
"""
import os
import re
import sys

CORE = ["hive", "base", "platform"]
ALLOWED = {
    "platform": [],
    "base": ["platform"],
    "hive": ["base", "platform"],
    "gateway": ["hive", "base", "platform"],
    "bees": ["gateway", "hive", "base", "platform"],
    "ui": ["base", "platform"],
    "ui/render": ["ui", "base", "platform"],
    "ui/qt": ["ui/render", "ui", "base", "platform"],
    "ui/gallery": ["ui/qt", "ui/render", "ui", "base", "platform"],
    "term": CORE,
    "git": CORE,
    "syntax": CORE,
    "sound": CORE,
    "world": CORE,
    "account": CORE,
    "update": CORE,
    # The desktop program's views and state: no Qt. Only its entry and the launch glue reach the host.
    "app": ["ui", "assets", "term", "git", "syntax", "sound", "world", "account", "update", "gateway", "hive",
            "base", "platform"],
    "app/main.cpp": ["app", "ui/qt", "ui/render", "ui", "hive", "base", "platform"],
    "app/launch": ["app", "assets", "ui/qt", "ui/render", "ui", "hive", "base", "platform"],
    "bench": None,  # benchmarks measure any module
    "cmake": [],
    "assets": [],
    "testing": ["base", "platform"],  # support for tests only
}
# The desktop program's folders, bottom row first. What a lower folder needs of a higher one
# reaches it as a callback or an interface the lower one declares.
APP_ROWS = [
    ("bottom", ["shell", "edge", "account"]),        # theme, texts, toasts, keys, settings, state
    ("parts", ["tip", "selection", "update"]),
    ("widgets", ["widgets"]),                       # buttons, containers, fields, file icons
    ("views", ["git", "reader", "terminal", "toast", "feed"]),
    ("views over views", ["files", "game_kit"]),   # the file views read the git state; the games' painting kit
    ("pages", ["meadow", "prefs", "ranks", "games"]),
    ("game view", ["game_view"]),
    ("workspace", ["workspace"]),                   # the window's state, its projects and their views
    ("window", ["switcher"]),                       # the root view: rail, floor, card, dashboard, switcher
    ("start", ["start"]),                           # the launch: builds the workspace and the window
    ("host", ["launch", "main.cpp"]),               # the Qt side
]
APP_ROW = {folder: i for i, (_, folders) in enumerate(APP_ROWS) for folder in folders}


def app_folder(path):
    """The folder of a path inside app/ ("shell" for "app/shell/theme.hpp"), else None."""
    parts = path.split("/")
    return parts[1] if len(parts) > 1 and parts[0] == "app" else None


# Every module's tests and fuzz targets may reach the shared test support.
TEST_SHARED = ["testing"]
# Tests may also reach these (a GL context for the renderer's golden images).
TEST_EXTRA = {
    "ui/render": ["ui/qt"],
    "ui/qt": ["account"],  # the real credential store under a session
    "app/launch": ["update", "account"],  # the program tests sign and serve releases, and stand in for the auth service
}
SKIP_DIRS = {".git", "build", "node_modules", "third_party", ".ci"}
SOURCE = re.compile(r"\.(c|cc|cpp|h|hpp)$")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


NB_MODULE = re.compile(r"nb_module\s*\((.*?)\)", re.S)
KEYWORDS = {"NAME", "USES", "DEPS", "PRIVATE_DEPS", "EXCLUDE"}


def declared_uses(root, bad):
    """Module folder -> the USES list of its nb_module call, for the modules that declare one."""
    uses = {}
    for name in ALLOWED:
        path = os.path.join(root, name, "CMakeLists.txt")
        if not os.path.exists(path):
            continue
        with open(path, encoding="utf-8") as fh:
            text = re.sub(r"#.*", "", fh.read())
        for call in NB_MODULE.findall(text):
            words = call.split()
            if "USES" not in words:
                continue
            listed = []
            for w in words[words.index("USES") + 1:]:
                if w in KEYWORDS:
                    break
                listed.append(w)
            allowed = ALLOWED[name]
            if allowed is not None:
                for u in listed:
                    if u not in allowed:
                        bad.append(f"{name}/CMakeLists.txt: module {name} USES {u}, which the module map does not let it use")
            uses[name] = [u for u in listed if allowed is None or u in allowed]
    return uses


def module_of(path):
    best = None
    for name in ALLOWED:
        if path == name or path.startswith(name + "/"):
            if best is None or len(name) > len(best):
                best = name
    return best


def main(root):
    bad = []
    uses = declared_uses(root, bad)
    for folder, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if d not in SKIP_DIRS)
        for f in sorted(files):
            if not SOURCE.search(f):
                continue
            full = os.path.join(folder, f)
            rel = os.path.relpath(full, root)
            top = rel.split(os.sep)[0]
            if top in ("scripts",) or os.sep not in rel:
                continue
            mod = module_of(rel)
            if mod is None:
                bad.append(f"{rel}: module {top!r} has no row in scripts/check_includes.py")
                continue
            allowed = ALLOWED[mod]
            if allowed is None:
                continue
            allowed = uses.get(mod, allowed)
            in_tests = "/tests/" in rel or "/fuzz/" in rel
            reach = set(allowed) | {mod}
            if in_tests:
                reach |= set(TEST_EXTRA.get(mod, [])) | set(TEST_SHARED)
            with open(full, encoding="utf-8", errors="replace") as fh:
                for n, line in enumerate(fh, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    target = m.group(1)
                    # Includes of files beside the source or of a test's own support folder.
                    if "/" not in target or target.startswith("support/"):
                        continue
                    other = module_of(target)
                    here, there = app_folder(rel), app_folder(target)
                    if here and there and here != there and not in_tests:
                        if here not in APP_ROW or there not in APP_ROW:
                            missing = here if here not in APP_ROW else there
                            bad.append(f"{rel}:{n}: app/{missing} has no row in APP_ROWS of scripts/check_includes.py")
                        elif APP_ROW[there] >= APP_ROW[here]:
                            bad.append(f"{rel}:{n}: app/{here} ({APP_ROWS[APP_ROW[here]][0]}) may not include \"{target}\" "
                                       f"(app/{there}, {APP_ROWS[APP_ROW[there]][0]}): only folders of the rows below")
                        continue
                    if other is None or other in reach:
                        continue
                    bad.append(f"{rel}:{n}: module {mod} may not include \"{target}\" ({other}); "
                               f"it may use {', '.join(sorted(reach - {mod})) or 'nothing of ours'}")
    for line in bad:
        print(line)
    if bad:
        print(f"include directions: {len(bad)} include(s) against the module map", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")))
