// The emulated processor and its 1 MB, shared by the parts of sim/cpu/.
#pragma once

#include <stdint.h>
#include <unicorn/unicorn.h>

#include <exception>
#include <string>
#include <vector>

#include "sim/cpu/binary_program.h"
#include "sim/cpu/junk.h"
#include "sim/machine.h"

namespace sim::cpu {

// Real-mode memory: 1 MB and the 64 KB above it that a segment can reach.
constexpr uint32_t MEMORY_SIZE = 0x110000;
constexpr uint32_t BIOS_DATA_BASE = 0x400;
constexpr uint16_t ROM_MODEL_OFFSET = 0xFFFE;
// Where INT 15h AH=C0h points ES:BX: the system configuration table in ROM.
constexpr uint16_t CONFIG_TABLE_OFFSET = 0xE6F5;
constexpr uint16_t COM_ENTRY = 0x100;

constexpr uint32_t Linear(uint16_t segment, uint16_t offset) {
    return static_cast<uint32_t>(segment) * 16 + offset;
}
constexpr uint32_t ROM_BASE = Linear(ROM_SEGMENT, 0);

constexpr uint32_t FLAG_CARRY = 0x0001;
constexpr uint32_t FLAG_ZERO = 0x0040;
constexpr uint32_t FLAG_TRAP = 0x0100;
constexpr uint32_t FLAG_INTERRUPT = 0x0200;
constexpr uint32_t FLAG_DIRECTION = 0x0400;
// The flags an interface may leave as it likes: CF, PF, AF, ZF, SF, OF.
constexpr uint32_t FLAGS_ARITHMETIC = 0x08D5;

// What the per-instruction hook does at an offset of the program's segment.
enum class CodeKind : uint8_t { NONE, CLI, STI, DELAY, LOOP, AFTER_PUSHF };

struct BinaryProgram::Engine {
    explicit Engine(const ComImage& image, CpuModel cpu);
    ~Engine();

    // ---- registers
    uint32_t Reg(int reg) const;
    uint16_t Reg16(int reg) const {
        return static_cast<uint16_t>(Reg(reg));
    }
    uint8_t RegHigh(int reg) const {
        return static_cast<uint8_t>(Reg(reg) >> 8);
    }
    void SetReg(int reg, uint32_t value);
    void SetFlag(uint32_t flag, bool on);
    // CS:IP of the instruction the processor would run next.
    uint16_t Ip() const;
    std::string Where() const;  // "CS:IP" in hex

    // ---- memory
    uint8_t* At(uint32_t linear) {
        return memory + linear;
    }
    uint16_t Word(uint32_t linear) const {
        return static_cast<uint16_t>(memory[linear] | memory[linear + 1] << 8);
    }
    void SetWord(uint32_t linear, uint16_t value) {
        memory[linear] = static_cast<uint8_t>(value);
        memory[linear + 1] = static_cast<uint8_t>(value >> 8);
    }
    // The machine's interrupt vector n written into the table at 0000:0000.
    void SyncVector(uint8_t n);

    // ---- the program's own code, and the ROM
    bool InImage(uint32_t linear) const {
        return linear >= base + COM_ENTRY && linear < base + image.imageEnd;
    }
    bool InRom(uint32_t linear) const {
        return linear >= ROM_BASE && linear < ROM_BASE + 0x10000;
    }
    // An interrupt as the processor takes it, at the instruction boundary
    // where it stopped: FLAGS, CS and IP pushed on SS:SP, IF and TF
    // cleared, CS:IP from the vector table.
    void EnterInterrupt(uint8_t vector);
    void EnterInterruptTo(FarPointer handler);
    // The vector table's entry.
    FarPointer Vector(uint8_t vector) const;
    // Junk in all 32 bits of a general register, or in a segment register.
    void Scramble(int reg);
    // Junk in bits 16-31 of a general register.
    void ScrambleHigh(int reg);
    // Junk on the `bytes` below SS:SP, as a handler or a resident program
    // that ran there would leave it.
    void ScribbleBelowStack(uint16_t bytes);

    // Runs `work` inside a hook: an exception stops the processor and is
    // thrown again once it has stopped, since none may cross Unicorn's frames.
    // `access`: the hook is an access to the machine (every hook but the
    // block hook).
    template <typename Work>
    void Guarded(Work&& work, bool access = true) {
        if (pending) return;
        if (access) idleBlocks = 0;
        try {
            work();
        } catch (...) {
            pending = std::current_exception();
            uc_emu_stop(uc);
        }
    }
    [[noreturn]] void Fail(const std::string& what);  // throws RunFault with what and where

    uc_engine* uc = nullptr;  // the processor that runs: imageUc, or unpackerUc while a packed file unpacks
    uc_engine* imageUc = nullptr;
    uc_engine* unpackerUc = nullptr;  // a packed file's unpacker runs on a processor of its own
    uint8_t* memory = nullptr;
    ComImage image;
    CpuModel cpu;
    Machine* machine = nullptr;
    uint16_t segment = 0;  // the program's PSP and code segment
    uint32_t base = 0;     // its linear address
    uint16_t envSegment = 0;
    uint32_t envBase = 0;
    uint32_t envSize = 0;
    std::exception_ptr pending;
    struct Interrupt {
        uint8_t number;
        FarPointer vector;
    };
    std::vector<Interrupt> interrupts;  // handlers to run at the next instruction boundary
    uint64_t blocks = 0;                // translated blocks run
    uint64_t idleBlocks = 0;            // since the last access to the machine

    // Per offset of the program's segment: what the code hook does there.
    std::vector<CodeKind> kinds;
    Untidiness untidiness;
    Junk junk;
    uint64_t instructions = 0;
    uint64_t breakAtInstruction = 0;
    BreakKey breakKey = BreakKey::CTRL_C;
    bool hardwareInterruptDue = false;  // stopped at a boundary to take one
    bool shadow = false;                // the last instruction holds interrupts off for one more
    unsigned handlerCalls = 0;
    unsigned hardwareInterrupts = 0;
    bool measureStack = false;
    uint16_t lowestSp = 0xFFFF;

    // A handler of the program that runs now, called by DOS or the BIOS:
    // where its IRET goes back to, and the registers before it.
    struct Registers {
        uint32_t values[16];
    };
    struct HandlerCall {
        bool active = false;
        Interrupt interrupt{};
        uint32_t returnTo = 0;
        uint16_t returnSp = 0;
        Registers real{};    // as the interrupted code had them
        Registers before{};  // as the handler got them (junk in all it must keep)
    };
    HandlerCall handlerCall;
    bool handlerReturned = false;

    // A packed file: its unpacker runs until it jumps to 100h from its
    // decoder; what lay at 100h then. The layout's instructions are
    // addresses in the image, hooked on the image's processor only.
    bool unpacking = false;
    bool decoderRan = false;
    std::vector<uint8_t> unpacked;
    std::vector<uint8_t> unpackerLeft;  // 100h up to its area's top, as its last run left them
    uint16_t unpackerMemoryTop = 0;     // the memory top of that run
    Untidiness unpackerStart;           // the seed and cleanness its last run started from
};

// INT n executed by the program: the simulated DOS and BIOS services.
void ServeInterrupt(BinaryProgram::Engine& e, uint8_t number);
// INT n executed by the simulated ROM: its calls into the simulator, and
// the interrupts it raises through the vector table.
void ServeRomInterrupt(BinaryProgram::Engine& e, uint8_t number);
// The ROM's handlers, written into the emulated memory.
void LoadRom(BinaryProgram::Engine& e);

}  // namespace sim::cpu
