#!/usr/bin/env python3
"""Packs a linked DOS program into the .COM file that ships: the unpacker
(platform/dos/unpacker.S, linked on its own) followed by the program's image
packed, which the unpacker rebuilds at 100h before it jumps there.

    compack.py PROGRAM.elf PROGRAM.img UNPACKER.elf OUT.COM OUT.pack

PROGRAM.img is the linked image (the flat binary of PROGRAM.elf, what DOS
would load at 100h). The packing is deterministic: the same image and
unpacker give the same bytes.

The coding (the unpacker's comment has the bit stream): LZ77 with an
optimal parse, Elias-gamma lengths, a one-bit choice of the last offset
after a literal run, and the targets of the program's 32-bit calls (66h E8h
rel32) turned into addresses first, so that calls of one routine repeat.

OUT.pack, the facts of the packed file, hexadecimal:

    file_size N         bytes of OUT.COM
    unpacker_need P     paragraphs from the PSP on that the unpacker needs
                        and checks for: the image, the payload and decoder
                        moved up, and a reserve for the stack
    program_need P      paragraphs the program's entry code checks for (the
                        link's __paragraphs_needed: image, .bss, stack)
    memory_need P       the larger of the two: what the program needs
    decoder START END   where the decoder runs (offsets in the segment)
"""
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import comlayout  # noqa: E402

COM_ORIGIN = 0x100
SEGMENT_END = 0x10000
PLACEHOLDER = 0x1234
PARAGRAPH = 16
# Stack the unpacker leaves room for above its own bytes: SP starts at the
# top of the memory DOS gives the program, and the unpacker's calls and any
# interrupt handler that runs meanwhile (the BIOS's, resident programs')
# push below it.
STACK_RESERVE = 256
# The stream's end: gamma(256) where a new offset's high bits + 1 would be.
END_MARK = 256

# ---------------------------------------------------------------------------
# The call filter: 66h E8h rel32 -> 66h E8h target (both 32-bit, the target
# as an offset in the segment). The scan is the unpacker's: a 66h found at
# an index up to len - 6, followed by E8h, has its 4 bytes after the E8h
# turned, and the scan goes on after them; decisions only read bytes that
# no turn changes, so the unpacker's scan of the filtered image finds the
# same places.
# ---------------------------------------------------------------------------


def CallSites(image):
    """Indexes of the E8h bytes whose 4 following bytes are turned."""
    sites = []
    remaining = len(image) - 5  # the 66h may be at index 0 .. len - 6
    i = 0
    while remaining > 0:
        found = image.find(b"\x66", i, i + remaining)
        if found < 0:
            break
        remaining -= found + 1 - i
        i = found + 1
        if image[i] != 0xE8:
            continue
        sites.append(i)
        i += 5
        remaining -= 5
    return sites


def FilterCalls(image):
    out = bytearray(image)
    for i in CallSites(image):
        after = COM_ORIGIN + i + 5  # the next instruction's offset
        value = int.from_bytes(out[i + 1:i + 5], "little")
        out[i + 1:i + 5] = ((value + after) & 0xFFFFFFFF).to_bytes(4, "little")
    return bytes(out)


def UnfilterCalls(filtered):
    out = bytearray(filtered)
    for i in CallSites(filtered):
        after = COM_ORIGIN + i + 5
        value = int.from_bytes(out[i + 1:i + 5], "little")
        out[i + 1:i + 5] = ((value - after) & 0xFFFFFFFF).to_bytes(4, "little")
    return bytes(out)


# ---------------------------------------------------------------------------
# The optimal parse
# ---------------------------------------------------------------------------


def GammaBits(value):
    return 2 * (value.bit_length() - 1) + 1


# A new offset: gamma(high + 1), then a byte: the low bits and the first
# bit of the length's gamma code.
LOW_BITS = 7
LONGEST_OFFSET = (END_MARK - 1) << LOW_BITS


def OffsetBits(offset):
    return GammaBits(((offset - 1) >> LOW_BITS) + 1) + LOW_BITS


# Earlier positions looked at for each position's matches, nearest first,
# until one gives a match this long.
CHAIN_MAX = 1024
LONG_ENOUGH = 256


def MatchLength(data, j, i):
    """How many bytes from i repeat those from j (j < i)."""
    length = 0
    while length < 16 and i + length < len(data) and data[j + length] == data[i + length]:
        length += 1
    if length < 16:
        return length
    low, high = length, len(data) - i
    while low < high:  # the longest equal prefix, by slices compared whole
        middle = (low + high + 1) // 2
        if data[j:j + middle] == data[i:i + middle]:
            low = middle
        else:
            high = middle - 1
    return low


