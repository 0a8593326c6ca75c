// One whole run made from fuzz input bytes: a program, its command tail, an
// environment block and a simulated PC with, at each of eight serial
// addresses, nothing, a UART model in some state, or a chaos device. The
// decoding is deterministic, so a byte string found by the fuzzer replays the
// same run in the host tests.
//
// The format, version 1:
//   byte 0   FUZZ_CASE_VERSION; an input of another version is no case
//   byte 1   the program's id in utilities/programs.def (never reused, so a
//            saved case keeps its program when programs are added); an id
//            of no program is no case
//   then     the machine, the environment, the command tail, the .COM run's
//            seed and break key, the devices' interrupt wiring and input
//            lines, as DecodeFuzzCase reads them; bytes past the end read
//            as 0, and a field added at the end reads its 0 as what the
//            machine was before it existed
// A change that gives saved bytes another meaning takes the next version
// and re-encodes tests/fuzz/corpus/ (its manifests name each file's
// program, which a host test checks).
#pragma once

#include <stdint.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "sim/chips.h"
#include "sim/machine.h"
#include "sim/machine_file.h"
#include "sim/program_list.h"

namespace fuzz {

// Takes values from the input bytes; once they run out every value is 0.
class ByteReader {
public:
    ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t U8() {
        return at_ < size_ ? data_[at_++] : 0;
    }
    uint16_t U16() {
        const uint8_t low = U8();
        return static_cast<uint16_t>(U8() << 8 | low);
    }
    bool Bit() {
        return (U8() & 1) != 0;
    }
    // A value from 0 to n - 1.
    unsigned Pick(unsigned n) {
        return n == 0 ? 0 : U8() % n;
    }
    template <typename T, size_t N>
    const T& PickFrom(const T (&table)[N]) {
        return table[Pick(N)];
    }
    bool Empty() const {
        return at_ >= size_;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

struct FuzzCase {
    std::string program;  // as the user types it
    std::string tail;     // the command tail, at most 127 bytes
    sim::MachineConfig config;
    // For a run of the .COM file: the junk DOS leaves, and a break key at
    // a count of instructions (0: none), which the host build cannot follow.
    uint64_t seed = 0;
    uint64_t breakAtInstruction = 0;
    sim::BreakKey breakKey = sim::BreakKey::CTRL_C;
};

// Addresses a UART or something else may sit at: the usual four, the
// Micro Channel ones, others a user may name with /Aaaa, reserved blocks the
// address check refuses, and bases near the top of the I/O space.
constexpr uint16_t CANDIDATE_BASES[] = {0x02E0, 0x02A0, 0x0238, 0x03E0, 0x0100, 0x03F0, 0x03F4, 0x03B8,
                                        0x0080, 0x00F8, 0x1010, 0x6000, 0xFFF8, 0xFFFC, 0x0328, 0x02E8};
constexpr uint16_t ISA_BASES[] = {0x03F8, 0x02F8, 0x03E8, 0x02E8};
constexpr uint16_t MCA_BASES[] = {0x03F8, 0x02F8, 0x3220, 0x3228, 0x4220, 0x4228, 0x5220, 0x5228};

inline const char* const RATE_TEXTS[] = {"110", "9600", "115200", "96", "0", "1152000", "", " 9600", "150"};
inline const char* const FORMAT_TEXTS[] = {"8N1", "7E1", "7S2", "7N1", "", " 7E1", "18N", "8n2"};

// The chips of the simulator's table of one kind, in the table's order.
inline std::vector<const sim::Chip*> ChipsOfKind(sim::DeviceKind kind) {
    std::vector<const sim::Chip*> chips;
    for (const sim::Chip& chip : sim::CHIPS) {
        if (chip.kind == kind) chips.push_back(&chip);
    }
    return chips;
}

inline void AppendHex(std::string& s, uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%X", value);
    s += text;
}

// Switch text from tokens, so that the parser's paths and the programs'
// branches are reached often; raw bytes come in as well.
inline std::string SwitchText(ByteReader& in, const std::vector<uint16_t>& bases, size_t maxLength) {
    std::string s;
    const unsigned tokens = in.Pick(8);
    for (unsigned t = 0; t < tokens && s.size() < maxLength; ++t) {
        if (in.Bit()) s += ' ';
        switch (in.Pick(12)) {
            case 0:
            case 1:
                s += '/';
                s += static_cast<char>('0' + in.Pick(10));
                break;
            case 2:
            case 3:
                s += "/A";
                AppendHex(s, bases[in.Pick(static_cast<unsigned>(bases.size()))]);
                break;
            case 4:
                s += "/A";
                AppendHex(s, in.U16());
                break;
            case 5:
                s += "/S";
                s += in.PickFrom(RATE_TEXTS);
                break;
            case 6:
                s += "/F";
                s += in.PickFrom(FORMAT_TEXTS);
                break;
            case 7:
                s += in.Bit() ? "/ON" : "/OFF";
                break;
            case 8:
                s += in.Bit() ? "/?" : "/";
                break;
            case 9:
                s += in.Bit() ? "/AT" : "//";
                break;
            default: {
                const unsigned n = in.Pick(6);
                for (unsigned i = 0; i < n; ++i) s += static_cast<char>(in.U8());
                break;
            }
        }
    }
    if (s.size() > maxLength) s.resize(maxLength);
    return s;
}

inline std::string NoNul(std::string s) {
    for (char& c : s) {
        if (c == '\0') c = ' ';
    }
    return s;
}

inline std::string EnvironmentString(ByteReader& in, const std::vector<uint16_t>& bases) {
    switch (in.Pick(6)) {
        case 0:
        case 1: {
            std::string s = in.Bit() ? "XJVCOM" : "xjvcom";
            s += static_cast<char>(in.Pick(4) == 0 ? in.U8() : '1' + in.Pick(8));
            s += '=';
            return NoNul(s + SwitchText(in, bases, 300));
        }
        case 2:
            return "PATH=C:\\DOS;C:\\XJVCOM" + std::string(in.Bit() ? "" : "1;C:\\BIN");
        case 3: {
            // Very long: past the switch buffer, or most of a 32 KB block.
            const size_t length = in.Bit() ? 250u + in.Pick(12) : 1000u + 40u * in.U8();
            std::string s = in.Bit() ? "XJVCOM1=/A2E0 " : "LONG=";
            s.append(length, static_cast<char>(in.Pick(3) == 0 ? '/' : 'x'));
            return s;
        }
        case 4: {
            // An empty string ends the block early: what follows looks unterminated.
            return std::string();
        }
        default: {
            std::string s;
            const unsigned n = in.U8();
            for (unsigned i = 0; i < n; ++i) s += static_cast<char>(in.U8());
            return NoNul(s);
        }
    }
}

inline uint32_t TickCount(ByteReader& in) {
    switch (in.Pick(4)) {
        case 0:  // a few ticks before the 16-bit word wraps
            return (uint32_t{in.Pick(0x18)} << 16) | static_cast<uint16_t>(0xFFF0 + in.Pick(16));
        case 1:  // a few ticks before midnight
            return sim::TICKS_PER_DAY - 1 - in.Pick(48);
        case 2:
            return in.U16();
        default:
            return (uint32_t{in.U16()} << 8 | in.U8()) % sim::TICKS_PER_DAY;
    }
}

inline sim::UartConfig UartAt(ByteReader& in, uint16_t base) {
    sim::UartConfig u;
    u.base = base;
    static const std::vector<const sim::Chip*> UARTS = ChipsOfKind(sim::DeviceKind::UART);
    const sim::Chip& chip = *UARTS[in.Pick(static_cast<unsigned>(UARTS.size()))];
    u.chip = chip.name;
    u.divisor = in.Bit() ? in.U16() : uint16_t{12};
    u.lcr = in.Bit() ? in.U8() : uint8_t{0x03};
    u.mcr = in.Bit() ? in.U8() : uint8_t{0x0B};
    u.ier = in.Bit() ? in.U8() : uint8_t{0x00};
    u.scr = in.U8();
    u.msrDeltas = static_cast<uint8_t>(in.Pick(4) == 0 ? in.U8() & 0x0F : 0);
    // Only a chip with FIFOs has them on (a machine file refuses the rest);
    // the bit is read either way, so an input gives the machine it gave.
    const bool fifoOn = in.Bit();
    u.fifo.enabled = fifoOn && chip.fifo != sim::FifoKind::NONE;
    static const uint8_t TRIGGERS[] = {1, 4, 8, 14};
    u.fifo.trigger = in.PickFrom(TRIGGERS);
    if (chip.latchUnstable) {
        if (in.Bit()) u.latchReadback = in.U16();
        const unsigned n = in.Pick(8);
        for (unsigned i = 0; i < n; ++i) u.rbrScript.push_back(in.U8());
    }
    return u;
}

inline sim::UartConfig ChaosAt(ByteReader& in, uint16_t base) {
    sim::UartConfig u;
    u.base = base;
    u.chip = ChipsOfKind(sim::DeviceKind::CHAOS).at(0)->name;
    const unsigned n = in.Pick(40);
    for (unsigned i = 0; i < n; ++i) u.script.push_back(in.U8());
    return u;
}

inline void DecodeMachine(ByteReader& in, sim::MachineConfig& c, std::vector<uint16_t>& bases) {
    const bool mca = in.Pick(3) == 0;
    c.modelByte = 0xFC;
    c.configTable = true;
    c.rtcRunning = true;
    c.featureByte1 = mca ? 0x72 : 0x70;
    if (in.Pick(4) == 0) {  // an odd BIOS: any model byte, maybe no table or clock
        c.modelByte = in.U8();
        c.configTable = in.Bit();
        c.rtcRunning = in.Bit();
    }
    static const uint8_t DOS_VERSIONS[] = {6, 5, 3, 7, 10, 20};
    c.dosVersion = in.PickFrom(DOS_VERSIONS);
    static const uint8_t WINDOWS[] = {0, 0, 0x80, 3, 4, 1, 0xFF};
    c.windows = in.PickFrom(WINDOWS);
    c.breakState = in.Bit() ? 1 : 0;
    c.tickCount = TickCount(in);
    c.typeAhead = in.Pick(4);
    c.display8514 = in.Pick(8) == 0;
    if (in.Bit()) {
        std::map<char, uint8_t> drives;
        const unsigned n = in.Pick(4);
        for (unsigned i = 0; i < n; ++i) drives[static_cast<char>('A' + in.Pick(26))] = in.U8();
        c.smartdrv = drives;
    } else {
        c.smartdrv.reset();
    }

    bases.clear();
    if (mca) {
        bases.assign(std::begin(MCA_BASES), std::end(MCA_BASES));
    } else {
        bases.assign(std::begin(ISA_BASES), std::end(ISA_BASES));
        for (int i = 0; i < 4; ++i)
            bases.push_back(in.Pick(8) == 0 ? in.U16() : in.PickFrom(CANDIDATE_BASES));
    }
    for (int i = 0; i < 4; ++i) {
        const unsigned kind = in.Pick(4);
        c.biosCom[i] = kind == 0 ? uint16_t{0} : kind == 1 ? in.U16() : bases[in.Pick(8)];
    }
    c.uarts.clear();
    for (uint16_t base : bases) {
        switch (in.Pick(3)) {
            case 1:
                c.uarts.push_back(UartAt(in, base));
                break;
            case 2:
                c.uarts.push_back(ChaosAt(in, base));
                break;
            default:
                break;
        }
    }
}

// Each device's interrupt wiring and the connector's input lines. A byte of
// 0 leaves the device as the machine file's defaults have it (a UART on the
// line of its base with OUT2's gate wired and nothing attached, a chaos
// device on no line); otherwise the line, any a card can be jumpered to and
// lines with handlers of their own (the disk's, the floppy's, the cascade),
// or none, a gate that is not wired, and input lines. A chaos device on a
// line pulses it as its script says: requests nobody asked for, at any
// time of the run.
inline void DecodeWiring(ByteReader& in, sim::MachineConfig& c) {
    static const uint8_t LINES[] = {sim::IRQ_USUAL, 3, 4, 5, 7, 9, 10, 11, 12, 15, 2, 6, 14, sim::IRQ_NONE};
    for (sim::UartConfig& u : c.uarts) {
        const uint8_t wiring = in.U8();
        if (wiring == 0) continue;
        u.irq = LINES[wiring % std::size(LINES)];
        u.out2Wired = (wiring & 0x80) == 0;
        u.inputs = static_cast<uint8_t>(in.U8() & 0xF0);
    }
}

constexpr uint8_t FUZZ_CASE_VERSION = 1;

// The case the bytes hold, or nothing for another version or an unknown
// program id (the fuzz targets pass such inputs over).
inline std::optional<FuzzCase> DecodeFuzzCase(const uint8_t* data, size_t size) {
    ByteReader in(data, size);
    if (in.U8() != FUZZ_CASE_VERSION) return std::nullopt;
    const sim::ProgramListEntry* entry = sim::ProgramById(in.U8());
    if (entry == nullptr) return std::nullopt;
    FuzzCase fc;
    fc.program = entry->name;
    std::vector<uint16_t> bases;
    DecodeMachine(in, fc.config, bases);
    fc.config.environment.clear();
    const unsigned strings = in.Pick(4) == 0 ? 8u + in.Pick(40) : in.Pick(5);
    for (unsigned i = 0; i < strings; ++i) fc.config.environment.push_back(EnvironmentString(in, bases));
    if (in.Pick(4) == 0) {
        const unsigned n = in.Pick(128);
        for (unsigned i = 0; i < n; ++i) fc.tail += static_cast<char>(in.U8());
    } else {
        fc.tail = SwitchText(in, bases, 127);
    }
    // Read last, so that inputs saved before they were drawn keep their runs.
    fc.seed = uint64_t{in.U16()} | uint64_t{in.U16()} << 16;
    if (in.Pick(4) == 1) {
        fc.breakAtInstruction = 1 + (uint64_t{in.U16()} << in.Pick(6));
        fc.breakKey = in.Bit() ? sim::BreakKey::CTRL_BREAK : sim::BreakKey::CTRL_C;
    }
    DecodeWiring(in, fc.config);
    return fc;
}

// The case as C++ source, to paste into a regression test.
inline std::string Quoted(const std::string& s) {
    std::string out = "\"";
    for (unsigned char ch : s) {
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += static_cast<char>(ch);
        } else if (ch >= 0x20 && ch < 0x7F) {
            out += static_cast<char>(ch);
        } else {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\%03o", ch);
            out += esc;
        }
    }
    return out + "\"";
}

inline std::string DescribeCase(const FuzzCase& fc) {
    sim::MachineConfig machine = fc.config;
    std::string text = "program: " + fc.program + "\ntail: " + Quoted(fc.tail) + "\nenvironment:\n";
    for (const std::string& s : machine.environment) text += "  " + Quoted(s) + "\n";
    machine.environment.clear();
    text += "machine (environment above): " + sim::MachineConfigJson(machine) + "\n";
    text += "seed of the .COM's run: " + std::to_string(fc.seed) + "\n";
    if (fc.breakAtInstruction != 0) {
        text += std::string(fc.breakKey == sim::BreakKey::CTRL_C ? "Ctrl-C" : "Ctrl-Break") +
                " after instruction " + std::to_string(fc.breakAtInstruction) + " of the .COM's run\n";
    }
    return text;
}

}  // namespace fuzz
