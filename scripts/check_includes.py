#!/usr/bin/env python3
"""Checks that no include of the project's own headers runs upwards through the layers.

The layers, lowest first: base, l10n, domain, platform, then httpserver and config, chaosnet and
requester, proxy and mockserver, app, api, desktop and dravomocks side by side, and the programs and
benchmarks at the top. Inside domain/, platform/ and app/ the libraries are ranked too (a library
includes only those ranked below it). A new folder of src/ gets its place here. A file may include
headers of its own rank and of the ranks below it. The shared test support (src/testing) sits
beside base; only test files may include it, and the layering holds for library sources, while a
test may reach any layer for the real peers it drives.

The rooms of the application layer (app/<subsystem>/) are given the parts they need: no file
in them, tests included, includes the session (app/session.h) or its storage core
(app/monitoring_session.h). Of the core's own folder a room's sources include only the interfaces
of app/hooks/; what every room shares (errors, events, the product) is app/shared/, ranked below
the rooms, so that no room links the core.

A room may be built of parts (app/monitoring/<part>/), each a library ranked like the others. A
part includes another part only through that part's interface header (<part>/monitoring_<part>.h),
and no file of a part, tests included, includes its owner's header (app/monitoring/monitoring_engine.h).
The room's interface (app/monitoring/monitoring.h), which its parts and the core share, ranks
below the parts.

The core (the files of app/ itself) includes of a part only its interface header and the
headers of the part's factories the subsystems name (CORE_PART_HEADERS).

The monitoring page's services (api/monitoring) are a library ranked above api/. A library source
of api/ includes of a monitoring part only its interface header, beside the engine's; one of
api/monitoring never includes the core's owners (API_MONITORING_REFUSED): it reaches the core
through the engine. No library source of api/ or of the monitoring room includes the workspace
database's storage (platform/storage/sqlite/) but the room's factory of its store
(PART_STORE_FACTORY). Tests may, for the real store they drive.

The front end (frontend/src) is checked too: a page does not import another page's folder, and
only bridge/ imports the transport (main.ts installs it).

Usage: check_includes.py [ROOT]   (ROOT: the checkout, by default the one holding this script)
Prints each upward include as "path:line: ..." and exits with 1 when there is any.
"""

import pathlib
import re
import sys

