// Binary mode's machine is as untidy as a real DOS: what DOS promises at the
// start of a .COM holds and nothing else does, hardware interrupts come
// between instructions and run on the program's stack, DOS and BIOS calls
// change what their interfaces let them change, and a break key may come at
// any instruction. Hand-made programs show each; the shipped ones keep
// every rule with break keys anywhere.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "sim/cpu/binary_program.h"
#include "sim/cpu/junk.h"
#include "sim/machine.h"
#include "sim/program_list.h"
#include "sim/run_bound.h"
#include "tests/fuzz/fuzz_case.h"
#include "tests/fuzz/invariants.h"
#include "tests/handmade_com.h"

namespace {

using sim::cpu::BinaryProgram;
using sim::cpu::Untidiness;

constexpr uint64_t SEEDS = 16;

struct Outcome {
    sim::RunResult result;
    uint32_t ticks = 0;  // the tick count's advance
    unsigned interrupts = 0;
};

Outcome RunHandmade(const std::vector<uint8_t>& bytes, const Untidiness& untidiness,
                    const sim::MachineConfig& config = sim::DefaultMachine()) {
    BinaryProgram program(Handmade(bytes));
    program.SetUntidiness(untidiness);
    sim::Machine m(config);
    m.SetTimeLimitNs(5 * sim::TICK_PERIOD_NS);
    Outcome o;
    o.result = m.Run(program, "");
    o.ticks = m.TickCount() - config.tickCount;
    o.interrupts = program.HardwareInterrupts();
    return o;
}

// Each program ends with AL as its exit code. What DOS promises gives the
// same code on every seed; junk gives 0 on the clean machine and differs
// between seeds.
TEST(UntidyDos, TheStartHoldsWhatDosPromisesAndJunkElsewhere) {
    static const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        int promised;  // the exit code on every seed, or -1: junk
    } CASES[] = {
        {"AL, AH: the drive letters' check", {}, 0},
        {"SS is CS", {0x8C, 0xD0, 0x8C, 0xCB, 0x29, 0xD8}, 0},  // mov ax,ss; mov bx,cs; sub ax,bx
        {"DS is CS", {0x8C, 0xD8, 0x8C, 0xCB, 0x29, 0xD8}, 0},  // mov ax,ds; mov bx,cs; sub ax,bx
        {"SP at FFFEh", {0x89, 0xE0}, 0xFE},                    // mov ax,sp
        {"a zero word on the stack", {0x58}, 0},                // pop ax
        {"interrupts enabled",
         {0x9C, 0x58, 0x88, 0xE0, 0x24, 0x02},
         2},  // pushf; pop ax; mov al,ah; and al,2
        {"the direction flag", {0x9C, 0x58, 0x88, 0xE0, 0x24, 0x04}, -1},      // ... and al,4
        {"BX", {0x88, 0xD8}, -1},                                              // mov al,bl
        {"BP", {0x89, 0xE8}, -1},                                              // mov ax,bp
        {"EAX's upper half", {0x66, 0xC1, 0xE8, 0x10}, -1},                    // shr eax,16
        {"ESP's upper half", {0x66, 0x89, 0xE0, 0x66, 0xC1, 0xE8, 0x10}, -1},  // mov eax,esp; shr eax,16
        {"FS", {0x8C, 0xE0}, -1},                                              // mov ax,fs
        {"memory above the file", {0xA0, 0x00, 0x02}, -1},                     // mov al,[200h]
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> bytes = Then(c.bytes, EXIT_WITH_AL);
        std::set<int> codes;
        for (uint64_t seed = 1; seed <= SEEDS; ++seed) {
            const Outcome o = RunHandmade(bytes, Untidiness{seed, false});
            ASSERT_TRUE(o.result.exited) << o.result.fault;
            codes.insert(o.result.exitCode);
        }
        const Outcome clean = RunHandmade(bytes, Untidiness{1, true});
        if (c.promised >= 0) {
            EXPECT_EQ(codes, std::set<int>{c.promised});
            EXPECT_EQ(clean.result.exitCode, c.promised);
        } else {
            EXPECT_GE(codes.size(), 2u) << "the same on every seed";
            EXPECT_EQ(clean.result.exitCode, 0);
        }
    }
}

// mov ax,40h; mov es,ax; mov bx,[es:6Ch]; wait: cmp bx,[es:6Ch]; je wait
const std::vector<uint8_t> WAIT_FOR_TICK = {0xB8, 0x40, 0x00, 0x8E, 0xC0, 0x26, 0x8B, 0x1E, 0x6C,
                                            0x00, 0x26, 0x3B, 0x1E, 0x6C, 0x00, 0x74, 0xF9};
