#!/usr/bin/env python3
"""Checks that the tree keeps its layers.

  check-includes.py               every #include "..." between folders follows the table below,
                                  docs/architecture.md shows the same table, and no CMake file
                                  hides a link ($<TARGET_FILE:...> in a link, a deferred call)
  check-includes.py --graph DIR   also: the CMake target graph of the build in DIR has no cycle, and
                                  every library links only libraries its folder may include
  check-includes.py --self-test   shows that each check catches what it is there for

A folder may include the folders of its row and, through them, everything those may include.
A folder's tests/ may include what the folder may, and the rows of TEST_EXTRA. A folder of the
tree that has no row is an error: a new folder gets its row here (and in docs/architecture.md).
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile

# The allowed include directions, lowest layers first.
LAYERS = {
    # ground: the platform the system runs on
    "platform/win32": [],
    "platform/maxsdk": ["platform/win32"],
    "platform/scenedesc": ["platform/maxsdk"],
    # device libraries and headset runtimes (stand-ins and fakes)
    "platform/gpu": ["platform/win32"],
    "platform/headsets": ["platform/win32"],
    # the family contract
    "foundation": ["platform/win32"],
    "plugins/contract": ["foundation"],
    "output": ["plugins/contract"],
    # the image file library of the system; the core stand-in reads its bitmaps through it
    "imageio": ["output"],
    # the renderer core and the production plug-in, built on the contract
    "platform/core": ["output", "imageio"],
    "platform/prodrender": ["output", "platform/maxsdk"],
    # the renderer core's GPU device libraries (loaded at run time), on the foundation
    "platform/gpu/devices": ["foundation"],
    # the system
    "plugins": ["platform/core", "platform/prodrender", "platform/hostplugins/zovari"],
    "imagefiles": ["imageio", "output"],
    "export/scene": ["plugins"],
    "export/textures": ["export/scene", "imageio"],
    "export/materials": ["export/textures"],
    "vrdisplay": ["platform/core", "platform/maxsdk", "platform/gpu", "platform/headsets"],
    "session": ["export/materials", "imagefiles", "vrdisplay", "platform/gpu/devices"],
    # the host plays 3ds Max: it reaches the modules through their entry points only; it writes
    # its images through the image library's writer plugin, linked into the program
    "host": ["platform/scenedesc", "platform/headsets", "platform/hostplugins/zovari", "imagefiles"],
    # benchmarks and fuzz targets drive any library
    "bench": ["*"],
    "fuzz": ["*"],
    # helpers of the tests and benchmarks, a folder for what each part stands on
    "testsupport": [],
    "testsupport/host": ["platform/maxsdk"],
    "testsupport/engine": ["plugins", "testsupport"],
    "testsupport/bench": ["plugins", "testsupport"],
    # the fluid-simulation plug-in's stand-in: its interfaces and its objects
    "platform/hostplugins/zovari": ["platform/maxsdk", "foundation"],
}

# What tests may include beyond their folder's row.
TEST_EXTRA = {
    # test scenes are written as scene descriptions; outside commands and temporary folders
    "*": ["platform/scenedesc", "testsupport"],
    # the core's tests drive its plugin scene with the exporters' parameter classes
    "platform/core": ["plugins", "testsupport/engine"],
    # the scene files' production settings are set on the production plug-in itself
    "platform/scenedesc": ["platform/prodrender", "testsupport/host"],
    # a renderer that renders nothing stands in for the host's renderers
    "platform/maxsdk": ["testsupport/host"],
    "export/materials": ["testsupport/host"],
    "session": ["testsupport/host"],
    # the lights' image test renders the exported scene with the core's engine
    "export/scene": ["testsupport/host", "testsupport/engine"],
}

SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def closure(folder):
    """Every folder that `folder` may include, itself first."""
    seen = [folder]
    todo = list(LAYERS[folder])
    while todo:
        f = todo.pop()
        if f == "*":
            return ["*"]
        if f not in seen:
            seen.append(f)
            todo.extend(LAYERS[f])
    return seen


def owner(path):
    """The folder of the table that holds `path` (the longest match), or None."""
    best = None
    for f in LAYERS:
        if path.startswith(f + "/") and (best is None or len(f) > len(best)):
            best = f
    return best


def source_files(root):
    for top in sorted(os.listdir(root)):
        if top.startswith(".") or top.startswith("build") or not os.path.isdir(os.path.join(root, top)):
            continue
        for dirpath, dirnames, filenames in os.walk(os.path.join(root, top)):
            dirnames[:] = sorted(d for d in dirnames if d != "data")
            for name in sorted(filenames):
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.relpath(os.path.join(dirpath, name), root)


def check_includes(root):
    errors = []
    allowed_cache = {}
    for path in source_files(root):
        src = owner(path)
        if src is None:
            errors.append(f"{path}: its folder has no row in the table of {os.path.basename(__file__)}")
            continue
        is_test = path[len(src):].startswith("/tests/")
        key = (src, is_test)
        if key not in allowed_cache:
            allowed = closure(src)
            if is_test:
                for extra in TEST_EXTRA.get("*", []) + TEST_EXTRA.get(src, []):
                    allowed = allowed + closure(extra)
            allowed_cache[key] = allowed
        allowed = allowed_cache[key]
        if "*" in allowed:
            continue
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            for lineno, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                target = owner(m.group(1))
                if target is not None and target not in allowed:
                    errors.append(f"{path}:{lineno}: {src} may not include {target} ({m.group(1)})")
    return errors


def check_documented_table(root):
    """The table of docs/architecture.md says what LAYERS says."""
    path = os.path.join(root, "docs", "architecture.md")
    if not os.path.exists(path):
        return [f"{os.path.relpath(path, root)} is missing"]
    documented = {}
    row = re.compile(r"^\|\s*(`[^|]+)\|\s*([^|]+)\|\s*$")
    with open(path, encoding="utf-8") as f:
        for line in f:
            m = row.match(line)
            if not m:
                continue
            folders = re.findall(r"`([^`]+)`", m.group(1))
            if not folders or any(x not in LAYERS for x in folders):
                continue
            edges = re.findall(r"`([^`]+)`", m.group(2))
            if m.group(2).strip() == "anything":
                edges = ["*"]
            for x in folders:
                documented[x] = sorted(edges)
    errors = []
    for folder, edges in LAYERS.items():
        if documented.get(folder) != sorted(edges):
            errors.append(f"docs/architecture.md: the row of {folder} says {documented.get(folder)}, the table {edges}")
    return errors


def check_cmake_lists(root):
    """No link hidden from CMake: no archive linked by file name, no deferred call."""
    errors = []
    for dirpath, dirnames, filenames in os.walk(root):
        rel = os.path.relpath(dirpath, root)
        if rel != "." and (rel.split(os.sep)[0].startswith(("build", "."))):
            dirnames[:] = []
            continue
        for name in filenames:
            if name != "CMakeLists.txt" and not name.endswith(".cmake"):
                continue
            path = os.path.join(dirpath, name)
            text = open(path, encoding="utf-8").read()
            code = re.sub(r"#[^\n]*", "", text)
            for m in re.finditer(r"\b(target_link_libraries|link_libraries)\s*\(([^)]*)\)", code):
                if "$<TARGET_FILE" in m.group(2):
                    errors.append(f"{os.path.relpath(path, root)}: {m.group(1)} links a file by $<TARGET_FILE:...>")
            if re.search(r"cmake_language\s*\(\s*DEFER", code):
                errors.append(f"{os.path.relpath(path, root)}: a deferred call (cmake_language(DEFER ...))")
    return errors


def read_graph(dot_path):
    """The targets of a `cmake --graphviz` file: names and shapes by node, and the links."""
    names, shapes, edges = {}, {}, []
    node = re.compile(r'^\s*"(node\d+)"\s*\[\s*label\s*=\s*"([^"]+)",\s*shape\s*=\s*(\w+)')
    edge = re.compile(r'^\s*"(node\d+)"\s*->\s*"(node\d+)"')
    with open(dot_path, encoding="utf-8") as f:
        for line in f:
            m = node.match(line)
            if m:
                names[m.group(1)] = m.group(2)
                shapes[m.group(1)] = m.group(3)
                continue
            m = edge.match(line)
            if m:
                edges.append((m.group(1), m.group(2)))
    graph = {n: [] for n in names}
    for a, b in edges:
        graph.setdefault(a, []).append(b)
    return names, shapes, graph


def find_cycle(graph):
    """One cycle of the graph as a list of nodes, or None."""
    state = {}
    stack = []

    def visit(n):
        state[n] = 1
        stack.append(n)
        for m in graph.get(n, []):
            if state.get(m) == 1:
                return stack[stack.index(m):] + [m]
            if m not in state:
                found = visit(m)
                if found:
                    return found
        stack.pop()
        state[n] = 2
        return None

    sys.setrecursionlimit(10000)
    for n in sorted(graph):
        if n not in state:
            found = visit(n)
            if found:
                return found
    return None


def target_folders(build_dir):
    """Target name -> the source folder that defines it, from the build's target list."""
    folders = {}
    with open(os.path.join(build_dir, "CMakeFiles", "TargetDirectories.txt"), encoding="utf-8") as f:
        for line in f:
            m = re.match(r"^(.*)/CMakeFiles/([^/]+)\.dir$", line.strip())
            if m:
                folders[m.group(2)] = os.path.relpath(m.group(1), build_dir).replace(os.sep, "/")
    return folders


