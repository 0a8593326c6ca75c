"""The program table, utilities/programs.def, for the Python tools: each
program's name as the user types it, its upper-case name (the .COM file,
the folder in lower case), its id and its sample command tail."""
import pathlib
import re

ROOT = pathlib.Path(__file__).resolve().parent.parent
LINE = re.compile(r'^PROGRAM\(([A-Za-z0-9]+), ([A-Z0-9]+), ([0-9]+), "([^"]*)"\)$')


def Table(root=ROOT):
    """[(name, upper, id, sample tail), ...] in the table's order."""
    programs = []
    for line in (pathlib.Path(root) / "utilities" / "programs.def").read_text().splitlines():
        m = LINE.match(line)
        if m:
            programs.append((m.group(1), m.group(2), int(m.group(3)), m.group(4)))
        elif line.startswith("PROGRAM("):
            raise SystemExit("utilities/programs.def: cannot read %r" % line)
    return programs


def Programs(root=ROOT):
    """[(name, upper), ...] in the table's order."""
    return [(name, upper) for name, upper, _, _ in Table(root)]
