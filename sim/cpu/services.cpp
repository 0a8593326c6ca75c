// INT n executed by the .COM: each DOS or BIOS function is served by the
// simulated PC's own service (the same call, time and trace line as in the
// host build); a function the simulated PC does not provide ends the run.
// Each call then leaves the registers and the stack as its interface lets
// it (INTERFACES below), not as the simulator happens to.
#include <cstdio>
#include <cstring>

#include "sim/cpu/engine.h"

namespace sim::cpu {

namespace {

using Engine = BinaryProgram::Engine;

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

// ---- what each call may change

// Registers, for the table.
enum : uint16_t {
    AX = 1 << 0,
    BX = 1 << 1,
    CX = 1 << 2,
    DX = 1 << 3,
    SI = 1 << 4,
    DI = 1 << 5,
    BP = 1 << 6,
    DS = 1 << 7,
    ES = 1 << 8,
};
constexpr int GENERAL[] = {UC_X86_REG_EAX, UC_X86_REG_EBX, UC_X86_REG_ECX, UC_X86_REG_EDX,
                           UC_X86_REG_ESI, UC_X86_REG_EDI, UC_X86_REG_EBP};
constexpr uint16_t GENERAL_BITS[] = {AX, BX, CX, DX, SI, DI, BP};
constexpr uint8_t ANY_FUNCTION = 0xFF;

// One DOS or BIOS interface, by interrupt and AH: the registers it answers
// in (their upper halves are left as they happen to be: a 16-bit interface
// promises 16 bits), the registers it may change besides (all 32 bits), the
// flags it answers in, and the bytes below SS:SP it may use: its own saves
// and those of the resident programs chained into the vector, and a
// hardware interrupt that comes while it runs with interrupts on. Every
// other register, segment register and flag (DF, IF, TF above all) is kept.
struct Interface {
    uint8_t interrupt;
    uint8_t function;  // AH, or ANY_FUNCTION
    uint16_t answers;
    uint16_t mayChange;
    uint32_t flagAnswers;
    uint16_t stack;
};

// DOS saves the caller's registers on the caller's stack before it moves to
// its own; a resident program chained into INT 21h runs on the caller's.
constexpr uint16_t DOS_STACK = 256;
// The BIOS runs on the caller's stack, with interrupts on in its key wait.
constexpr uint16_t BIOS_STACK = 512;
// INT 2Fh goes down the chain of every resident program that hooked it.
constexpr uint16_t MULTIPLEX_STACK = 512;

const Interface INTERFACES[] = {
    {0x21, DOS_WRITE_STRING, 0, AX, 0, DOS_STACK},  // AL comes back as '$'
    {0x21, DOS_SET_VECTOR, 0, 0, 0, DOS_STACK},
    {0x21, DOS_VERSION, AX | BX | CX, 0, 0, DOS_STACK},  // BH OEM, BL:CX serial number
    {0x21, DOS_BREAK, DX, AX, 0, DOS_STACK},             // DL the state; AL FFh for a bad subfunction
    {0x21, DOS_GET_VECTOR, BX | ES, 0, 0, DOS_STACK},
    {0x21, DOS_WRITE, AX, 0, FLAG_CARRY, DOS_STACK},
    {0x16, KEY_READ, AX, 0, 0, BIOS_STACK},
    {0x16, KEY_STATUS, 0, AX, FLAG_ZERO, BIOS_STACK},  // AX: the waiting key, if any
    {0x15, SYSTEM_CONFIGURATION, AX | BX | ES, 0, FLAG_CARRY, BIOS_STACK},
    {0x1A, CLOCK_READ_TIME, CX | DX, AX, FLAG_CARRY, BIOS_STACK},
    {0x2F, ANY_FUNCTION, AX | DX, BX | CX | SI | DI | BP | DS | ES, 0,
     MULTIPLEX_STACK},  // the cache answers in DL
};

}  // namespace

const uint16_t LARGEST_CALL_STACK = [] {
    uint16_t most = 0;
    for (const Interface& i : INTERFACES) most = i.stack > most ? i.stack : most;
    return most;
}();

namespace {

const Interface* InterfaceOf(uint8_t interrupt, uint8_t function) {
    for (const Interface& i : INTERFACES) {
        if (i.interrupt == interrupt && (i.function == function || i.function == ANY_FUNCTION)) return &i;
    }
    return nullptr;
}

// After the call: junk wherever the interface allows it.
void LeaveAsAllowed(Engine& e, const Interface& i) {
    for (size_t r = 0; r < std::size(GENERAL); ++r) {
        if (i.mayChange & GENERAL_BITS[r]) {
            e.Scramble(GENERAL[r]);
        } else if (i.answers & GENERAL_BITS[r]) {
            e.ScrambleHigh(GENERAL[r]);
        }
    }
    if (i.mayChange & DS) e.Scramble(UC_X86_REG_DS);
    if (i.mayChange & ES) e.Scramble(UC_X86_REG_ES);
    const uint32_t loose = FLAGS_ARITHMETIC & ~i.flagAnswers;
    const uint32_t flags = e.Reg(UC_X86_REG_EFLAGS);
    e.SetReg(UC_X86_REG_EFLAGS, (flags & ~loose) | (e.junk.U32() & loose));
}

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
    m.Trace(TraceKind::DosWriteString, length);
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
    m.Trace(TraceKind::DosEndProgram);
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
    const Interface* interface = InterfaceOf(number, Ah(e));
    const bool untidy = interface != nullptr && !e.untidiness.clean;
    if (untidy) e.ScribbleBelowStack(interface->stack);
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
    if (untidy) LeaveAsAllowed(e, *interface);
}

}  // namespace sim::cpu