def Matches(data):
    """For each position, the (offset, longest length) of earlier matches of at
    least 2 bytes, each longer than every nearer one."""
    last = {}
    chains = [-1] * len(data)
    found = []
    for i in range(len(data)):
        here = []
        if i + 1 < len(data):
            key = data[i] | data[i + 1] << 8
            j = last.get(key, -1)
            chains[i] = j
            last[key] = i
            best = 1
            for _ in range(CHAIN_MAX):
                if j < 0 or i - j > LONGEST_OFFSET or best >= LONG_ENOUGH or best == len(data) - i:
                    break
                if data[j + best] == data[i + best]:  # else it cannot be longer
                    length = MatchLength(data, j, i)
                    if length > best:
                        here.append((i - j, length))
                        best = length
                j = chains[j]
        found.append(here)
    return found


# Token kinds of the parse; the state after one is what the next may be:
# after a literal run a match (last or new offset), after a match a literal
# run or a match at a new offset.
LITERALS, LAST_OFFSET, NEW_OFFSET = "L", "R", "M"
AFTER_LITERALS, AFTER_MATCH = 0, 1
# States kept at each position (by cost); the literal runs and match lengths
# tried from each (and beyond them, the longest match, and a literal run to
# the next place a match starts and to the end).
BEAM = 8
LITERAL_RUN_TRIED = 128
MATCH_LENGTH_TRIED = 64


def Lengths(shortest, longest):
    tried = range(shortest, min(longest, MATCH_LENGTH_TRIED) + 1)
    return list(tried) + ([longest] if longest > MATCH_LENGTH_TRIED else [])


def RunEnds(i, n, next_match):
    ends = list(range(i + 1, min(n, i + LITERAL_RUN_TRIED) + 1))
    if i + LITERAL_RUN_TRIED < n:
        ends += sorted({next_match[i + LITERAL_RUN_TRIED + 1], n})
    return ends


def Parse(data):
    """The cheapest tokens for `data`: (LITERALS, n), (LAST_OFFSET, length),
    (NEW_OFFSET, offset, length)."""
    n = len(data)
    matches = Matches(data)
    gamma = [0] + [GammaBits(v) for v in range(1, n + 1)]
    next_match = [n] * (n + 1)  # the first position from here where a match starts
    for i in range(n - 1, -1, -1):
        next_match[i] = i if matches[i] else next_match[i + 1]
    # states[at][(after, last offset)] = (bits, (from, its key), token kind)
    states = [dict() for _ in range(n + 1)]
    for end in RunEnds(0, n, next_match):
        states[end][(AFTER_LITERALS, None)] = (gamma[end] + 8 * end, None, LITERALS)
    for i in range(1, n):
        here = states[i]
        if not here:
            continue
        kept = sorted(here.items(), key=lambda item: item[1][0])[:BEAM]
        for key, (bits, _, _) in kept:
            after, offset = key
            origin = (i, key)
            if after == AFTER_MATCH:
                to = (AFTER_LITERALS, offset)
                for end in RunEnds(i, n, next_match):
                    cost = bits + 1 + gamma[end - i] + 8 * (end - i)
                    held = states[end].get(to)
                    if held is None or cost < held[0]:
                        states[end][to] = (cost, origin, LITERALS)
            elif offset is not None:
                to = (AFTER_MATCH, offset)
                for length in Lengths(1, MatchLength(data, i - offset, i)):
                    cost = bits + 1 + gamma[length]
                    held = states[i + length].get(to)
                    if held is None or cost < held[0]:
                        states[i + length][to] = (cost, origin, LAST_OFFSET)
        best_key, (best_bits, _, _) = kept[0]
        origin = (i, best_key)
        for offset, longest in matches[i]:
            base = best_bits + 1 + OffsetBits(offset)
            to = (AFTER_MATCH, offset)
            for length in Lengths(2, longest):
                cost = base + gamma[length - 1]
                held = states[i + length].get(to)
                if held is None or cost < held[0]:
                    states[i + length][to] = (cost, origin, NEW_OFFSET)
        states[i] = dict(kept)
    key = min(states[n], key=lambda k: states[n][k][0])
    tokens = []
    at = n
    while at:
        _, origin, kind = states[at][key]
        start, from_key = origin if origin else (0, None)
        tokens.append((kind, key[1], at - start) if kind == NEW_OFFSET else (kind, at - start))
        at, key = start, from_key
    return tokens[::-1]


# ---------------------------------------------------------------------------
# The bit stream
# ---------------------------------------------------------------------------