# Layer, then the rank inside it. Folders of domain/, platform/ and app/ are listed one by one.
RANK = {
    "base": (0, 0),
    "embedded": (0, 0),  # generated from resources/
    "testing": (0, 0),
    "l10n": (1, 0),
    "legal": (1, 0),
    "domain": (2, 0),  # a folder not listed below
    "domain/archive": (2, 0),
    "domain/identifier": (2, 0),
    "domain/notes": (2, 0),
    "domain/update": (2, 0),
    "domain/workspace": (2, 0),
    "domain/fieldpath": (2, 1),
    "domain/traffic": (2, 1),
    "domain/apiclient": (2, 2),
    "domain/certcheck": (2, 2),
    "domain/diff": (2, 2),
    "domain/mocks": (2, 2),
    "domain/chaos": (2, 3),
    "domain/contract": (2, 3),
    "domain/uptime": (2, 3),
    "domain/chain": (2, 4),
    "domain/alert": (2, 4),
    "domain/recorded": (2, 5),
    "platform": (3, 0),  # a folder not listed below
    "platform/capture": (3, 0),
    "platform/crash": (3, 0),
    "platform/htmlreport": (3, 0),
    "platform/keychain": (3, 0),
    "platform/libcurl": (3, 0),
    "platform/locale": (3, 0),
    "platform/network": (3, 0),
    "platform/osversion": (3, 0),
    "platform/process": (3, 0),
    "platform/safefs": (3, 0),
    "platform/servertrace": (3, 0),
    "platform/comparereport": (3, 1),
    "platform/contractreport": (3, 1),
    "platform/egress": (3, 1),
    "platform/filelock": (3, 1),
    "platform/logging": (3, 1),
    "platform/metrika": (3, 1),
    "platform/netinfo": (3, 1),
    "platform/paths": (3, 1),
    "platform/procinfo": (3, 1),
    "platform/reveal": (3, 1),
    "platform/storage/bodyfiles": (3, 1),
    "platform/truststore": (3, 1),
    "platform/certs": (3, 2),
    "platform/instance": (3, 2),
    "platform/storage/sqlite": (3, 2),
    "platform/storage/vault": (3, 2),
    "platform/updater": (3, 2),
    "platform/watch": (3, 2),
    "platform/mocktemplates": (3, 3),
    "platform/storage/archive": (3, 3),
    "platform/rootstores": (3, 3),
    "platform/storage/machine": (3, 3),
    "platform/tlsprobe": (3, 3),
    "platform/certcheck": (3, 4),
    "platform/certreport": (3, 5),
    "config": (4, 0),
    "httpserver": (4, 0),
    "chaosnet": (4, 1),
    "requester": (4, 1),
    "fetch": (4, 1),
    "chainrun": (4, 2),
    "proxy": (4, 2),
    "mockserver": (4, 2),
    "app/shared": (5, 0),  # errors, events and the product, below every room
    "app/traffic": (5, 1),
    "app/updates": (5, 1),
    "app/breakpoints": (5, 2),
    "app/client": (5, 2),
    "app/chains": (5, 3),
    "app/contracts": (5, 2),
    "app/mocks": (5, 2),
    "app/chaos": (5, 3),
    "app/mockservers": (5, 4),
    "app/monitoring/monitoring.h": (5, 4),  # the room's interface, below its parts
    "app/monitoring/checks": (5, 4),
    "app/certchecks": (5, 5),
    "app/monitoring/catalogue": (5, 5),
    "app/monitoring/insight": (5, 6),
    "app/monitoring/archives": (5, 7),
    "app/monitoring": (5, 8),  # the owner of the parts
    "app": (5, 10),  # the core and the interfaces of hooks/
    "api": (6, 0),
    "api/monitoring": (6, 1),  # the monitoring page's services
    "desktop": (7, 0),
    "dravomocks": (7, 0),
    "apps": (8, 0),
    "bench": (8, 0),
}
CORE_OWNERS = ("app/session.h", "app/monitoring_session.h")
PART_ROOMS = ("app/monitoring",)
PART_OWNERS = {"app/monitoring": "app/monitoring/monitoring_engine.h"}
CORE_PART_HEADERS = ("app/monitoring/checks/history_pruner.h", "app/monitoring/checks/monitoring_store.h")
API_MONITORING_REFUSED = ("app/runtime.h",) + CORE_OWNERS
PART_STORE_FACTORY = "src/app/monitoring/checks/monitoring_store.cpp"
SQLITE = "platform/storage/sqlite/"

INCLUDE = re.compile(r'^\s*#\s*include\s+"(([a-z0-9_]+)/[^"]*)"', re.MULTILINE)
TEST_FILE = re.compile(r"(_test(_support)?\.(h|cpp)$)|(^test_[a-z_]+\.(h|cpp)$)")
IMPORT = re.compile(r"""^\s*(?:import|export)\b[^'"]*?\bfrom\s+['"]([^'"]+)['"]|^\s*import\s+['"]([^'"]+)['"]""",
                    re.MULTILINE)


def library_of(parts):
    """The ranked folder (or header) a path below src/ or an include target belongs to, or None."""
    for length in range(len(parts), 0, -1):
        key = "/".join(parts[:length])
        if key in RANK:
            return key
    return None


def layer_of(root, path):
    parts = path.relative_to(root).parts
    if parts[0] == "src":
        return library_of(parts[1:-1]), "/".join(parts[1:-1])
    return parts[0], parts[0]


def part_of(folder):
    """The room and part a folder belongs to, when it is a part of a room; else None."""
    for room in PART_ROOMS:
        if folder.startswith(room + "/"):
            return room, folder[len(room) + 1:].split("/")[0]
    return None


def top_of(library):
    return library.split("/")[0]


def is_room(folder):
    return folder.startswith("app/") and folder.split("/")[1] != "hooks"


