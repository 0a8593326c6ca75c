#!/usr/bin/env python3
"""Writes the release: dist/sertools.zip in the FreeDOS package layout and
the programs' .COM files loose in dist/.

    package.py BUILD_DIR DIST_DIR
    package.py --check-texts      converts the texts only, writes nothing

The package holds

    APPINFO/SERTOOLS.LSM          the package description (LSM)
    BIN/<PROGRAM>.COM             the programs from BUILD_DIR/dos/
    DOC/SERTOOLS/SERTOOLS.TXT     the user's guide, code page 437, CR LF
    DOC/SERTOOLS/LICENSE.TXT      the licence, code page 437, CR LF
    SOURCE/SERTOOLS/SOURCES.ZIP   the project's own files and their MANIFEST

FreeDOS packages hold 8.3 names only, so the sources, whose names are
longer, travel in a zip of their own. The project's files are what
tools/project-files.sh lists: git's files in a git checkout, else those of
MANIFEST, which this script writes into SOURCES.ZIP so that its unpacked
tree builds the release again without git. Every entry carries the time of
the last commit (without git: the time of the newest project file), so the
same tree gives the same package.

The figures of the guide that the build knows are written {NAME} in
docs/sertools.txt and filled in from BUILD_DIR (FIGURES below), so they
follow every change of the programs; --check-texts fills in the widest
value each can take.
"""

import io
import re
import subprocess
import sys
import textwrap
import time
import zipfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent.parent
PACKAGE = "SERTOOLS"
VERSION = "1.0"  # the version text of the programs' banner
sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
from programs import Programs  # noqa: E402  (tools/programs.py: the program table)

PROGRAMS = tuple(upper for _, upper in Programs())
LICENSE_HOLDER_LINE = re.compile(r"^Copyright (?:\(c\)|\u00a9) \d{4} (.+)$", re.M)
GUIDE_SOURCE = ROOT / "docs" / "sertools.txt"
LICENSE_SOURCE = ROOT / "LICENSE"
MANIFEST = "MANIFEST"  # in SOURCES.ZIP: the project's files, one path a line
GUIDE_WIDTH = 79  # a DOS screen has 80 columns; the 80th would wrap

LSM_FIELDS = (
    ("Title", "Serial port utilities for DOS"),
    ("Version", VERSION),
    ("Entered-date", None),  # the package's date (package_time)
    ("Description", "Seven small programs for the COM ports: set the data rate (BAUDSET), "
     "reset a port to the DOS default (UartInit), switch DTR on or off (DTR), set the "
     "character format (FRAMESET), install a port in the BIOS COM list (BIOSPORT), "
     "exchange two COM assignments (BIOSXCHG), show every port as it is (COMINFO, which "
     "changes nothing). BAUDSET, UartInit, DTR, FRAMESET and BIOSPORT change a port or a COM "
     "entry only where a UART answers; BIOSXCHG checks neither address and exchanges the two "
     "entries as they are, an empty one too. The FIFOs of every port probed are put back "
     "as found, except on the ports that UartInit reset: it leaves their FIFOs off."),
    ("Keywords", "serial, COM, UART, 16550, baud rate, DTR, BIOS, FIFO"),
    ("Author", None),  # the licence holder, as LICENSE names it
    ("Maintained-by", None),
    ("Platforms", "DOS 2.0 or later on an 80386 or later processor"),
    ("Copying-policy", "MIT"),
)


