#!/usr/bin/env python3
"""The programs' layers, from the bottom up, and the rule they keep: a file
includes only files of its own layer and of the layers below it, and no two
modules (x.h and x.cpp are one module) include each other, directly or
round a longer circle.

    platform/   the platform operations (platform.h) and their DOS provider
    pc/         facts of the PC: bus type, DOS box, BIOS data-area words, flags
    uart/       the serial hardware layer
    frame/      the run-time frame: start-up, switches, console, guards
    utilities/  the port loop, the program table, one folder per program

sim/, tools/ and tests/ stand on top and may include any layer; no layer may
include them. platform/dos/com_main.cpp, the DOS build's entry into the
program that the build names, is the one file of the provider that reaches
up to the frame and the program table.

    layers.py [ROOT]      exit status 1 and one line per broken rule
"""
import pathlib
import re
import sys

LAYERS = ["platform", "pc", "uart", "frame", "utilities"]
ENTRY_INTO_PROGRAM = "platform/dos/com_main.cpp"
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
SOURCE_SUFFIXES = {".h", ".cpp", ".S", ".def"}


def Layer(path):
    top = path.split("/", 1)[0]
    return LAYERS.index(top) if top in LAYERS else None


def Includes(root):
    """{file: [(line number, included file)]} for every file of the layers."""
    found = {}
    for layer in LAYERS:
        for f in sorted((root / layer).rglob("*")):
            if f.suffix not in SOURCE_SUFFIXES or not f.is_file():
                continue
            name = f.relative_to(root).as_posix()
            found[name] = [(n, m.group(1)) for n, line in enumerate(f.read_text().splitlines(), 1)
                           if (m := INCLUDE.match(line))]
    return found


def UpwardIncludes(includes):
    problems = []
    for f, lines in includes.items():
        if f == ENTRY_INTO_PROGRAM:
            continue
        for n, target in lines:
            mine, theirs = Layer(f), Layer(target)
            if theirs is None and "/" in target:
                problems.append("%s:%d includes %s, which no layer may include" % (f, n, target))
            elif theirs is not None and theirs > mine:
                problems.append("%s:%d includes %s: %s/ lies above %s/" % (f, n, target, LAYERS[theirs],
                                                                            LAYERS[mine]))
    return problems


def Module(path):
    return re.sub(r"\.(h|cpp|S|def)$", "", path)


def ModuleCycles(includes):
    """Each circle of modules, as the list of its modules."""
    graph = {}
    for f, lines in includes.items():
        here = Module(f)
        graph.setdefault(here, set())
        for _, target in lines:
            if Layer(target) is not None and Module(target) != here:
                graph[here].add(Module(target))
    # Tarjan's strongly connected components.
    index, low, stack, on_stack, cycles = {}, {}, [], set(), []

    def Visit(v):
        index[v] = low[v] = len(index)
        stack.append(v)
        on_stack.add(v)
        for w in sorted(graph.get(v, ())):
            if w not in index:
                Visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            component = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                component.append(w)
                if w == v:
                    break
            if len(component) > 1:
                cycles.append(sorted(component))

    for v in sorted(graph):
        if v not in index:
            Visit(v)
    return cycles


def Check(root):
    includes = Includes(pathlib.Path(root))
    problems = UpwardIncludes(includes)
    for cycle in ModuleCycles(includes):
        problems.append("modules include each other: " + ", ".join(cycle))
    return problems, len(includes)


def main(argv):
    root = pathlib.Path(argv[0] if argv else pathlib.Path(__file__).resolve().parent.parent)
    problems, files = Check(root)
    for p in problems:
        print(p, file=sys.stderr)
    print("layers: %d files, %s" % (files, "%d broken rules" % len(problems) if problems else "one way, no circle"))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