def check_sources(root):
    problems = []
    files = []
    for top in ("src", "apps", "bench"):
        base = root / top
        if base.is_dir():
            files += sorted(p for p in base.rglob("*") if p.suffix in (".h", ".cpp"))
    for path in files:
        layer, folder = layer_of(root, path)
        if layer is None:
            problems.append(f"{path.relative_to(root)}: folder {folder!r} has no layer")
            continue
        is_test = layer == "testing" or TEST_FILE.search(path.name) is not None
        text = path.read_text(encoding="utf-8", errors="replace")
        for match in INCLUDE.finditer(text):
            header, top = match.group(1), match.group(2)
            if top not in RANK and not any(k.startswith(top + "/") for k in RANK):
                continue  # not one of the project's folders
            target = library_of(tuple(header.split("/")))
            line = text.count("\n", 0, match.start()) + 1
            where = f"{path.relative_to(root)}:{line}"
            part = part_of(folder)
            target_part = part_of("/".join(header.split("/")[:-1]))
            if is_room(folder) and header in CORE_OWNERS:
                problems.append(f"{where}: {folder} includes {header}; give the room the parts it needs")
            elif part and header == PART_OWNERS[part[0]]:
                problems.append(f"{where}: {folder} includes {header}; a part is handed what it needs")
            elif part and target_part and target_part[0] == part[0] and target_part[1] != part[1] \
                    and header.split("/")[-1] != f"monitoring_{target_part[1]}.h":
                interface = f"{target_part[0]}/{target_part[1]}/monitoring_{target_part[1]}.h"
                problems.append(f"{where}: {folder} includes {header}; include the part's interface {interface}")
            elif not is_test and layer == "app" and target_part \
                    and header.split("/")[-1] != f"monitoring_{target_part[1]}.h" \
                    and header not in CORE_PART_HEADERS:
                interface = f"{target_part[0]}/{target_part[1]}/monitoring_{target_part[1]}.h"
                problems.append(f"{where}: the core includes {header}; include the part's interface {interface}")
            elif not is_test and (folder == "api/monitoring" or folder.startswith("api/monitoring/")) \
                    and header in API_MONITORING_REFUSED:
                problems.append(f"{where}: {folder} includes {header}; the page's services reach the core through the engine")
            elif not is_test and top_of(folder) == "api" and target_part \
                    and header.split("/")[-1] != f"monitoring_{target_part[1]}.h":
                interface = f"{target_part[0]}/{target_part[1]}/monitoring_{target_part[1]}.h"
                problems.append(f"{where}: {folder} includes {header}; api/ includes the part's interface {interface}")
            elif not is_test and header.startswith(SQLITE) \
                    and (top_of(folder) == "api" or folder == "app/monitoring" or part is not None) \
                    and path.relative_to(root).as_posix() != PART_STORE_FACTORY:
                problems.append(f"{where}: {folder} includes {header}; the room's store is made by its factory only")
            elif target is None:
                problems.append(f"{where}: {header} is in a folder with no layer")
            elif target == "testing" and not is_test:
                problems.append(f"{where}: only tests include testing/")
            elif is_test or target == layer:
                continue
            elif is_room(folder) and target == "app" and header.startswith("app/hooks/"):
                continue  # the interfaces a room implements
            elif is_room(folder) and target == "app":
                problems.append(f"{where}: {folder} includes {header} of the core; rooms share app/shared/")
            elif RANK[target][0] > RANK[layer][0]:
                problems.append(f"{where}: {top_of(layer)} includes {top_of(target)}/, a layer above it")
            elif RANK[target] > RANK[layer]:
                problems.append(f"{where}: {layer} includes {target}/, ranked above it")
    return problems


def check_frontend(root):
    problems = []
    src = root / "frontend" / "src"
    if not src.is_dir():
        return problems
    files = sorted(p for p in src.rglob("*") if p.suffix in (".ts", ".vue") and ".test." not in p.name)
    for path in files:
        rel = path.relative_to(src)
        text = path.read_text(encoding="utf-8", errors="replace")
        for match in IMPORT.finditer(text):
            spec = match.group(1) or match.group(2)
            if not spec.startswith("."):
                continue
            target = (path.parent / spec).resolve()
            try:
                target_rel = target.relative_to(src.resolve())
            except ValueError:
                continue
            line = text.count("\n", 0, match.start()) + 1
            where = f"frontend/src/{rel.as_posix()}:{line}"
            tparts = target_rel.parts
            if rel.parts[0] == "pages" and tparts[0] == "pages" and len(rel.parts) > 2 \
                    and len(tparts) > 2 and tparts[1] != rel.parts[1]:
                problems.append(f"{where}: page {rel.parts[1]} imports page {tparts[1]}")
            # main.ts installs the transport; everything else reaches it through bridge/.
            if tparts[:2] == ("bridge", "transport") and rel.parts[0] != "bridge" \
                    and rel.as_posix() != "main.ts":
                problems.append(f"{where}: only bridge/ talks to the transport")
    return problems


def check(root):
    return check_sources(root) + check_frontend(root)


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
