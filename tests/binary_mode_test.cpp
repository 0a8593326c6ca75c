// Binary mode on its own: the shipped .COM files on an 8086 and an 80286,
// their unpacking, and what ends a run that no PC would let go on (small
// hand-made images).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sim/cpu/binary_program.h"
#include "sim/machine.h"
#include "sim/program_list.h"
#include "sim/report.h"
#include "tests/handmade_com.h"
#include "tests/sim_fixture.h"
#include "tests/trace_queries.h"

namespace {

using sim::cpu::BinaryProgram;
using sim::cpu::ComImage;
using sim::cpu::CpuModel;

// Every program of utilities/programs.def.
std::vector<std::string> Programs() {
    std::vector<std::string> names;
    for (const sim::ProgramListEntry& entry : sim::Programs()) names.push_back(entry.name);
    return names;
}

std::string Upper(std::string name) {
    for (char& c : name) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return name;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << "cannot read " << path;
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

ComImage Built(const std::string& program) {
    ComImage image;
    std::string error;
    EXPECT_TRUE(sim::cpu::LoadBuiltProgram(BUILD_DIRECTORY, program, image, error)) << error;
    return image;
}

struct BinaryRun {
    sim::RunResult result;
    Events trace;
    std::string report;
    std::string before;  // the machine's report had nothing run
};

BinaryRun RunBinary(BinaryProgram& program, const sim::MachineConfig& config, const std::string& tail) {
    BinaryRun run;
    sim::Machine machine(config);
    machine.EnableTrace(true);
    run.result = machine.Run(program, tail);
    run.trace = machine.TraceEvents();
    run.report = sim::ReportJson(machine, run.result);
    return run;
}

TEST(BinaryMode, OlderProcessorsGetTheRefusalAndNothingElse) {
    const std::string refusal = "This program requires an 80386 or later processor.\r\n";
    const std::vector<EventPattern> trace = {"DosWriteString 0034", "DosEndProgram"};
    for (const std::string& name : Programs()) {
        for (CpuModel cpu : {CpuModel::I8086, CpuModel::I80286}) {
            SCOPED_TRACE(name + (cpu == CpuModel::I8086 ? " on an 8086" : " on an 80286"));
            BinaryProgram program(Built(name), cpu);
            const sim::MachineConfig config = sim::DefaultMachine();
            const BinaryRun run = RunBinary(program, config, " /1 /3");
            EXPECT_TRUE(run.result.exited);
            EXPECT_EQ(run.result.exitCode, 0);
            EXPECT_EQ(run.result.output, refusal);
            EXPECT_TRUE(Exactly(run.trace, trace));  // no port, no BIOS word, no vector, no other DOS call
        }
    }
}

// What a program needs from its PSP on: its image, .bss and stack, whole
// paragraphs (the layout's stack top is the end of the stack).
uint16_t ParagraphsNeeded(const ComImage& image) {
    return static_cast<uint16_t>((image.stackTop + 15) / 16);
}

// The entry code's other two checks, after the processor's: DOS 2 or later,
// and the memory DOS gave the program (PSP:0002h), which must reach the end
// of its stack. Before them the unpacker checks the memory it needs itself,
// less than the program's (so that the entry code's check is the one a
// program just short of its need meets) and shows the same refusal. A
// refusal writes its line and ends; nothing else changes.
TEST(BinaryMode, TooOldADosOrTooLittleMemoryGetsItsRefusalAndNothingElse) {
    const std::string noMemory = "Not enough memory to run this program.\r\n";
    const std::string oldDos = "This program requires DOS 2.0 or later.\r\n";
    for (const std::string& name : Programs()) {
        const ComImage image = Built(name);
        const uint16_t need = ParagraphsNeeded(image);
        ASSERT_LT(image.unpackerNeed, need) << name;
        BinaryProgram program(image);
        const struct {
            const char* what;
            uint8_t dosVersion;
            uint16_t need;    // the program's or the unpacker's
            int memoryShort;  // paragraphs fewer than that
            const char* refusal;
        } CASES[] = {
            {"DOS 1", 1, need, 0, "old DOS"},
            {"DOS 1 answering AL 0", 0, need, 0, "old DOS"},
            {"one paragraph short", 6, need, 1, "memory"},
            {"just enough", 6, need, 0, nullptr},
            {"DOS 2, 64 KB", 2, need, -0x1000 + static_cast<int>(need), nullptr},
            {"the unpacker one paragraph short", 6, image.unpackerNeed, 1, "unpacker"},
            {"just enough for the unpacker", 6, image.unpackerNeed, 0, "memory"},
        };
        for (const auto& c : CASES) {
            SCOPED_TRACE(name + ", " + c.what);
            sim::MachineConfig config = sim::DefaultMachine();
            config.dosVersion = c.dosVersion;
            config.memoryTop = static_cast<uint16_t>(sim::PROGRAM_SEGMENT + c.need - c.memoryShort);
            sim::Machine untouched(config);
            const BinaryRun run = RunBinary(program, config, " /1 /3");
            EXPECT_TRUE(run.result.exited) << run.result.fault;
            EXPECT_EQ(run.result.exitCode, 0);
            if (c.refusal == nullptr) {
                EXPECT_EQ(run.result.fault, "");
                EXPECT_GT(run.trace.size(), 10u);
                continue;
            }
            const bool dos = std::string(c.refusal) == "old DOS";
            EXPECT_EQ(run.result.output, dos ? oldDos : noMemory);
            char version[32];
            std::snprintf(version, sizeof version, "DosVersion %02X", c.dosVersion);
            std::vector<EventPattern> trace = {version, dos ? "DosWriteString 0029" : "DosWriteString 0028",
                                               "DosEndProgram"};
            if (std::string(c.refusal) == "unpacker") trace.erase(trace.begin());  // no program code ran
            EXPECT_TRUE(Exactly(run.trace, trace));
            // The machine as it was: every UART register, BIOS word, vector,
            // BREAK and the cache.
            nlohmann::json after = nlohmann::json::parse(run.report);
            nlohmann::json before = nlohmann::json::parse(sim::ReportJson(untouched, run.result));
            after.erase("run");
            before.erase("run");
            EXPECT_EQ(after, before);
        }
    }
}

// What the build ships is packed, and its unpacker leaves at 100h the image
// the link made, byte for byte, by the time it jumps there: on the
// processor's first run, which runs the unpacker, and on the next, which
// starts from what it left.
TEST(BinaryMode, EachPackedFileUnpacksToItsLinkedImage) {
    const std::string build = BUILD_DIRECTORY;
    for (const std::string& name : Programs()) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> linked = ReadFile(build + "/elf/" + Upper(name) + ".img");
        const std::vector<uint8_t> file = ReadFile(build + "/dos/" + Upper(name) + ".COM");
        ASSERT_GT(linked.size(), 0u);
        EXPECT_LT(file.size(), linked.size());
        BinaryProgram program(Built(name));
        std::vector<BinaryRun> runs;
        for (const char* which : {"the unpacker's run", "a run from what it left"}) {
            SCOPED_TRACE(which);
            runs.push_back(RunBinary(program, sim::DefaultMachine(), " /?"));
            EXPECT_TRUE(runs.back().result.exited) << runs.back().result.fault;
            EXPECT_TRUE(program.UnpackedImage() == linked)
                << "the image at 100h is not " << Upper(name) << ".img";
        }
        EXPECT_EQ(runs[1].result.output, runs[0].result.output);
        EXPECT_TRUE(runs[1].trace == runs[0].trace);
        EXPECT_EQ(runs[1].report, runs[0].report);
    }
}

// A program that only ends, packed behind the same unpacker, with what the
// programs' images do not have (tests/packed_stress.S): literal runs of
// thousands of bytes, a long run of zeros, a match at nearly the farthest
// offset, 66h E8h at the edges of the call filter.
TEST(BinaryMode, TheUnpackerTakesDataUnlikeThePrograms) {
    const std::string build = BUILD_DIRECTORY;
    ComImage image;
    std::string error;
    ASSERT_TRUE(sim::cpu::LoadPackedCom(build + "/pack-test/PACKTEST.COM", build + "/elf/PACKTEST.layout",
                                        build + "/elf/PACKTEST.img", build + "/elf/PACKTEST.pack", image,
                                        error))
        << error;
    const std::vector<uint8_t> linked = ReadFile(build + "/elf/PACKTEST.img");
    ASSERT_GT(linked.size(), 32768u);
    BinaryProgram program(image);
    const BinaryRun run = RunBinary(program, sim::DefaultMachine(), "");
    EXPECT_TRUE(run.result.exited) << run.result.fault;
    EXPECT_TRUE(Exactly(run.trace, {"DosExit 00"}));
    EXPECT_TRUE(program.UnpackedImage() == linked);
}

// A hand-made packed file: `bytes` at 100h, whose decoder lies at
// [decoder, decoderEnd), and the image it must leave at 100h.
ComImage HandmadePacked(std::vector<uint8_t> bytes, std::vector<uint8_t> image, uint16_t decoder,
                        uint16_t decoderEnd) {
    ComImage packed;
    packed.fileName = "TEST.COM";
    packed.bytes = std::move(bytes);
    packed.image = std::move(image);
    packed.unpackerNeed = 0x20;
    packed.decoderStart = decoder;
    packed.decoderEnd = decoderEnd;
    packed.codeStart = 0x100;
    packed.codeEnd = packed.imageEnd = packed.bssEnd = static_cast<uint16_t>(0x100 + packed.image.size());
    packed.stackTop = 0xFFFE;
    packed.entry386 = 0x100;
    return packed;
}

// What binary mode holds an unpacker to, each broken once: the image it
// leaves, the registers and flags it gives back, where it may run.
TEST(BinaryMode, AnUnpackerThatBreaksItsRulesEndsTheRun) {
    ComImage wrongImage = Built("BIOSXCHG");
    wrongImage.image[0x40] ^= 0x01;
    // jmp 0103h; 0103h: mov bx,1234h; jmp 0100h. The image is the file
    // itself, so nothing needs writing.
    const std::vector<uint8_t> clobbers = {0xE9, 0x00, 0x00, 0xBB, 0x34, 0x12, 0xE9, 0xF7, 0xFF};
    // cmc; jmp 0104h; 0104h: jmp 0100h
    const std::vector<uint8_t> flipsCarry = {0xF5, 0xE9, 0x00, 0x00, 0xE9, 0xF9, 0xFF};
    const struct {
        const char* what;
        ComImage image;
        const char* fault;
    } CASES[] = {
        {"an image one bit off", wrongImage, "the unpacked image differs from the linked one at offset 0140"},
        {"a register it does not give back", HandmadePacked(clobbers, clobbers, 0x103, 0x109),
         "the unpacker did not keep EBX"},
        {"a flag it does not give back", HandmadePacked(flipsCarry, flipsCarry, 0x104, 0x107),
         "the unpacker did not keep FLAGS"},
        {"a jump out of the program's segment",
         HandmadePacked({0xEA, 0x00, 0x00, 0x00, 0x05}, {0xC3}, 0x100, 0x101),
         "a jump outside the program's segment, to 0500:0000"},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.what);
        BinaryProgram program(c.image);
        const BinaryRun run = RunBinary(program, sim::DefaultMachine(), " /?");
        EXPECT_FALSE(run.result.exited);
        EXPECT_NE(run.result.fault.find(c.fault), std::string::npos) << run.result.fault;
        ASSERT_FALSE(run.trace.empty());
        EXPECT_TRUE(run.trace.back().kind == sim::TraceKind::FAULT)
            << TraceText(run.trace, run.trace.size() - 1);
        EXPECT_EQ(run.trace.back().text, run.result.fault);
    }
}