// mov ax,4C00h; int 21h
const std::vector<uint8_t> EXIT_0 = {0xB8, 0x00, 0x4C, 0xCD, 0x21};

// The count changes because the timer's interrupt ran the BIOS's INT 08h
// between two of the program's instructions; with IRQ 0 masked at the
// controller it never comes.
TEST(UntidyDos, TheTickComesThroughTheTimerInterrupt) {
    const Outcome waited = RunHandmade(Then(WAIT_FOR_TICK, EXIT_0), Untidiness{});
    EXPECT_TRUE(waited.result.exited) << waited.result.fault;
    EXPECT_EQ(waited.ticks, 1u);
    EXPECT_EQ(waited.interrupts, 1u);
    // in al,21h; or al,1; out 21h,al: the timer's line masked
    const std::vector<uint8_t> mask = {0xE4, 0x21, 0x0C, 0x01, 0xE6, 0x21};
    const Outcome masked = RunHandmade(Then(Then(mask, WAIT_FOR_TICK), EXIT_0), Untidiness{});
    EXPECT_TRUE(masked.result.timedOut);
    EXPECT_EQ(masked.ticks, 0u);
    EXPECT_EQ(masked.interrupts, 0u);
}

// Fills the 256 bytes below SP with AAh, does `middle`, then exits with the
// number of those bytes that changed (FFh for 255 or more).
std::vector<uint8_t> BytesChangedBelowSp(const std::vector<uint8_t>& middle) {
    const std::vector<uint8_t> fill = {
        0x89, 0xE3,        // mov bx,sp
        0xB9, 0x00, 0x01,  // mov cx,100h
        0x4B,              // fill: dec bx
        0xC6, 0x07, 0xAA,  // mov byte [bx],0AAh
        0xE2, 0xFA,        // loop fill
    };
    const std::vector<uint8_t> count = {
        0x89, 0xE3,              // mov bx,sp
        0xB9, 0x00, 0x01,        // mov cx,100h
        0x31, 0xD2,              // xor dx,dx
        0x4B,                    // next: dec bx
        0x80, 0x3F, 0xAA,        // cmp byte [bx],0AAh
        0x74, 0x01,              // je same
        0x42,                    // inc dx
        0xE2, 0xF7,              // same: loop next
        0x81, 0xFA, 0xFF, 0x00,  // cmp dx,0FFh
        0x76, 0x02,              // jbe fits
        0xB2, 0xFF,              // mov dl,0FFh
        0x88, 0xD0,              // fits: mov al,dl
    };
    return Then(Then(Then(fill, middle), count), EXIT_WITH_AL);
}

// A hardware interrupt runs on the interrupted program's stack: the BIOS's
// own handler takes 18 bytes (the interrupt's FLAGS, CS and IP, the three
// registers it saves, INT 1Ch's return), and on the untidy machine the
// resident programs chained to it use more. A DOS call uses the caller's
// stack too.
TEST(UntidyDos, InterruptsAndCallsUseTheStackBelowSp) {
    static const struct {
        const char* what;
        std::vector<uint8_t> middle;
        unsigned clean;        // bytes changed on the clean machine
        unsigned untidyLeast;  // at least this many on the untidy one
    } CASES[] = {
        {"a timer tick", WAIT_FOR_TICK, 18, 240},
        {"DOS's version call", {0xB4, 0x30, 0xCD, 0x21}, 0, 240},  // mov ah,30h; int 21h
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> bytes = BytesChangedBelowSp(c.middle);
        EXPECT_EQ(RunHandmade(bytes, Untidiness{1, true}).result.exitCode, c.clean);
        for (uint64_t seed = 1; seed <= 4; ++seed) {
            const Outcome o = RunHandmade(bytes, Untidiness{seed, false});
            EXPECT_TRUE(o.result.exited) << o.result.fault;
            EXPECT_GE(o.result.exitCode, c.untidyLeast);
        }
    }
}