class Stream:
    """Bits fill a byte taken at the place where the unpacker loads it: at the
    first bit after the previous bit byte is used up, between whole bytes."""

    def __init__(self):
        self.out = bytearray()
        self.bit_byte = 0
        self.bits_used = 8

    def Bit(self, bit):
        if self.bits_used == 8:
            self.bit_byte = len(self.out)
            self.out.append(0)
            self.bits_used = 0
        if bit:
            self.out[self.bit_byte] |= 0x80 >> self.bits_used
        self.bits_used += 1

    def Gamma(self, value, first_bit_in=None):
        """The bits of gamma(value); with first_bit_in, the first goes into bit
        0 of the byte at that index of the stream."""
        bits = []
        for shift in range(value.bit_length() - 2, -1, -1):
            bits += [1, value >> shift & 1]
        bits.append(0)
        if first_bit_in is not None:
            self.out[first_bit_in] |= bits.pop(0)
        for bit in bits:
            self.Bit(bit)

    def Bytes(self, data):
        self.out += data


def Encode(data, tokens):
    s = Stream()
    at = 0
    for number, token in enumerate(tokens):
        kind = token[0]
        if number:
            s.Bit(0 if kind in (LITERALS, LAST_OFFSET) else 1)
        if kind == LITERALS:
            s.Gamma(token[1])
            s.Bytes(data[at:at + token[1]])
            at += token[1]
        elif kind == LAST_OFFSET:
            s.Gamma(token[1])
            at += token[1]
        else:
            _, offset, length = token
            s.Gamma(((offset - 1) >> LOW_BITS) + 1)
            s.Bytes(bytes([((offset - 1) & 0x7F) << 1]))
            s.Gamma(length - 1, first_bit_in=len(s.out) - 1)
            at += length
    s.Bit(1)
    s.Gamma(END_MARK)
    return bytes(s.out)


def Decode(memory, payload_at, out_at=COM_ORIGIN):
    """The unpacker's decoding, on `memory` (the segment as a bytearray):
    reads the payload at `payload_at` and writes the image from `out_at`.
    Returns (where the image ends, lead): lead is the most image bytes
    written at any point beyond the payload bytes read by then, so that a
    payload placed at out_at + lead or above is never overwritten before it
    is read."""
    si, di = payload_at, out_at
    bits = 0x80  # the unpacker's AL: bits still to be taken, then a 1
    lead = 0
    offset = None

    def NextBit():
        nonlocal bits, si
        bits <<= 1
        carry = bits >> 8
        bits &= 0xFF
        if bits:
            return carry
        value = memory[si]
        si += 1
        bits = (value << 1 | carry) & 0xFF
        return value >> 7

    def Gamma(first_bit=None):
        value = 1
        while (NextBit() if first_bit is None else first_bit):
            first_bit = None
            value = value << 1 | NextBit()
        return value

    def Put(byte):
        nonlocal di, lead
        memory[di] = byte
        di += 1
        lead = max(lead, (di - out_at) - (si - payload_at))

    state = LITERALS
    while True:
        if state == LITERALS:
            for _ in range(Gamma()):
                si += 1
                Put(memory[si - 1])
            state = NEW_OFFSET if NextBit() else LAST_OFFSET
            if state == LAST_OFFSET:
                length = Gamma()
        if state == NEW_OFFSET:
            high = Gamma()
            if high == END_MARK:
                return di, lead
            low = memory[si]
            si += 1
            offset = ((high - 1) << LOW_BITS | low >> 1) + 1
            length = Gamma(first_bit=low & 1) + 1
        for _ in range(length):
            Put(memory[di - offset])
        state = NEW_OFFSET if NextBit() else LITERALS


# ---------------------------------------------------------------------------
# The file
# ---------------------------------------------------------------------------


def Section(elf, name):
    """(address, bytes) of a section of a 32-bit ELF file."""
    with open(elf, "rb") as f:
        data = f.read()
    if data[:5] != b"\x7fELF\x01":
        raise SystemExit("%s: not a 32-bit ELF file" % elf)
    shoff, = struct.unpack_from("<I", data, 0x20)
    shentsize, shnum, shstrndx = struct.unpack_from("<HHH", data, 0x2E)
    headers = [struct.unpack_from("<IIIIIIIIII", data, shoff + k * shentsize) for k in range(shnum)]
    names = headers[shstrndx]
    for h in headers:
        start = names[4] + h[0]
        if data[start:data.index(b"\0", start)].decode() == name:
            return h[3], data[h[4]:h[4] + h[5]]
    raise SystemExit("%s: no section %s" % (elf, name))


