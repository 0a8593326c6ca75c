#!/usr/bin/env python3
"""Tests of the release packaging: the rules for the package's DOS texts,
the texts check of ./check docs, and the release and the format check in the
unpacked source zip, which has no git; with BUILD_DIR, also that ./release
there builds the same .COM files, byte for byte, as BUILD_DIR holds.

    package_test.py [SCRATCH_DIR [BUILD_DIR]]
                                      (ctest passes BUILD_DIR/package-test BUILD_DIR)
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent.parent
sys.path.insert(0, str(HERE))
import package  # noqa: E402

SCRATCH = None  # set from the command line
BUILD = None  # the build whose .COM files the source zip must build again


def run(command: list, cwd: Path = None) -> subprocess.CompletedProcess:
    return subprocess.run([str(c) for c in command], cwd=cwd, capture_output=True, text=True)


def unpack(data: Path, into: Path) -> None:
    """As unzip does: each file with the mode its entry records and the
    entry's time, read as local time, as its modification time."""
    with zipfile.ZipFile(data) as archive:
        for info in archive.infolist():
            target = into / info.filename
            target.parent.mkdir(parents=True, exist_ok=True)
            target.write_bytes(archive.read(info))
            os.chmod(target, (info.external_attr >> 16) & 0o777)
            stamp = time.mktime(info.date_time + (0, 0, -1))
            os.utime(target, (stamp, stamp))


def fake_build(folder: Path, sizes: dict = None, paragraphs: dict = None) -> Path:
    """A build folder holding a small .COM file for each program (or one of
    the size given) and its link map, whose only line the packaging reads
    gives the paragraphs the program needs (0x100 unless given)."""
    (folder / "dos").mkdir(parents=True)
    (folder / "elf").mkdir()
    for number, name in enumerate(package.PROGRAMS):
        code = bytes([0xB8, number, 0x4C, 0xCD, 0x21])
        size = (sizes or {}).get(name, len(code))
        (folder / "dos" / (name + ".COM")).write_bytes(code + bytes(size - len(code)))
        need = (paragraphs or {}).get(name, 0x100)
        (folder / "elf" / (name + ".map")).write_text(
            "                0x%08x                        __stack_top = .\n"
            "                0x%08x                        __paragraphs_needed = ((__stack_top + 0xf) / 0x10)\n"
            % (need * 16, need))
    return folder


def make_tree(folder: Path, files: dict) -> Path:
    """A tree without git holding the named files (path: text, or a
    Path to copy with its mode)."""
    for name, content in files.items():
        target = folder / name
        target.parent.mkdir(parents=True, exist_ok=True)
        if isinstance(content, Path):
            shutil.copy2(content, target)
        else:
            target.write_text(content, encoding="utf-8")
    return folder


class DosTextRules(unittest.TestCase):
    CASES = (
        # what, text, the DOS bytes or None, the refusal or None
        ("79 columns pass", "x" * 79 + "\n", b"x" * 79 + b"\r\n", None),
        ("80 columns refused, with the line", "ok\n" + "y" * 80 + "\n", None, "t:2: 80 characters, more than 79"),
        ("tab refused", "a\tb\n", None, "t:1: a tab (DOS viewers expand tabs differently)"),
        ("character code page 437 lacks", "5 \u20ac\n", None, "t:1: '\u20ac' is not in code page 437"),
        ("box drawing and accents converted", "\u2554\u2550\u2557 \u00e9\n", b"\xc9\xcd\xbb \x82\r\n", None),
        ("CR LF source not doubled", "a\r\nb\r\n", b"a\r\nb\r\n", None),
        ("last line end added", "a\nb", b"a\r\nb\r\n", None),
        ("empty lines kept", "a\n\n\nb\n", b"a\r\n\r\n\r\nb\r\n", None),
    )

    def test_cases(self):
        for what, text, expected, refusal in self.CASES:
            with self.subTest(what):
                if refusal is None:
                    self.assertEqual(package.dos_text(text, "t"), expected)
                else:
                    with self.assertRaises(SystemExit) as raised:
                        package.dos_text(text, "t")
                    self.assertEqual(str(raised.exception), refusal)