def check_target_graph(names, shapes, graph, folders):
    errors = []
    cycle = find_cycle(graph)
    if cycle:
        errors.append("the target graph has a cycle: " + " -> ".join(names[n] for n in cycle))
    # Libraries link downwards only; programs (tests, the host, benchmarks) link what they test.
    for a, targets in sorted(graph.items()):
        if shapes.get(a) == "egg":
            continue
        src = folders.get(names[a])
        if src not in LAYERS:
            continue
        allowed = closure(src)
        if "*" in allowed:
            continue
        for b in targets:
            dst = folders.get(names[b])
            if dst in LAYERS and dst not in allowed:
                errors.append(f"{names[a]} ({src}) links {names[b]} ({dst}), which its folder may not include")
    return errors


def check_graph(build_dir):
    with tempfile.TemporaryDirectory() as tmp:
        dot = os.path.join(tmp, "targets.dot")
        subprocess.run(["cmake", f"--graphviz={dot}", "."], cwd=build_dir, check=True,
                       stdout=subprocess.DEVNULL)
        names, shapes, graph = read_graph(dot)
    if len(names) < 2:
        return [f"{build_dir}: the target graph is empty"]
    return check_target_graph(names, shapes, graph, target_folders(build_dir))


def self_test():
    """Each check on a small made-up case it must reject, and on one it must accept."""
    failures = []

    def expect(what, errors, count):
        if len(errors) != count:
            failures.append(f"{what}: {len(errors)} error(s), expected {count}: {errors}")

    with tempfile.TemporaryDirectory() as root:
        def write(path, text):
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            with open(os.path.join(root, path), "w", encoding="utf-8") as f:
                f.write(text)

        write("foundation/a.h", '#include "foundation/b.h"\n#include "platform/win32/windows.h"\n')
        write("output/ok.h", '#include "plugins/contract/pluginbase.h"\n#include "foundation/a.h"\n')
        write("platform/core/tests/t.cpp", '#include "plugins/paramregistry.h"\n')
        expect("allowed includes", check_includes(root), 0)
        write("platform/core/up.h", '#include "plugins/paramregistry.h"\n')
        write("plugins/contract/up.h", '  #  include "plugins/listparams.h"\n')
        write("notatable/x.cpp", "\n")
        expect("upward includes and a folder without a row", check_includes(root), 3)

        rows = ["| `%s` | %s |" % (f, ", ".join("`%s`" % e for e in edges) or "nothing") for f, edges in LAYERS.items()]
        write("docs/architecture.md", "\n".join(rows).replace("`*`", "anything") + "\n")
        expect("the documented table", check_documented_table(root), 0)
        write("docs/architecture.md", "\n".join(rows[1:]).replace("`*`", "anything") + "\n| `platform/win32` | `foundation` |\n")
        expect("a documented row that differs", check_documented_table(root), 1)

        write("a/CMakeLists.txt", "# $<TARGET_FILE:x> in a comment\ntarget_link_libraries(t PRIVATE y)\n")
        expect("plain links", check_cmake_lists(root), 0)
        write("b/CMakeLists.txt", "target_link_libraries(t\n  PRIVATE $<TARGET_FILE:x>)\ncmake_language(DEFER CALL f)\n")
        expect("hidden links", check_cmake_lists(root), 2)

    names = {"n0": "tk_core", "n1": "tk_plugins", "n2": "tk_core_tests", "n3": "tk_output"}
    shapes = {"n0": "octagon", "n1": "octagon", "n2": "egg", "n3": "octagon"}
    folders = {"tk_core": "platform/core", "tk_plugins": "plugins", "tk_core_tests": "platform/core",
               "tk_output": "output"}
    graph = {"n0": ["n3"], "n1": ["n0"], "n2": ["n1", "n0"], "n3": []}
    expect("a downward graph", check_target_graph(names, shapes, graph, folders), 0)
    graph["n3"] = ["n1"]
    expect("a cycle through an upward link", check_target_graph(names, shapes, graph, folders), 2)

    for f in failures:
        print("self-test: " + f, file=sys.stderr)
    return failures


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--graph", metavar="BUILD_DIR", help="also check the CMake target graph of this build")
    parser.add_argument("--self-test", action="store_true", help="check the checks on made-up cases")
    args = parser.parse_args()
    if args.self_test:
        return 1 if self_test() else 0
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    errors = check_includes(root) + check_cmake_lists(root) + check_documented_table(root)
    if args.graph:
        errors += check_graph(args.graph)
    for e in errors:
        print(e, file=sys.stderr)
    if errors:
        print(f"{len(errors)} layering error(s)", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
