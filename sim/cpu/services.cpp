// INT n executed by the .COM: each DOS or BIOS function is served by the
// simulated PC's own service (the same call, time and trace line as in the
// host build); a function the simulated PC does not provide ends the run.
#include <cstdio>
#include <cstring>

#include "sim/cpu/engine.h"

namespace sim::cpu {

namespace {

using Engine = BinaryProgram::Engine;

constexpr uint32_t FLAG_CARRY = 0x0001;
constexpr uint32_t FLAG_ZERO = 0x0040;
constexpr char DOLLAR = '$';
constexpr uint8_t BIOS_UNSUPPORTED = 0x86;  // AH of a BIOS function that is not there

// INT 21h, by AH.
constexpr uint8_t DOS_WRITE_STRING = 0x09;
constexpr uint8_t DOS_SET_VECTOR = 0x25;
constexpr uint8_t DOS_VERSION = 0x30;
constexpr uint8_t DOS_BREAK = 0x33;  // AL 00h get, 01h set
constexpr uint8_t DOS_GET_VECTOR = 0x35;
constexpr uint8_t DOS_WRITE = 0x40;
constexpr uint8_t DOS_EXIT = 0x4C;
constexpr uint8_t BREAK_GET = 0x00;
constexpr uint8_t BREAK_SET = 0x01;
// INT 16h, INT 15h, INT 1Ah, by AH.
constexpr uint8_t KEY_READ = 0x00;
constexpr uint8_t KEY_STATUS = 0x01;
constexpr uint8_t SYSTEM_CONFIGURATION = 0xC0;
constexpr uint8_t CLOCK_READ_TIME = 0x02;

constexpr uint8_t INT_DOS_END = 0x20;
constexpr uint8_t INT_DOS = 0x21;
constexpr uint8_t INT_KEYBOARD = 0x16;
constexpr uint8_t INT_SYSTEM = 0x15;
constexpr uint8_t INT_CLOCK = 0x1A;
constexpr uint8_t INT_MULTIPLEX = 0x2F;

uint8_t Ah(const Engine& e) {
    return e.RegHigh(UC_X86_REG_AX);
}

uint8_t Al(const Engine& e) {
    return static_cast<uint8_t>(e.Reg(UC_X86_REG_AX));
}

[[noreturn]] void NotProvided(Engine& e, uint8_t number) {
    char what[64];
    std::snprintf(what, sizeof what, "INT %02Xh function %02Xh, which the simulated PC does not provide",
                  number, Ah(e));
    e.Fail(what);
}

// AH=40h from the program's segment, or straight from the environment
// block (the text of a port variable).
void Write(Engine& e) {
    const uint16_t ds = e.Reg16(UC_X86_REG_DS);
    const uint16_t handle = e.Reg16(UC_X86_REG_BX);
    const uint16_t length = e.Reg16(UC_X86_REG_CX);
    const uint16_t offset = e.Reg16(UC_X86_REG_DX);
    if (ds == e.segment) {
        DosWrite(handle, reinterpret_cast<const char*>(e.At(Linear(ds, offset))), length);
    } else if (ds == e.envSegment) {
        DosWriteEnvironment(handle, offset, length);
    } else {
        e.Fail("a DOS write from a segment that is neither the program's nor its environment's");
    }
    e.SetReg(UC_X86_REG_AX, length);
    e.SetFlag(FLAG_CARRY, false);
}

// AH=09h: the text up to '$', as the processor check writes its refusal.
void WriteString(Engine& e) {
    const uint32_t start = Linear(e.Reg16(UC_X86_REG_DS), e.Reg16(UC_X86_REG_DX));
    const void* dollar = std::memchr(e.At(start), DOLLAR, 0x10000);
    if (dollar == nullptr) e.Fail("a $-terminated text without its $");
    const size_t length = static_cast<const uint8_t*>(dollar) - e.At(start);
    Machine& m = *e.machine;
    m.Advance(SERVICE_CALL_NS);
    m.Trace("DosWriteString %04zX", length);
    m.DosBreakCheck(true);
    m.Output().append(reinterpret_cast<const char*>(e.At(start)), length);
}

void Break(Engine& e) {
    if (Al(e) == BREAK_GET) {
        e.SetReg(UC_X86_REG_DL, DosGetBreak());
    } else if (Al(e) == BREAK_SET) {
        DosSetBreak(static_cast<uint8_t>(e.Reg(UC_X86_REG_DL)));
    } else {
        NotProvided(e, INT_DOS);
    }
}

void Dos(Engine& e) {
    switch (Ah(e)) {
        case DOS_WRITE_STRING:
            WriteString(e);
            break;
        case DOS_SET_VECTOR:
            DosSetVector(Al(e), FarPointer{e.Reg16(UC_X86_REG_DX), e.Reg16(UC_X86_REG_DS)});
            e.SyncVector(Al(e));
            break;
        case DOS_VERSION:
            e.SetReg(UC_X86_REG_AX, DosVersion());  // AH: minor version 0
            e.SetReg(UC_X86_REG_BX, 0);
            e.SetReg(UC_X86_REG_CX, 0);
            break;
        case DOS_BREAK:
            Break(e);
            break;
        case DOS_GET_VECTOR: {
            const FarPointer v = DosGetVector(Al(e));
            e.SetReg(UC_X86_REG_BX, v.offset);
            e.SetReg(UC_X86_REG_ES, v.segment);
            break;
        }
        case DOS_WRITE:
            Write(e);
            break;
        case DOS_EXIT:
            DosExit(Al(e));
        default:
            NotProvided(e, INT_DOS);
    }
}

// INT 20h, the end of a program as DOS 1 knew it: exit code 0.
[[noreturn]] void End(Engine& e) {
    Machine& m = *e.machine;
    m.Advance(SERVICE_CALL_NS);
    m.Trace("DosEndProgram");
    m.EndProcess();
    throw ProgramExit{0};
}

void Keyboard(Engine& e) {
    if (Ah(e) == KEY_READ) {
        e.SetReg(UC_X86_REG_AX, BiosReadKey());
    } else if (Ah(e) == KEY_STATUS) {
        e.SetFlag(FLAG_ZERO, !BiosKeyAvailable());
    } else {
        NotProvided(e, INT_KEYBOARD);
    }
}

// AH=C0h: ES:BX to the configuration table in ROM, which the program then
// reads itself.
void System(Engine& e) {
    if (Ah(e) != SYSTEM_CONFIGURATION) NotProvided(e, INT_SYSTEM);
    SystemConfiguration table{};
    if (!BiosSystemConfiguration(table)) {
        e.SetReg(UC_X86_REG_AH, BIOS_UNSUPPORTED);
        e.SetFlag(FLAG_CARRY, true);
        return;
    }
    std::memcpy(e.At(Linear(ROM_SEGMENT, CONFIG_TABLE_OFFSET)), table.bytes, sizeof table.bytes);
    e.SetReg(UC_X86_REG_ES, ROM_SEGMENT);
    e.SetReg(UC_X86_REG_BX, CONFIG_TABLE_OFFSET);
    e.SetReg(UC_X86_REG_AH, 0);
    e.SetFlag(FLAG_CARRY, false);
}

void Clock(Engine& e) {
    if (Ah(e) != CLOCK_READ_TIME) NotProvided(e, INT_CLOCK);
    const bool running = BiosReadClockTime();
    e.SetReg(UC_X86_REG_CX, 0);
    e.SetReg(UC_X86_REG_DX, 0);
    e.SetFlag(FLAG_CARRY, !running);
}

void Multiplexer(Engine& e) {
    const MultiplexResult r =
        Multiplex(e.Reg16(UC_X86_REG_AX), e.Reg16(UC_X86_REG_BX), e.Reg16(UC_X86_REG_CX),
                  e.Reg16(UC_X86_REG_DX), e.Reg16(UC_X86_REG_BP));
    e.SetReg(UC_X86_REG_AX, r.ax);
    e.SetReg(UC_X86_REG_DL, r.dl);
}

}  // namespace

void ServeInterrupt(Engine& e, uint8_t number) {
    switch (number) {
        case INT_DOS_END:
            End(e);
        case INT_DOS:
            Dos(e);
            break;
        case INT_KEYBOARD:
            Keyboard(e);
            break;
        case INT_SYSTEM:
            System(e);
            break;
        case INT_CLOCK:
            Clock(e);
            break;
        case INT_MULTIPLEX:
            Multiplexer(e);
            break;
        default: {
            char what[64];
            std::snprintf(what, sizeof what, "INT %02Xh, which the simulated PC does not provide", number);
            e.Fail(what);
        }
    }
}

}  // namespace sim::cpu