TEST(BinaryMode, An80386RunsThePrograms) {
    BinaryProgram program(Built("BIOSXCHG"), CpuModel::I80386);
    sim::MachineConfig config = sim::DefaultMachine();
    const BinaryRun run = RunBinary(program, config, " /1 /3");
    EXPECT_TRUE(run.result.exited);
    EXPECT_EQ(run.result.fault, "");
    EXPECT_NE(run.result.output.find("The port assignments were successfully swapped"), std::string::npos);
}

// mov ax,4C00h; int 21h
const std::vector<uint8_t> EXIT = {0xB8, 0x00, 0x4C, 0xCD, 0x21};

// Sets INT 23h to the handler at 0113h, writes nothing with AH=40h (DOS
// checks for Ctrl-C on every console write), ends; the handler is the
// given bytes.
std::vector<uint8_t> WithCtrlCHandler(const std::vector<uint8_t>& handler) {
    std::vector<uint8_t> bytes = {
        0xB8, 0x23, 0x25,              // mov ax,2523h
        0xBA, 0x13, 0x01,              // mov dx,0113h
        0xCD, 0x21,                    // int 21h
        0xB4, 0x40, 0xBB, 0x01, 0x00,  // mov ah,40h; mov bx,1
        0x31, 0xC9,                    // xor cx,cx
        0xCD, 0x21,                    // int 21h
        0xEB, 0x00,                    // (filled below) jmp to the exit
    };
    bytes[bytes.size() - 1] = static_cast<uint8_t>(handler.size());
    return Then(Then(bytes, handler), EXIT);
}

