#!/usr/bin/env python3
"""Checks that no include of the project's own headers runs upwards through the layers.

The layers, lowest first: base, l10n, domain, platform, then httpserver, chaosnet, proxy,
mockserver, config and requester side by side, app, api, desktop and dravomocks side by side, and the
programs and benchmarks at the top. A new folder of src/ gets its place here. A file may
include headers of its own layer and of the layers below it. The shared test support
(src/testing) sits beside base; only test files may include it, and the layering holds for
library sources, while a test may reach any layer for the real peers it drives.

Usage: check_includes.py [ROOT]   (ROOT: the checkout, by default the one holding this script)
Prints each upward include as "path:line: ..." and exits with 1 when there is any.
"""

import pathlib
import re
import sys

RANK = {
    "base": 0,
    "embedded": 0,  # generated from resources/
    "testing": 0,
    "l10n": 1,
    "legal": 1,
    "domain": 2,
    "platform": 3,
    "httpserver": 4,
    "chaosnet": 4,
    "proxy": 4,
    "mockserver": 4,
    "config": 4,
    "requester": 4,
    "chainrun": 4,
    "app": 5,
    "api": 6,
    "desktop": 7,
    "dravomocks": 7,
    "apps": 8,
    "bench": 8,
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z0-9_]+)/', re.MULTILINE)
TEST_FILE = re.compile(r"(_test(_support)?\.(h|cpp)$)|(^test_[a-z_]+\.(h|cpp)$)")


def layer_of(root, path):
    parts = path.relative_to(root).parts
    if parts[0] == "src":
        return parts[1]
    return parts[0]


def check(root):
    problems = []
    files = []
    for top in ("src", "apps", "bench"):
        base = root / top
        if base.is_dir():
            files += sorted(p for p in base.rglob("*") if p.suffix in (".h", ".cpp"))
    for path in files:
        layer = layer_of(root, path)
        if layer not in RANK:
            problems.append(f"{path.relative_to(root)}: folder {layer!r} has no layer")
            continue
        is_test = layer == "testing" or TEST_FILE.search(path.name) is not None
        text = path.read_text(encoding="utf-8", errors="replace")
        for match in INCLUDE.finditer(text):
            target = match.group(1)
            if target not in RANK:
                continue  # not one of the project's folders
            line = text.count("\n", 0, match.start()) + 1
            where = f"{path.relative_to(root)}:{line}"
            if target == "testing" and not is_test:
                problems.append(f"{where}: only tests include testing/")
            elif not is_test and RANK[target] > RANK[layer]:
                problems.append(f"{where}: {layer} includes {target}/, a layer above it")
    return problems


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parent.parent)
    problems = check(root.resolve())
    for problem in problems:
        print(problem)
    if problems:
        print(f"check_includes: {len(problems)} include(s) against the layers", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