class TextsCheck(unittest.TestCase):
    """package.py --check-texts, the command of ./check docs, on a tree
    whose guide or licence breaks a rule."""

    def test_cases(self):
        guide = (ROOT / "docs" / "sertools.txt").read_text(encoding="utf-8")
        licence = (ROOT / "LICENSE").read_text(encoding="utf-8")
        guide_lines = guide.count("\n")
        cases = (
            # what, guide, licence, the refusal or None
            ("the shipped texts", guide, licence, None),
            ("a guide line of 80 columns", guide + "z" * 80 + "\n", licence,
             "docs/sertools.txt:%d: 80 characters, more than 79" % (guide_lines + 1)),
            ("a guide line with a tab", guide + "\tindented\n", licence,
             "docs/sertools.txt:%d: a tab (DOS viewers expand tabs differently)" % (guide_lines + 1)),
            ("a licence character code page 437 lacks", guide, licence.replace("(c)", "\u00a9", 1),
             "LICENSE:3: '\u00a9' is not in code page 437"),
        )
        for number, (what, guide_text, licence_text, refusal) in enumerate(cases):
            with self.subTest(what):
                tree = make_tree(Path(tempfile.mkdtemp(dir=SCRATCH)), {
                    "tools/release/package.py": HERE / "package.py",
                    "tools/programs.py": ROOT / "tools/programs.py",
                    "utilities/programs.def": ROOT / "utilities/programs.def",
                    "docs/sertools.txt": guide_text,
                    "LICENSE": licence_text,
                })
                done = run([sys.executable, "-B", tree / "tools/release/package.py", "--check-texts"])
                if refusal is None:
                    self.assertEqual(done.returncode, 0, done.stderr)
                    self.assertIn("code page 437", done.stdout)
                else:
                    self.assertNotEqual(done.returncode, 0)
                    self.assertEqual(done.stderr.strip(), refusal)


class FiguresFromTheBuild(unittest.TestCase):
    """The guide's {NAME} figures filled in from the build: the .COM files'
    sizes and the most memory a link says a program needs."""

    def test_the_packaged_guide_holds_the_build_figures(self):
        scratch = Path(tempfile.mkdtemp(dir=SCRATCH))
        last = package.PROGRAMS[-1]
        build = fake_build(scratch / "build", sizes={last: 10123}, paragraphs={package.PROGRAMS[0]: 0x301})
        done = run([sys.executable, "-B", HERE / "package.py", build, scratch / "dist"])
        self.assertEqual(done.returncode, 0, done.stderr)
        with zipfile.ZipFile(scratch / "dist" / "sertools.zip") as archive:
            guide = archive.read("DOC/SERTOOLS/SERTOOLS.TXT").decode("cp437")
        source = (ROOT / "docs" / "sertools.txt").read_text(encoding="utf-8")
        for name in package.FIGURES:
            self.assertIn("{%s}" % name, source, "the guide uses every figure")
        self.assertNotIn("{", guide)
        total_kb = round((10123 + 5 * (len(package.PROGRAMS) - 1)) / 1024)
        flat = " ".join(guide.split())
        self.assertIn("About %d KB of disk space" % total_kb, flat)
        self.assertIn("a single .COM file of at most 10,123 bytes,", flat)
        self.assertIn("It needs at most 12,304 bytes of memory", flat)

    def test_refusals(self):
        cases = (
            # what, the guide, a map to break, the refusal's end
            ("a name that is no figure", "a\n{LARGEST}\n", None, "t.txt:2: {LARGEST} is no figure of the build"),
            ("a map without the symbol", "{TOTAL_KB}\n", "x\n", ".map: no __paragraphs_needed in the link map"),
            ("no map", "{TOTAL_KB}\n", "", "(the link map the DOS build writes)"),
        )
        for what, guide, map_text, refusal in cases:
            with self.subTest(what):
                build = fake_build(Path(tempfile.mkdtemp(dir=SCRATCH)) / "build")
                map_file = build / "elf" / (package.PROGRAMS[0] + ".map")
                if map_text == "":
                    map_file.unlink()
                elif map_text is not None:
                    map_file.write_text(map_text)
                with self.assertRaises(SystemExit) as raised:
                    programs = {n: (build / "dos" / (n + ".COM")).read_bytes() for n in package.PROGRAMS}
                    package.fill_figures(guide, package.build_figures(build, programs), "t.txt")
                self.assertTrue(str(raised.exception).endswith(refusal) or refusal in str(raised.exception),
                                str(raised.exception))