// A register goes into a call holding 1234h and comes back to be compared:
// the exit code is 0 when the call kept it. What an interface lets a call
// change, it changes on the untidy machine; what it must keep, it keeps.
TEST(UntidyDos, CallsChangeWhatTheirInterfaceAllowsAndKeepTheRest) {
    static const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        bool mayChange;
    } CASES[] = {
        // mov bx,1234h; mov ax,1600h; int 2Fh; mov al,bh; xor al,12h
        {"INT 2Fh, BX", {0xBB, 0x34, 0x12, 0xB8, 0x00, 0x16, 0xCD, 0x2F, 0x88, 0xF8, 0x34, 0x12}, true},
        // mov di,1234h; mov ax,1600h; int 2Fh; mov ax,di; mov al,ah; xor al,12h
        {"INT 2Fh, DI",
         {0xBF, 0x34, 0x12, 0xB8, 0x00, 0x16, 0xCD, 0x2F, 0x89, 0xF8, 0x88, 0xE0, 0x34, 0x12},
         true},
        // mov si,1234h; mov ah,30h; int 21h; mov ax,si; mov al,ah; xor al,12h
        {"INT 21h AH=30h, SI",
         {0xBE, 0x34, 0x12, 0xB4, 0x30, 0xCD, 0x21, 0x89, 0xF0, 0x88, 0xE0, 0x34, 0x12},
         false},
        // mov cx,1234h; mov ah,1; int 16h; mov al,ch; xor al,12h
        {"INT 16h AH=01h, CX", {0xB9, 0x34, 0x12, 0xB4, 0x01, 0xCD, 0x16, 0x88, 0xE8, 0x34, 0x12}, false},
        // mov si,1234h; mov ah,2; int 1Ah; mov ax,si; mov al,ah; xor al,12h
        {"INT 1Ah AH=02h, SI",
         {0xBE, 0x34, 0x12, 0xB4, 0x02, 0xCD, 0x1A, 0x89, 0xF0, 0x88, 0xE0, 0x34, 0x12},
         false},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> bytes = Then(c.bytes, EXIT_WITH_AL);
        EXPECT_EQ(RunHandmade(bytes, Untidiness{1, true}).result.exitCode, 0);
        unsigned changed = 0;
        for (uint64_t seed = 1; seed <= SEEDS; ++seed) {
            const Outcome o = RunHandmade(bytes, Untidiness{seed, false});
            ASSERT_TRUE(o.result.exited) << o.result.fault;
            if (o.result.exitCode != 0) ++changed;
        }
        EXPECT_EQ(changed > 0, c.mayChange) << changed << " of " << SEEDS << " seeds changed it";
    }
}

// Each program at work, with Ctrl-C or Ctrl-Break typed at instruction
// counts spread over its run: the guard handler keeps every register (the
// run would fault), and the run keeps the rules of a run with a break key.
TEST(UntidyDos, ABreakKeyAtAnyInstructionKeepsTheRules) {
    static const struct {
        const char* program;
        const char* tail;
    } COMMANDS[] = {
        {"BAUDSET", " /S9600"}, {"UartInit", " /0"},    {"DTR", " /2 /ON"}, {"FRAMESET", " /F7E1"},
        {"BIOSPORT", " /3"},    {"BIOSXCHG", " /1 /3"}, {"COMINFO", ""},
    };
    constexpr unsigned POINTS = 12;
    // Runs in which the guard handler took the break (BIOSXCHG's guarded
    // stretch is a few hundred instructions of its ten thousand, so they
    // are counted over all programs).
    unsigned handledAll = 0;
    for (const auto& command : COMMANDS) {
        fuzz::FuzzCase fc;
        fc.program = command.program;
        fc.tail = command.tail;
        fc.config = sim::DefaultMachine();
        fc.config.breakState = 1;
        fc.seed = 1;
        const fuzz::CheckedRun whole = fuzz::RunAndCheck(fc, true);
        ASSERT_TRUE(whole.failures.empty()) << command.program << ": " << whole.failures.front();
        uint16_t guard = 0;
        const uint64_t instructions = fuzz::ComFile(command.program, guard)->InstructionsRun();
        sim::cpu::Junk pick(instructions);
        for (unsigned i = 0; i < POINTS; ++i) {
            fc.seed = 100 + i;
            fc.breakAtInstruction = 1 + pick.Next() % instructions;
            fc.breakKey = i % 2 ? sim::BreakKey::CTRL_BREAK : sim::BreakKey::CTRL_C;
            SCOPED_TRACE(fuzz::DescribeCase(fc));
            const fuzz::CheckedRun run = fuzz::RunAndCheck(fc, true);
            std::string failures;
            for (const std::string& f : run.failures) failures += f + "\n";
            EXPECT_TRUE(run.failures.empty()) << failures;
            if (fuzz::ComFile(command.program, guard)->HandlerCalls() > 0) ++handledAll;
        }
    }
    EXPECT_GE(handledAll, POINTS) << "too few breaks reached the guard handler";
}

}  // namespace