class Unpacker:
    """The unpacker as linked: its head (from 100h to MemoryText) and its
    decoder, and where the packer fills in each word."""

    PATCHES = ("PatchNeed", "PatchSourceLast", "PatchTargetLast", "PatchLength", "PatchDecoder")

    def __init__(self, elf):
        problems = comlayout.Check8086(elf)
        if problems:
            raise SystemExit("\n".join("not an 8086 instruction: " + p for p in problems))
        symbols = comlayout.Symbols(elf)
        address, code = Section(elf, ".text")
        if address != COM_ORIGIN or symbols["UnpackerHead"] != COM_ORIGIN:
            raise SystemExit("%s: the unpacker must start at 100h" % elf)
        head_end = symbols["MemoryText"]
        self.head = bytearray(code[:head_end - COM_ORIGIN])
        self.decoder = code[symbols["Decoder"] - COM_ORIGIN:symbols["DecoderEnd"] - COM_ORIGIN]
        self.patches = {}
        for name in self.PATCHES + ("PatchStart",):
            at = symbols[name]  # an offset from UnpackerHead, PatchStart's from Decoder
            part = self.decoder if name == "PatchStart" else self.head
            if part[at:at + 2] != PLACEHOLDER.to_bytes(2, "little"):
                raise SystemExit("%s: %s does not hold the placeholder word" % (elf, name))
            self.patches[name] = at

    @staticmethod
    def Filled(part, at, value):
        part = bytearray(part)
        part[at:at + 2] = (value & 0xFFFF).to_bytes(2, "little")
        return bytes(part)

    def Head(self, **values):
        head = self.head
        for name in self.PATCHES:
            head = self.Filled(head, self.patches[name], values[name])
        return head

    def Decoder(self, address):
        """The decoder for its place at `address`: its jump to 100h filled in."""
        after = address + self.patches["PatchStart"] + 2
        return self.Filled(self.decoder, self.patches["PatchStart"], COM_ORIGIN - after)


def MemoryText(program_elf, image):
    """The program's own memory refusal text, "$"-terminated, from its image."""
    at = comlayout.Symbols(program_elf)["need_memory"] - COM_ORIGIN
    end = image.index(b"$", at)
    return image[at:end + 1]


def Paragraphs(end):
    return (end + PARAGRAPH - 1) // PARAGRAPH


def Pack(image, unpacker, text, program_need):
    """(the .COM bytes, the facts of OUT.pack)."""
    filtered = FilterCalls(image)
    payload = Encode(filtered, Parse(filtered))
    # Decoded once apart from the payload, for the lead the output takes.
    scratch = bytearray(COM_ORIGIN + len(image) + len(payload))
    scratch[COM_ORIGIN + len(image):] = payload
    end, lead = Decode(scratch, COM_ORIGIN + len(image))
    if end != COM_ORIGIN + len(image) or bytes(scratch[COM_ORIGIN:end]) != filtered:
        raise SystemExit("the payload does not decode to the image")
    source = COM_ORIGIN + len(unpacker.head) + len(text)
    target = COM_ORIGIN + lead  # the payload's place after the move
    decoder = target + len(payload)
    moved = payload + unpacker.Decoder(decoder)
    top = decoder + len(unpacker.decoder)
    need = Paragraphs(top + STACK_RESERVE)
    if target < source:
        raise SystemExit("the payload would move down (%04Xh to %04Xh): nothing is gained by packing" %
                         (source, target))
    if need >= program_need:
        raise SystemExit("the unpacker needs %d paragraphs, the program %d: the program's own memory check "
                         "would never be the one that refuses" % (need, program_need))
    values = {"PatchNeed": need, "PatchSourceLast": source + len(moved) - 1,
              "PatchTargetLast": target + len(moved) - 1, "PatchLength": len(moved),
              "PatchDecoder": decoder - (COM_ORIGIN + unpacker.patches["PatchDecoder"] + 2)}
    com = unpacker.Head(**values) + text + moved
    if Unpack(com, source, target, len(moved)) != image:
        raise SystemExit("the packed file does not unpack to the image")
    facts = {"file_size": len(com), "unpacker_need": need, "program_need": program_need,
             "memory_need": max(need, program_need), "decoder": (decoder, top)}
    return com, facts


def Unpack(com, source, target, length):
    """What the unpacker leaves at 100h: the move up, then the decoding in
    place and the calls turned back, in one 64 KB segment."""
    memory = bytearray(SEGMENT_END)
    memory[COM_ORIGIN:COM_ORIGIN + len(com)] = com
    memory[target:target + length] = memory[source:source + length]
    end, _ = Decode(memory, target)
    return UnfilterCalls(bytes(memory[COM_ORIGIN:end]))


def WriteFacts(path, facts):
    with open(path, "w") as f:
        for key, value in facts.items():
            words = value if isinstance(value, tuple) else (value,)
            f.write(" ".join([key] + ["%04X" % w for w in words]) + "\n")


def main(argv):
    if len(argv) != 5:
        print(__doc__.strip().splitlines()[4], file=sys.stderr)
        return 2
    program_elf, image_path, unpacker_elf, com_path, facts_path = argv
    with open(image_path, "rb") as f:
        image = f.read()
    program_need = comlayout.Symbols(program_elf)["__paragraphs_needed"]
    com, facts = Pack(image, Unpacker(unpacker_elf), MemoryText(program_elf, image), program_need)
    with open(com_path, "wb") as f:
        f.write(com)
    WriteFacts(facts_path, facts)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