class LsmNamesTheLicenceHolder(unittest.TestCase):
    def test_author_is_the_licence_holder(self):
        lsm = package.lsm(time.gmtime(0)).decode("cp437")
        holder = package.LICENSE_HOLDER_LINE.search((ROOT / "LICENSE").read_text()).group(1)
        self.assertIn("Author:         %s\r\n" % holder, lsm)
        self.assertIn("Maintained-by:  %s\r\n" % holder, lsm)
        self.assertNotIn("Primary-site", lsm, "there is no site to name")


class ReleaseFromSourceZip(unittest.TestCase):
    """The release built from this tree, its SOURCES.ZIP unpacked as unzip
    does, and the release and the format check run there, where there is no
    git."""

    @classmethod
    def setUpClass(cls):
        cls.scratch = Path(tempfile.mkdtemp(dir=SCRATCH))
        cls.build = fake_build(cls.scratch / "build")
        done = run([sys.executable, "-B", HERE / "package.py", cls.build, cls.scratch / "first"])
        if done.returncode != 0:
            raise AssertionError("package.py failed: " + done.stderr)
        cls.first = (cls.scratch / "first" / "sertools.zip").read_bytes()
        with zipfile.ZipFile(cls.scratch / "first" / "sertools.zip") as archive:
            (cls.scratch / "SOURCES.ZIP").write_bytes(archive.read("SOURCE/SERTOOLS/SOURCES.ZIP"))
        unpack(cls.scratch / "SOURCES.ZIP", cls.scratch / "unpacked")
        cls.tree = cls.scratch / "unpacked" / "sertools"

    def manifest(self) -> list:
        return (self.tree / "MANIFEST").read_text().splitlines()

    def test_manifest_lists_every_other_file_of_the_zip(self):
        with zipfile.ZipFile(self.scratch / "SOURCES.ZIP") as archive:
            entries = [i.filename for i in archive.infolist()]
        self.assertEqual(sorted("sertools/" + n for n in self.manifest()),
                         sorted(e for e in entries if e != "sertools/MANIFEST"))
        listed = run([ROOT / "tools/project-files.sh"]).stdout.splitlines()
        self.assertEqual(self.manifest(), [n for n in listed if (ROOT / n).is_file()])
        for needed in ("LICENSE", "check", "release", "tools/project-files.sh", "tools/release/package.py"):
            self.assertIn(needed, self.manifest())

    def test_unpacked_tree_has_no_git_and_lists_its_files_from_the_manifest(self):
        self.assertFalse((self.tree / ".git").exists())
        done = run([self.tree / "tools/project-files.sh"])
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout.splitlines(), self.manifest())

    def test_release_again_gives_the_same_package(self):
        done = run([sys.executable, "-B", self.tree / "tools/release/package.py", self.build, self.scratch / "again"])
        self.assertEqual(done.returncode, 0, done.stderr)
        again = (self.scratch / "again" / "sertools.zip").read_bytes()
        self.assertTrue(again == self.first, "the package built without git differs from the first")

    def test_release_there_builds_the_same_com_files(self):
        """./release in the unpacked tree builds the programs from its own
        sources, packs them with its own packer and unpacker, and ships the
        same bytes as the build of this tree."""
        if BUILD is None:
            self.skipTest("no BUILD_DIR given")
        done = run([self.tree / "release"], cwd=self.tree)
        self.assertEqual(done.returncode, 0, done.stderr[-3000:])
        with zipfile.ZipFile(self.tree / "dist" / "sertools.zip") as archive:
            for name in package.PROGRAMS:
                with self.subTest(name):
                    shipped = (BUILD / "dos" / (name + ".COM")).read_bytes()
                    self.assertTrue((self.tree / "dist" / (name + ".COM")).read_bytes() == shipped,
                                    "dist/%s.COM differs from the build's" % name)
                    self.assertTrue(archive.read("BIN/%s.COM" % name) == shipped)

    def test_format_check_checks_the_listed_sources(self):
        sources = [n for n in self.manifest()
                   if n.endswith((".cpp", ".h")) and not n.startswith("tests/dos/fixtures/")]
        self.assertGreater(len(sources), 0)
        done = run([self.tree / "tools/format-check.sh"])
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout.strip(), "format: %d files clean" % len(sources))


