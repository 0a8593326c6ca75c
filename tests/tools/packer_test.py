#!/usr/bin/env python3
"""The packer, tools/compack.py: the shipped files' size limit, the same
bytes again from the same image, images that take its parse and its call
filter to their edges (each must come back whole from its own model of the
unpacker), and its refusals. The unpacker's 8086 code on such images runs
in the host tests (tests/binary_mode_test.cpp, tests/packed_stress.S).

    packer_test.py BUILD_DIR
"""
import os
import random
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tools"))
import compack  # noqa: E402
import programs  # noqa: E402

BUILD = None  # set from the command line
# The most a shipped .COM file may have.
SIZE_LIMIT = 6144
TEXT = b"Not enough memory to run this program.\r\n$"
# A program need above any test image's unpacker.
ROOMY = 0xFFF


def Read(*path):
    with open(os.path.join(*path), "rb") as f:
        return f.read()


def Noise(seed, count):
    r = random.Random(seed)
    return bytes(r.randrange(256) for _ in range(count))


class ShippedFiles(unittest.TestCase):

    def test_each_com_file_is_within_the_size_limit(self):
        for _, upper in programs.Programs():
            with self.subTest(upper):
                size = os.path.getsize(os.path.join(BUILD, "dos", upper + ".COM"))
                print("%s.COM: %d bytes" % (upper, size))
                self.assertLessEqual(size, SIZE_LIMIT)

    def test_the_same_image_packs_to_the_shipped_bytes_again(self):
        image = Read(BUILD, "elf", "BIOSXCHG.img")
        elf = os.path.join(BUILD, "elf", "BIOSXCHG.elf")
        unpacker = compack.Unpacker(os.path.join(BUILD, "elf", "UNPACKER.elf"))
        need = compack.comlayout.Symbols(elf)["__paragraphs_needed"]
        packed = [compack.Pack(image, unpacker, compack.MemoryText(elf, image), need)[0] for _ in range(2)]
        self.assertEqual(packed[0], packed[1])
        self.assertEqual(packed[0], Read(BUILD, "dos", "BIOSXCHG.COM"))


class EdgeImages(unittest.TestCase):
    """Each image packed behind the built unpacker, then unpacked by the
    packer's model of it: the move up, the decoding in place (a payload
    byte overwritten before it is read spoils the result), the calls turned
    back."""

    @classmethod
    def setUpClass(cls):
        cls.unpacker = compack.Unpacker(os.path.join(BUILD, "elf", "UNPACKER.elf"))

    CASES = (
        # what, image
        ("a literal run longer than the runs tried, no match in it", b"\x90" * 64 + Noise(1, 700) + b"\x90" * 64),
        ("a run of zeros: one match far longer than the lengths tried", bytes(6000)),
        # B repeats at the farthest offset, A beyond it.
        ("a repeat at the farthest offset and one beyond it",
         Noise(2, 300) + Noise(3, 40) + bytes(compack.LONGEST_OFFSET - 40) + Noise(3, 40) + Noise(2, 300)),
        ("66h E8h at the last place the scan takes, and a prefix before a prefix",
         bytes(200) + b"\x66\x66\xe8\xff\xff\xff\xff" + bytes(100) + b"\x66\xe8\x10\x20\x30\x40"),
        ("66h E8h one byte past the scan", bytes(200) + b"\x66\xe8\x10\x20\x30"),
        ("66h E8h inside the 4 bytes after one", bytes(300) + b"\x66\xe8\x66\xe8\x01\x02\x66\xe8\x00\x00" +
         bytes(300)),
        ("calls to one routine from everywhere",
         b"".join(b"\x66\xe8" + (0x1000 - 6 - 8 * k).to_bytes(4, "little", signed=True) + b"\x90\x90"
                  for k in range(400))),
    )

    def test_cases(self):
        for what, image in self.CASES:
            with self.subTest(what):
                self.assertEqual(compack.UnfilterCalls(compack.FilterCalls(image)), image)
                try:
                    com, facts = compack.Pack(image, self.unpacker, TEXT, ROOMY)
                except SystemExit as refused:
                    self.fail("refused: %s" % refused)
                # The head and text stay; payload and decoder move so that
                # the decoder lands where the facts say.
                kept = len(self.unpacker.head) + len(TEXT)
                moved = len(com) - kept
                target = facts["decoder"][0] - (moved - len(self.unpacker.decoder))
                self.assertEqual(compack.Unpack(com, compack.COM_ORIGIN + kept, target, moved), image)
                self.assertEqual(facts["decoder"][1], target + moved)
                self.assertLess(facts["unpacker_need"], ROOMY)

    def test_the_call_filter_turns_only_the_calls(self):
        image = bytes(10) + b"\x66\xe8\x00\x00\x00\x00" + b"\xe8\x00\x00" + b"\x66\xe8\xfa\xff\xff\xff"
        filtered = compack.FilterCalls(image)
        # Each target is the offset of the instruction after the call plus
        # its displacement; a lone E8h stays as it is.
        self.assertEqual(filtered[12:16], (0x100 + 16).to_bytes(4, "little"))
        self.assertEqual(filtered[16:19], b"\xe8\x00\x00")
        self.assertEqual(filtered[21:25], (0x100 + 25 - 6).to_bytes(4, "little"))


class Refusals(unittest.TestCase):

    def setUp(self):
        self.unpacker = compack.Unpacker(os.path.join(BUILD, "elf", "UNPACKER.elf"))

    def refusal(self, *arguments):
        with self.assertRaises(SystemExit) as raised:
            compack.Pack(*arguments)
        return str(raised.exception)

    def test_an_image_that_does_not_shrink(self):
        self.assertIn("nothing is gained by packing", self.refusal(Noise(4, 3000), self.unpacker, TEXT, ROOMY))

    def test_a_program_that_needs_no_more_memory_than_the_unpacker(self):
        image = bytes(4000)
        self.assertIn("the program's own memory check would never be the one that refuses",
                      self.refusal(image, self.unpacker, TEXT, compack.Paragraphs(0x100 + len(image))))

    def test_an_unpacker_with_an_instruction_newer_than_the_8086(self):
        folder = tempfile.mkdtemp()
        try:
            source = Read(os.path.dirname(__file__), "..", "..", "platform", "dos", "unpacker.S").decode()
            # The assembler refuses PUSH imm under .arch i8086; its bytes get through.
            source = source.replace("literal_run:\n", "literal_run:\n    .byte 0x6A, 0x01\n", 1)
            planted = os.path.join(folder, "unpacker.S")
            with open(planted, "w") as f:
                f.write(source)
            obj, elf = planted[:-2] + ".o", planted[:-2] + ".elf"
            subprocess.run(["gcc", "-m16", "-c", planted, "-o", obj], check=True)
            subprocess.run(["ld", "-m", "elf_i386", "-Ttext", "0x100", "-e", "UnpackerHead", "-o", elf, obj],
                           check=True)
            with self.assertRaises(SystemExit) as raised:
                compack.Unpacker(elf)
            self.assertIn("not an 8086 instruction", str(raised.exception))
            self.assertIn("push 0x1", str(raised.exception))
        finally:
            shutil.rmtree(folder)


if __name__ == "__main__":
    BUILD = sys.argv.pop(1)
    unittest.main(verbosity=1)
