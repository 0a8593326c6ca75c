#!/usr/bin/env python3
"""tools/layers.py: the real tree keeps the rule, and small planted trees
that break it are reported, naming the files."""
import pathlib
import sys
import tempfile
import unittest

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent.parent
sys.path.insert(0, str(ROOT / "tools"))
import layers  # noqa: E402


def Tree(files):
    root = pathlib.Path(tempfile.mkdtemp())
    for name, includes in files.items():
        path = root / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text("".join('#include "%s"\n' % i for i in includes) + "int x;\n")
    return root


class Layers(unittest.TestCase):
    def test_the_project_keeps_the_rule(self):
        problems, files = layers.Check(ROOT)
        self.assertEqual(problems, [])
        self.assertGreater(files, 40)

    def test_planted_trees(self):
        cases = (
            ("one way down", {"pc/a.h": ["platform/platform.h"], "uart/b.cpp": ["pc/a.h", "uart/b.h"],
                              "uart/b.h": [], "platform/platform.h": []}, []),
            ("an include upwards", {"pc/a.cpp": ["uart/b.h"], "uart/b.h": []},
             ["pc/a.cpp:1 includes uart/b.h: uart/ lies above pc/"]),
            ("a layer including the simulator", {"frame/a.cpp": ["sim/machine.h"]},
             ["frame/a.cpp:1 includes sim/machine.h, which no layer may include"]),
            ("two modules in a circle", {"uart/a.cpp": ["uart/b.h"], "uart/a.h": [], "uart/b.cpp": ["uart/a.h"],
                                         "uart/b.h": []},
             ["modules include each other: uart/a, uart/b"]),
            ("three modules in a circle", {"frame/a.h": ["frame/b.h"], "frame/b.h": ["frame/c.h"],
                                           "frame/c.cpp": ["frame/a.h"]},
             ["modules include each other: frame/a, frame/b, frame/c"]),
            ("the DOS entry into the program", {"platform/dos/com_main.cpp": ["utilities/programs.h"],
                                                "utilities/programs.h": []}, []),
        )
        for what, files, expected in cases:
            with self.subTest(what):
                problems, _ = layers.Check(Tree(files))
                self.assertEqual(problems, expected)


if __name__ == "__main__":
    unittest.main()