class WithoutGitOrManifest(unittest.TestCase):
    """A tree with neither git nor MANIFEST, or a MANIFEST of no use to the
    format check: a clear failure, never a pass on zero files."""

    def tree(self, files: dict) -> Path:
        return make_tree(Path(tempfile.mkdtemp(dir=SCRATCH)), dict({
            "tools/project-files.sh": ROOT / "tools/project-files.sh",
            "tools/format-check.sh": ROOT / "tools/format-check.sh",
            "tools/release/package.py": HERE / "package.py",
            "tools/programs.py": ROOT / "tools/programs.py",
            "utilities/programs.def": ROOT / "utilities/programs.def",
            ".clang-format": ROOT / ".clang-format",
        }, **files))

    def test_format_check_cases(self):
        clean = "int Twice(int x) {\n    return 2 * x;\n}\n"
        cases = (
            # what, files, exit status 0 or not, the line expected
            ("one clean file", {"MANIFEST": "a.cpp\nREADME.md\n", "a.cpp": clean, "README.md": "x\n"},
             True, "format: 1 files clean"),
            ("a badly formatted file", {"MANIFEST": "a.cpp\n", "a.cpp": "int   Twice(int x){return 2*x;}\n"},
             False, "a.cpp:1:"),
            ("no C++ file listed", {"MANIFEST": "README.md\n", "README.md": "x\n", "a.cpp": clean},
             False, "format: no C++ files found in the project's file list"),
            ("no MANIFEST", {"a.cpp": clean}, False, "has no MANIFEST: its file list is unknown"),
        )
        for what, files, passes, line in cases:
            with self.subTest(what):
                tree = self.tree(files)
                done = run([tree / "tools/format-check.sh"])
                self.assertEqual(done.returncode == 0, passes, done.stdout + done.stderr)
                self.assertIn(line, done.stdout + done.stderr)

    def test_release_without_manifest_fails_in_one_line(self):
        tree = self.tree({"docs/sertools.txt": "guide\n", "LICENSE": "licence\n"})
        build = fake_build(tree / "build")
        done = run([sys.executable, "-B", tree / "tools/release/package.py", build, tree / "dist"])
        self.assertNotEqual(done.returncode, 0)
        self.assertNotIn("Traceback", done.stderr)
        self.assertEqual(len(done.stderr.strip().splitlines()), 1, done.stderr)
        self.assertIn("has no MANIFEST: its file list is unknown", done.stderr)
        self.assertFalse((tree / "dist" / "sertools.zip").exists())


if __name__ == "__main__":
    if len(sys.argv) > 1:
        SCRATCH = Path(sys.argv.pop(1))
        shutil.rmtree(SCRATCH, ignore_errors=True)
        SCRATCH.mkdir(parents=True)
    if len(sys.argv) > 1:
        BUILD = Path(sys.argv.pop(1)).resolve()
    unittest.main(verbosity=1)