# The guide's figures: {TOTAL_KB} the .COM files together, in KB;
# {LARGEST_COM_BYTES} the largest; {MEMORY_NEEDED_BYTES} the most memory a
# program needs from its PSP on, the link's __paragraphs_needed (the entry
# code refuses to run in less) times 16.
FIGURES = ("TOTAL_KB", "LARGEST_COM_BYTES", "MEMORY_NEEDED_BYTES")
SEGMENT = 0x10000  # a .COM file, its data and its stack share one 64 KB segment
WIDEST_FIGURES = {
    "TOTAL_KB": "%d" % (len(PROGRAMS) * SEGMENT // 1024),
    "LARGEST_COM_BYTES": "{:,}".format(SEGMENT - 0x100),
    "MEMORY_NEEDED_BYTES": "{:,}".format(SEGMENT),
}
PARAGRAPHS_NEEDED = re.compile(r"^\s*0x([0-9a-fA-F]+)\s+__paragraphs_needed = ", re.M)


def run(command: list) -> str:
    """Standard output of the command; a failure ends the script with one
    line."""
    try:
        done = subprocess.run(command, capture_output=True, text=True)
    except OSError as e:
        raise SystemExit("%s: %s" % (command[0], e.strerror))
    if done.returncode != 0:
        lines = done.stderr.strip().splitlines() or ["exit status %d" % done.returncode]
        raise SystemExit("%s: %s" % (" ".join(command), lines[-1]))
    return done.stdout


def is_git_checkout() -> bool:
    return (ROOT / ".git").exists()


def package_time(names: list) -> time.struct_time:
    """The time of the last commit; without git, the newest modification
    time of the project's files. Zip times are local times without a zone,
    and unzip sets each file's modification time from its entry read as
    local time, so the newest time read back as local time is the entry
    time of an unchanged source zip."""
    if is_git_checkout():
        return time.gmtime(int(run(["git", "-C", str(ROOT), "log", "-1", "--format=%ct"]).strip()))
    return time.localtime(max((ROOT / n).stat().st_mtime for n in names))


def dos_text(text: str, what: str) -> bytes:
    """UTF-8 text as code page 437 with CR LF line ends; refuses characters
    that code page 437 lacks and lines too wide for the screen."""
    lines = text.replace("\r\n", "\n").split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    for number, line in enumerate(lines, 1):
        if len(line) > GUIDE_WIDTH:
            raise SystemExit("%s:%d: %d characters, more than %d" % (what, number, len(line), GUIDE_WIDTH))
        if "\t" in line:
            raise SystemExit("%s:%d: a tab (DOS viewers expand tabs differently)" % (what, number))
        try:
            line.encode("cp437")
        except UnicodeEncodeError as e:
            raise SystemExit("%s:%d: %r is not in code page 437" % (what, number, line[e.start]))
    return "".join(line + "\r\n" for line in lines).encode("cp437")


def license_holder() -> str:
    """Who the licence names, so that the LSM names the same."""
    found = LICENSE_HOLDER_LINE.search(LICENSE_SOURCE.read_text(encoding="utf-8"))
    if not found:
        raise SystemExit("LICENSE: no \"Copyright (c) YEAR HOLDER\" line")
    return found.group(1).strip()


def paragraphs_needed(map_file: Path) -> int:
    try:
        found = PARAGRAPHS_NEEDED.search(map_file.read_text(errors="replace"))
    except OSError as e:
        raise SystemExit("%s: %s (the link map the DOS build writes)" % (map_file, e.strerror))
    if not found:
        raise SystemExit("%s: no __paragraphs_needed in the link map" % map_file)
    return int(found.group(1), 16)


def build_figures(build: Path, programs: dict) -> dict:
    """The guide's figures of these programs (name: bytes) and their links."""
    sizes = [len(data) for data in programs.values()]
    need = max(paragraphs_needed(build / "elf" / (name + ".map")) for name in programs) * 16
    return {
        "TOTAL_KB": "%d" % round(sum(sizes) / 1024),
        "LARGEST_COM_BYTES": "{:,}".format(max(sizes)),
        "MEMORY_NEEDED_BYTES": "{:,}".format(need),
    }


def fill_figures(text: str, figures: dict, what: str) -> str:
    """The text with each {NAME} replaced by its figure; a name that is no
    figure is refused with its line."""
    def figure(found: re.Match) -> str:
        if found.group(1) not in figures:
            line = text.count("\n", 0, found.start()) + 1
            raise SystemExit("%s:%d: {%s} is no figure of the build (%s)" %
                             (what, line, found.group(1), ", ".join(FIGURES)))
        return figures[found.group(1)]
    return re.sub(r"\{([A-Za-z_]+)\}", figure, text)


def lsm(date: time.struct_time) -> bytes:
    lines = ["Begin3"]
    for name, value in LSM_FIELDS:
        if name == "Entered-date":
            value = time.strftime("%Y-%m-%d", date)
        elif value is None:
            value = license_holder()
        # A long value goes on in lines that begin with blanks.
        wrapped = textwrap.wrap(value, GUIDE_WIDTH - 16)
        lines.append("%-15s %s" % (name + ":", wrapped[0]))
        lines += [" " * 16 + more for more in wrapped[1:]]
    lines.append("End")
    return dos_text("\n".join(lines) + "\n", "LSM")


def source_files() -> list:
    """The project's own files (git's, or MANIFEST's without git), as they
    are in the work tree (the programs are built from the work tree too)."""
    names = [n for n in run([str(ROOT / "tools" / "project-files.sh")]).split("\n") if n]
    names = [n for n in names if n != MANIFEST and (ROOT / n).is_file()]
    if not names:
        raise SystemExit("tools/project-files.sh lists no file of the project")
    return names


def add(archive: zipfile.ZipFile, name: str, data: bytes, date: time.struct_time) -> None:
    info = zipfile.ZipInfo(name, date_time=date[:6])
    info.create_system = 0  # MS-DOS: no Unix permission bits
    info.compress_type = zipfile.ZIP_DEFLATED
    archive.writestr(info, data, compresslevel=9)


def add_folder(archive: zipfile.ZipFile, name: str, date: time.struct_time) -> None:
    info = zipfile.ZipInfo(name.rstrip("/") + "/", date_time=date[:6])
    info.create_system = 0
    info.external_attr = 0x10  # the MS-DOS directory attribute
    archive.writestr(info, b"")


def sources_zip(names: list, date: time.struct_time) -> bytes:
    buffer = io.BytesIO()

    def add_source(name: str, data: bytes, mode: int) -> None:
        info = zipfile.ZipInfo(PACKAGE.lower() + "/" + name, date_time=date[:6])
        info.compress_type = zipfile.ZIP_DEFLATED
        info.external_attr = (0o100000 | mode) << 16  # keeps ./check and the scripts runnable
        archive.writestr(info, data, compresslevel=9)

    with zipfile.ZipFile(buffer, "w") as archive:
        for name in names:
            add_source(name, (ROOT / name).read_bytes(), (ROOT / name).stat().st_mode & 0o777)
        add_source(MANIFEST, "".join(n + "\n" for n in names).encode(), 0o644)
    return buffer.getvalue()


def texts(date: time.struct_time, figures: dict) -> dict:
    """The package's texts, converted for DOS, the guide with its figures
    filled in (each refused with one line when it breaks a rule)."""
    guide = str(GUIDE_SOURCE.relative_to(ROOT))
    return {
        "APPINFO/%s.LSM" % PACKAGE: lsm(date),
        "DOC/%s/%s.TXT" % (PACKAGE, PACKAGE): dos_text(
            fill_figures(GUIDE_SOURCE.read_text(encoding="utf-8"), figures, guide), guide),
        "DOC/%s/LICENSE.TXT" % PACKAGE: dos_text(LICENSE_SOURCE.read_text(encoding="utf-8"),
                                                  str(LICENSE_SOURCE.relative_to(ROOT))),
    }


def main() -> int:
    if sys.argv[1:] == ["--check-texts"]:
        # The date only fills the LSM's Entered-date, whose width is fixed;
        # the guide's figures, at their widest, fit wherever the build's do.
        checked = texts(time.gmtime(0), WIDEST_FIGURES)
        print("docs: %d texts (the guide, the licence, the LSM) in code page 437, at most %d columns" %
              (len(checked), GUIDE_WIDTH))
        return 0
    if len(sys.argv) != 3:
        raise SystemExit("usage: package.py BUILD_DIR DIST_DIR | package.py --check-texts")
    build, dist = Path(sys.argv[1]), Path(sys.argv[2])
    programs = {}
    for name in PROGRAMS:
        com = build / "dos" / (name + ".COM")
        if not com.is_file():
            raise SystemExit("%s is missing: the DOS build did not write it" % com)
        programs[name] = com.read_bytes()
    names = source_files()
    date = package_time(names)
    converted = texts(date, build_figures(build, programs))

    dist.mkdir(parents=True, exist_ok=True)
    for old in list(dist.glob("*.COM")) + list(dist.glob("*.zip")):
        old.unlink()
    package = dist / (PACKAGE.lower() + ".zip")
    with zipfile.ZipFile(package, "w") as archive:
        add_folder(archive, "APPINFO", date)
        add(archive, "APPINFO/%s.LSM" % PACKAGE, converted["APPINFO/%s.LSM" % PACKAGE], date)
        add_folder(archive, "BIN", date)
        for name, data in programs.items():
            add(archive, "BIN/%s.COM" % name, data, date)
        add_folder(archive, "DOC", date)
        add_folder(archive, "DOC/" + PACKAGE, date)
        for name in ("DOC/%s/%s.TXT" % (PACKAGE, PACKAGE), "DOC/%s/LICENSE.TXT" % PACKAGE):
            add(archive, name, converted[name], date)
        add_folder(archive, "SOURCE", date)
        add_folder(archive, "SOURCE/" + PACKAGE, date)
        add(archive, "SOURCE/%s/SOURCES.ZIP" % PACKAGE, sources_zip(names, date), date)
    for name, data in programs.items():
        (dist / (name + ".COM")).write_bytes(data)
    print(package)
    return 0


if __name__ == "__main__":
    sys.exit(main())