TEST(BinaryMode, WhatNoPcLetsGoOnEndsTheRunWithItsReason) {
    static const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        uint16_t handler;
        const char* fault;
    } CASES[] = {
        {"an interrupt the PC does not provide",
         {0xCD, 0x13},
         0,
         "INT 13h, which the simulated PC does not provide at 1000:0102"},
        {"a DOS function it does not provide",
         {0xB4, 0x3D, 0xCD, 0x21},
         0,
         "INT 21h function 3Dh, which the simulated PC does not provide at 1000:0104, AX=3D00"},
        {"an invalid opcode", {0x0F, 0x0B}, 0, "an invalid instruction at 1000:0100"},
        {"a division by zero",
         {0x31, 0xC9, 0xF7, 0xF1},
         0,
         "processor exception 00h (divide error) at 1000:0102"},
        {"a jump out of the image",
         {0xEA, 0x00, 0x05, 0x00, 0x00},
         0,
         "a jump outside the loaded image, to 0050:0000"},
        {"a write to screen memory",
         {0xB8, 0x00, 0xB8, 0x8E, 0xC0, 0x26, 0xC6, 0x06, 0x00, 0x00, 0x41},
         0,
         "1-byte write outside the program's memory, at B800:0000"},
        {"a loop that never ends", {0xEB, 0xFE}, 0, "a loop that never ends"},
        {"a HLT", {0xF4}, 0, "the processor stopped"},
        {"a break handler that changes AX", WithCtrlCHandler({0x40, 0xCF}), 0x113,
         "the INT 23h handler at 1000:0113 did not keep EAX"},
        // movzx eax,ax; iret: fine while EAX's upper half is 0, as it seldom is
        {"a break handler that zeroes EAX's upper half", WithCtrlCHandler({0x66, 0x0F, 0xB7, 0xC0, 0xCF}),
         0x113, "the INT 23h handler at 1000:0113 did not keep EAX"},
        // push bp; mov bp,sp; xor word [bp+6],1 (the carry IRET takes back); pop bp; iret
        {"a break handler that changes the flags",
         WithCtrlCHandler({0x55, 0x89, 0xE5, 0x83, 0x76, 0x06, 0x01, 0x5D, 0xCF}), 0x113,
         "the INT 23h handler at 1000:0113 did not keep FLAGS"},
    };
    sim::MachineConfig config = sim::DefaultMachine();
    config.ctrlBreak = sim::CtrlBreakConfig{0, sim::BreakKey::CTRL_C};
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.what);
        BinaryProgram program(Handmade(c.bytes, c.handler));
        const BinaryRun run = RunBinary(program, config, "");
        EXPECT_FALSE(run.result.exited);
        EXPECT_NE(run.result.fault.find(c.fault), std::string::npos) << run.result.fault;
        EXPECT_NE(run.report.find("\"fault\""), std::string::npos);
        ASSERT_FALSE(run.trace.empty());
        EXPECT_TRUE(run.trace.back().kind == sim::TraceKind::FAULT)
            << TraceText(run.trace, run.trace.size() - 1);
        EXPECT_EQ(run.trace.back().text, run.result.fault);
    }
}

TEST(BinaryMode, ABreakHandlerThatKeepsEverythingLetsTheRunGoOn) {
    sim::MachineConfig config = sim::DefaultMachine();
    config.ctrlBreak = sim::CtrlBreakConfig{0, sim::BreakKey::CTRL_C};
    // push ax; mov ax,1234h; pop ax; iret
    BinaryProgram program(Handmade(WithCtrlCHandler({0x50, 0xB8, 0x34, 0x12, 0x58, 0xCF}), 0x113));
    const BinaryRun run = RunBinary(program, config, "");
    EXPECT_TRUE(run.result.exited) << run.result.fault;
    EXPECT_EQ(run.result.output, "^C\r\n");
    EXPECT_TRUE(Exactly(run.trace, {"IRQ1 CTRL-C", "DosSetVector 23 0113 1000", "DosWrite 0001 0000",
                                    "INT 23 0113 1000", "DosExit 00"}));
}

}  // namespace
