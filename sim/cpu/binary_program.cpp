#include "sim/cpu/binary_program.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sim/cpu/engine.h"
#include "sim/hex.h"
#include "sim/pic.h"

namespace sim::cpu {

namespace {

// FLAGS as DOS hands them over: interrupts enabled, bit 1 always set.
constexpr uint32_t FLAGS_AT_ENTRY = 0x0202;
// FLAGS bits 12-15 as PUSHF stores them: always set on an 8086, always clear
// on an 80286 in real mode.
constexpr uint16_t FLAGS_HIGH_NIBBLE = 0xF000;
constexpr uint8_t OPCODE_INT = 0xCD;
constexpr uint8_t PREFIX_ADDRESS_SIZE = 0x67;
// The instructions after which the processor takes no interrupt before the
// next one has run: STI, POP SS and MOV SS (8E with SS, 2, as its register).
constexpr uint8_t OPCODE_STI = 0xFB;
constexpr uint8_t OPCODE_POP_SS = 0x17;
constexpr uint8_t OPCODE_MOV_SREG = 0x8E;
constexpr uint8_t MODRM_REG_SS = 2;
constexpr uint32_t LOOP_WRAP = 0x10000;  // CX = 0 counts down through FFFFh
constexpr uint32_t SEGMENT_SIZE = 0x10000;

// A run that goes this many translated blocks without one access to the
// machine is in a loop that never ends: no loop of the programs runs more
// than a few hundred blocks between two accesses.
constexpr uint64_t IDLE_BLOCKS_MAX = 1000000;

const char* const EXCEPTION_NAMES[] = {
    "divide error",
    "single step",
    "NMI",
    "breakpoint",
    "overflow",
    "BOUND range exceeded",
    "invalid opcode",
    "no coprocessor",
    "double fault",
    "coprocessor segment overrun",
    "invalid TSS",
    "segment not present",
    "stack fault",
    "general protection fault",
    "page fault",
};

using Engine = BinaryProgram::Engine;

Engine& Of(void* user) {
    return *static_cast<Engine*>(user);
}

// The low word of `v`, four hex digits.
std::string Hex4(uint32_t v) {
    return HexDigits(v & 0xFFFF, 4);
}

std::string SegOff(uint32_t linear) {
    return Hex4(linear >> 4) + ":" + Hex4(linear & 0xF);
}

// ---- hooks

// I/O by the ROM's own handlers (the end of interrupt) reaches the device
// directly: it is no operation of the program, takes none of its time and
// leaves no trace line.
bool FromRom(Engine& e) {
    return e.Reg16(UC_X86_REG_CS) == ROM_SEGMENT;
}

uint32_t HookIn(uc_engine*, uint32_t port, int size, void* user) {
    Engine& e = Of(user);
    uint32_t value = 0xFFFFFFFF;
    e.Guarded([&] {
        const uint16_t p = static_cast<uint16_t>(port);
        if (size == 4) e.Fail("a 32-bit IN from port " + Hex4(port));
        if (FromRom(e)) {
            IoDevice* d = e.machine->DeviceOf(p);
            value = d ? d->Read8(p) : 0xFF;
        } else if (size == 1) {
            value = PortIn8(p);
        } else {
            value = PortIn16(p);
        }
    });
    return value;
}

void HookOut(uc_engine*, uint32_t port, int size, uint32_t value, void* user) {
    Engine& e = Of(user);
    e.Guarded([&] {
        const uint16_t p = static_cast<uint16_t>(port);
        if (size == 4) e.Fail("a 32-bit OUT to port " + Hex4(port));
        if (FromRom(e)) {
            if (IoDevice* d = e.machine->DeviceOf(p)) d->Write8(p, static_cast<uint8_t>(value));
        } else if (size == 1) {
            PortOut8(p, static_cast<uint8_t>(value));
        } else {
            PortOut16(p, static_cast<uint16_t>(value));
        }
    });
}

// INT n arrives here with CS:IP past the instruction; a processor exception
// arrives the same way, with CS:IP at the instruction that caused it.
void HookInterrupt(uc_engine*, uint32_t number, void* user) {
    Engine& e = Of(user);
    e.Guarded([&] {
        const uint32_t at = Linear(e.Reg16(UC_X86_REG_CS), e.Ip());
        const bool instruction = at >= 2 && *e.At(at - 2) == OPCODE_INT && *e.At(at - 1) == number;
        if (!instruction) {
            const char* name = number < std::size(EXCEPTION_NAMES) ? EXCEPTION_NAMES[number] : "exception";
            e.Fail(std::string("processor exception ") + Hex4(number).substr(2) + "h (" + name + ")");
        }
        if (e.InRom(at)) {
            ServeRomInterrupt(e, static_cast<uint8_t>(number));
        } else {
            ServeInterrupt(e, static_cast<uint8_t>(number));
        }
    });
}

// The access pause's `loop $`: accounted in one piece, then run once with a
// count of 1, so that it ends at once with CX (or ECX) at 0 as it would have.
void CountingLoopAt(Engine& e, uint32_t at) {
    const bool wide = *e.At(at) == PREFIX_ADDRESS_SIZE;
    const int reg = wide ? UC_X86_REG_ECX : UC_X86_REG_CX;
    uint32_t count = e.Reg(reg);
    if (count == 0) count = wide ? 0 : LOOP_WRAP;
    if (count > 0xFFFF) {
        Machine& m = *e.machine;
        m.Trace(TraceKind::LOOP, count);
        m.Advance(LOOP_ITERATION_NS * count);
        m.EndOfInstruction();
    } else {
        CountingLoop(static_cast<uint16_t>(count));
    }
    e.SetReg(reg, 1);
}

// PUSHF on an older processor: the word pushed has bits 12-15 as that
// processor has them. Mended at the instruction after the PUSHF, before it
// runs, so that the stack holds what that processor would have pushed.
void MendPushedFlags(Engine& e) {
    const uint32_t top = Linear(e.Reg16(UC_X86_REG_SS), e.Reg16(UC_X86_REG_SP));
    const uint16_t flags = e.Word(top);
    e.SetWord(top, e.cpu == CpuModel::I8086 ? static_cast<uint16_t>(flags | FLAGS_HIGH_NIBBLE)
                                            : static_cast<uint16_t>(flags & ~FLAGS_HIGH_NIBBLE));
}

// The instructions that stand for a platform operation of their own.
void AccountInstruction(Engine& e, CodeKind kind, uint32_t at) {
    switch (kind) {
        case CodeKind::CLI:
            DisableInterrupts();
            break;
        case CodeKind::STI:
            EnableInterrupts();
            break;
        case CodeKind::DELAY:
            RecoveryDelay();
            break;
        case CodeKind::LOOP:
            CountingLoopAt(e, at);
            break;
        case CodeKind::AFTER_PUSHF:
            MendPushedFlags(e);
            break;
        case CodeKind::NONE:
            break;
    }
}

// Whether the processor takes no interrupt after the instruction at `at`.
bool HoldsOffInterrupts(const Engine& e, uint32_t at) {
    const uint8_t* code = e.memory + at;
    return code[0] == OPCODE_STI || code[0] == OPCODE_POP_SS ||
           (code[0] == OPCODE_MOV_SREG && (code[1] >> 3 & 7) == MODRM_REG_SS);
}

// Every instruction, before it runs: the boundary where a hardware
// interrupt is taken, the count of instructions (a break key may be due),
// and the instructions the simulated PC accounts for.
void HookCode(uc_engine* uc, uint64_t address, uint32_t, void* user) {
    Engine& e = Of(user);
    if (e.pending) return;
    const uint32_t at = static_cast<uint32_t>(address);
    if (e.handlerCall.active && at == e.handlerCall.returnTo &&
        e.Reg16(UC_X86_REG_SP) == e.handlerCall.returnSp) {
        e.handlerReturned = true;  // the handler's IRET is done; checked before this instruction runs
        uc_emu_stop(uc);
        return;
    }
    if (e.machine->Pic().Requesting() && !e.shadow && (e.Reg(UC_X86_REG_EFLAGS) & FLAG_INTERRUPT)) {
        e.hardwareInterruptDue = true;  // before this instruction; it runs after the handler
        uc_emu_stop(uc);
        return;
    }
    e.shadow = HoldsOffInterrupts(e, at);
    ++e.instructions;
    if (e.instructions == e.breakAtInstruction) e.Guarded([&] { e.machine->TypeBreakKeyNow(e.breakKey); });
    const uint32_t offset = at - e.base;
    if (offset >= e.kinds.size()) return;
    if (e.measureStack && e.InImage(at) && offset != e.image.guardHandler) {
        const uint16_t sp = e.Reg16(UC_X86_REG_SP);
        if (sp < e.lowestSp) e.lowestSp = sp;
    }
    const CodeKind kind = e.kinds[offset];
    if (kind != CodeKind::NONE) e.Guarded([&] { AccountInstruction(e, kind, at); });
}

// Every translated block: the bound on a run that never ends, and code that
// lies outside the image and the ROM, or that an older processor cannot run.
void HookBlock(uc_engine*, uint64_t address, uint32_t, void* user) {
    Engine& e = Of(user);
    e.Guarded(
        [&] {
            const uint32_t at = static_cast<uint32_t>(address);
            if (!e.InImage(at) && !e.InRom(at)) e.Fail("a jump outside the loaded image, to " + SegOff(at));
            if (e.cpu != CpuModel::I80386 && e.InImage(at) && at >= e.base + e.image.entry386) {
                e.Fail(std::string("code that needs an 80386 reached on an ") +
                       (e.cpu == CpuModel::I8086 ? "8086" : "80286"));
            }
            ++e.blocks;
            if (++e.idleBlocks > IDLE_BLOCKS_MAX) {
                e.Fail("a loop that never ends: " + std::to_string(IDLE_BLOCKS_MAX) +
                       " blocks without an access to the machine");
            }
        },
        false);
}

// A packed file's unpacker has jumped to 100h: the image starts there, and
// must be the linked one, byte for byte.
void StartImage(Engine& e) {
    const uint8_t* entry = e.At(e.base + COM_ENTRY);
    e.unpacked.assign(entry, entry + e.image.image.size());
    const auto differ = std::mismatch(e.unpacked.begin(), e.unpacked.end(), e.image.image.begin()).first;
    if (differ != e.unpacked.end()) {
        e.Fail("the unpacked image differs from the linked one at offset " +
               Hex4(static_cast<uint32_t>(COM_ENTRY + (differ - e.unpacked.begin()))));
    }
    e.unpacking = false;
    uc_emu_stop(e.uc);
}

// Every block the unpacker runs: it may run anywhere in the program's
// segment above the PSP, and its jump to 100h after its decoder has run
// starts the image. The bound on a run that never ends holds here too.
void HookUnpackerBlock(uc_engine*, uint64_t address, uint32_t, void* user) {
    Engine& e = Of(user);
    e.Guarded(
        [&] {
            const uint32_t at = static_cast<uint32_t>(address);
            const uint32_t entry = e.base + COM_ENTRY;
            if (at >= e.base + e.image.decoderStart && at < e.base + e.image.decoderEnd) {
                e.decoderRan = true;
            } else if (at == entry && e.decoderRan) {
                StartImage(e);
                return;
            } else if (at < entry || at >= e.base + SEGMENT_SIZE) {
                e.Fail("a jump outside the program's segment, to " + SegOff(at));
            }
            ++e.blocks;
            if (++e.idleBlocks > IDLE_BLOCKS_MAX) {
                e.Fail("a loop that never ends: " + std::to_string(IDLE_BLOCKS_MAX) +
                       " blocks without an access to the machine");
            }
        },
        false);
}

void ReadBiosData(Engine& e, uint32_t at, int size) {
    const uint16_t offset = static_cast<uint16_t>(at - BIOS_DATA_BASE);
    if (size != 2) e.Fail(std::to_string(size) + "-byte read of the BIOS data area at 0040:" + Hex4(offset));
    e.SetWord(at, ReadBiosWord(offset));
}

void ReadEnvironment(Engine& e, uint32_t at, int size) {
    const uint16_t offset = static_cast<uint16_t>(at - e.envBase);
    if (size != 1)
        e.Fail(std::to_string(size) + "-byte read of the environment block at offset " + Hex4(offset));
    *e.At(at) = ReadEnvironmentByte(offset);
}

void ReadPsp(Engine& e, uint32_t at, int size) {
    const uint16_t offset = static_cast<uint16_t>(at - e.base);
    // The DOS provider reads the environment segment itself before every
    // access to the block, and the entry code the memory top once; the host
    // build has neither step.
    if ((offset == PSP_ENVIRONMENT_SEGMENT || offset == PSP_MEMORY_TOP) && size == 2) return;
    if (size != 1) e.Fail(std::to_string(size) + "-byte read of the PSP at offset " + Hex4(offset));
    *e.At(at) = ReadPspByte(offset);
}

void HookRead(uc_engine*, uc_mem_type, uint64_t address, int size, int64_t, void* user) {
    Engine& e = Of(user);
    e.Guarded([&] {
        const uint32_t at = static_cast<uint32_t>(address);
        if (at >= BIOS_DATA_BASE && at < BIOS_DATA_BASE + BIOS_DATA_SIZE) {
            ReadBiosData(e, at, size);
        } else if (at >= e.envBase && at < e.envBase + e.envSize) {
            ReadEnvironment(e, at, size);
        } else if (at >= e.base && at < e.base + PSP_SIZE) {
            ReadPsp(e, at, size);
        } else if (at == Linear(ROM_SEGMENT, ROM_MODEL_OFFSET) && size == 1) {
            *e.At(at) = ReadRomModelByte();
        }
        // Anything else outside the program's segment is read as it is:
        // the configuration table, the ROM's code, or bytes no platform
        // operation names.
    });
}

void HookWrite(uc_engine*, uc_mem_type, uint64_t address, int size, int64_t value, void* user) {
    Engine& e = Of(user);
    e.Guarded([&] {
        const uint32_t at = static_cast<uint32_t>(address);
        if (at >= BIOS_DATA_BASE && at < BIOS_DATA_BASE + BIOS_DATA_SIZE && size == 2) {
            WriteBiosWord(static_cast<uint16_t>(at - BIOS_DATA_BASE), static_cast<uint16_t>(value));
        } else if (at >= e.envBase && at < e.envBase + e.envSize && size == 1) {
            WriteEnvironmentByte(static_cast<uint16_t>(at - e.envBase), static_cast<uint8_t>(value));
        } else {
            e.Fail(std::to_string(size) + "-byte write outside the program's memory, at " + SegOff(at));
        }
    });
}

void Check(uc_err err, const char* what) {
    if (err != UC_ERR_OK) throw RunFault{std::string(what) + ": " + uc_strerror(err)};
}

void AddHook(Engine& e, int type, void* callback, uint64_t begin, uint64_t end, int instruction = 0) {
    uc_hook hook;
    const uc_err err = instruction ? uc_hook_add(e.uc, &hook, type, callback, &e, begin, end, instruction)
                                   : uc_hook_add(e.uc, &hook, type, callback, &e, begin, end);
    Check(err, "adding a processor hook");
}

}  // namespace

// ---- the engine

namespace {

uc_engine* OpenProcessor(uint8_t* memory) {
    uc_engine* uc = nullptr;
    Check(uc_open(UC_ARCH_X86, UC_MODE_16, &uc), "starting the emulated processor");
    const uc_err err = uc_mem_map_ptr(uc, 0, MEMORY_SIZE, UC_PROT_ALL, memory);
    if (err != UC_ERR_OK) uc_close(uc);
    Check(err, "mapping memory");
    return uc;
}

}  // namespace

Engine::Engine(const ComImage& program, CpuModel model) : image(program), cpu(model) {
    segment = 0;
    memory = static_cast<uint8_t*>(std::aligned_alloc(4096, MEMORY_SIZE));
    if (memory == nullptr) throw RunFault{"no memory for the emulated PC"};
    std::memset(memory, 0, MEMORY_SIZE);
    uc = imageUc = OpenProcessor(memory);
    if (!image.image.empty()) unpackerUc = OpenProcessor(memory);
    kinds.assign(0x10000, CodeKind::NONE);
    const struct {
        const std::vector<uint16_t>* offsets;
        CodeKind kind;
        uint16_t after;  // PUSHF is mended at the instruction after it, one byte on
    } accounted[] = {{&image.cli, CodeKind::CLI, 0},
                     {&image.sti, CodeKind::STI, 0},
                     {&image.delay, CodeKind::DELAY, 0},
                     {&image.loop, CodeKind::LOOP, 0}};
    for (const auto& a : accounted) {
        for (uint16_t offset : *a.offsets) kinds[static_cast<uint16_t>(offset + a.after)] = a.kind;
    }
    if (cpu != CpuModel::I80386) {
        for (uint16_t offset : image.pushf) kinds[static_cast<uint16_t>(offset + 1)] = CodeKind::AFTER_PUSHF;
    }
}

Engine::~Engine() {
    if (imageUc != nullptr) uc_close(imageUc);
    if (unpackerUc != nullptr) uc_close(unpackerUc);
    std::free(memory);
}

uint32_t Engine::Reg(int reg) const {
    uint32_t value = 0;
    uc_reg_read(uc, reg, &value);
    return value;
}

void Engine::SetReg(int reg, uint32_t value) {
    uc_reg_write(uc, reg, &value);
}

void Engine::SetFlag(uint32_t flag, bool on) {
    const uint32_t flags = Reg(UC_X86_REG_EFLAGS);
    SetReg(UC_X86_REG_EFLAGS, on ? flags | flag : flags & ~flag);
}

// Unicorn 2.0 may give IP as a linear address inside a hook.
uint16_t Engine::Ip() const {
    const uint32_t eip = Reg(UC_X86_REG_EIP);
    const uint32_t csBase = Linear(Reg16(UC_X86_REG_CS), 0);
    if (eip > 0xFFFF && eip >= csBase && eip - csBase <= 0xFFFF) return static_cast<uint16_t>(eip - csBase);
    return static_cast<uint16_t>(eip);
}

std::string Engine::Where() const {
    return Hex4(Reg16(UC_X86_REG_CS)) + ":" + Hex4(Ip()) + ", AX=" + Hex4(Reg16(UC_X86_REG_AX));
}

void Engine::Fail(const std::string& what) {
    throw RunFault{what + " at " + Where()};
}

void Engine::SyncVector(uint8_t n) {
    const FarPointer v = machine->Vector(n);
    SetWord(Linear(0, static_cast<uint16_t>(n * 4)), v.offset);
    SetWord(Linear(0, static_cast<uint16_t>(n * 4 + 2)), v.segment);
}

FarPointer Engine::Vector(uint8_t vector) const {
    return FarPointer{Word(Linear(0, static_cast<uint16_t>(vector * 4))),
                      Word(Linear(0, static_cast<uint16_t>(vector * 4 + 2)))};
}

void Engine::EnterInterrupt(uint8_t vector) {
    EnterInterruptTo(Vector(vector));
}

void Engine::EnterInterruptTo(FarPointer handler) {
    const uint16_t ss = Reg16(UC_X86_REG_SS);
    uint16_t sp = Reg16(UC_X86_REG_SP);
    for (uint16_t word : {Reg16(UC_X86_REG_EFLAGS), Reg16(UC_X86_REG_CS), Ip()}) {
        sp = static_cast<uint16_t>(sp - 2);
        SetWord(Linear(ss, sp), word);
    }
    SetReg(UC_X86_REG_SP, sp);
    SetFlag(FLAG_INTERRUPT | FLAG_TRAP, false);
    SetReg(UC_X86_REG_CS, handler.segment);
    SetReg(UC_X86_REG_EIP, handler.offset);
    shadow = false;
}

void Engine::Scramble(int reg) {
    SetReg(reg, junk.U32());
}

void Engine::ScrambleHigh(int reg) {
    SetReg(reg, (junk.U32() & 0xFFFF0000u) | (Reg(reg) & 0xFFFFu));
}

void Engine::ScribbleBelowStack(uint16_t bytes) {
    const uint16_t ss = Reg16(UC_X86_REG_SS);
    uint16_t sp = Reg16(UC_X86_REG_SP);
    for (uint16_t i = 0; i < bytes; ++i) {
        sp = static_cast<uint16_t>(sp - 1);
        *At(Linear(ss, sp)) = static_cast<uint8_t>(junk.Next());
    }
}

// ---- BinaryProgram

bool ParseCpuModel(const std::string& text, CpuModel& model) {
    if (text == "8086") {
        model = CpuModel::I8086;
    } else if (text == "286") {
        model = CpuModel::I80286;
    } else if (text == "386") {
        model = CpuModel::I80386;
    } else {
        return false;
    }
    return true;
}

BinaryProgram::BinaryProgram(const ComImage& image, CpuModel cpu)
    : engine_(std::make_unique<Engine>(image, cpu)) {}

BinaryProgram::~BinaryProgram() = default;

std::string BinaryProgram::FileName() const {
    return engine_->image.fileName;
}

void BinaryProgram::SetUntidiness(const Untidiness& untidiness) {
    engine_->untidiness = untidiness;
}

void BinaryProgram::SetBreakAtInstruction(uint64_t count, BreakKey key) {
    engine_->breakAtInstruction = count;
    engine_->breakKey = key;
}

void BinaryProgram::MeasureStack(bool on) {
    engine_->measureStack = on;
}

uint16_t BinaryProgram::DeepestStackUse() const {
    const Engine& e = *engine_;
    return e.lowestSp >= e.image.stackTop ? 0 : static_cast<uint16_t>(e.image.stackTop - e.lowestSp);
}

uint64_t BinaryProgram::BlocksRun() const {
    return engine_->blocks;
}

uint64_t BinaryProgram::InstructionsRun() const {
    return engine_->instructions;
}

unsigned BinaryProgram::HandlerCalls() const {
    return engine_->handlerCalls;
}

unsigned BinaryProgram::HardwareInterrupts() const {
    return engine_->hardwareInterrupts;
}

const std::vector<uint8_t>& BinaryProgram::UnpackedImage() const {
    return engine_->unpacked;
}

bool BinaryProgram::HoldsHandler(FarPointer vector) const {
    return engine_->InImage(Linear(vector.segment, vector.offset));
}

void BinaryProgram::CallHandler(uint8_t interrupt, FarPointer vector) {
    engine_->interrupts.push_back({interrupt, vector});
    uc_emu_stop(engine_->uc);
}

namespace {

// The hooks are laid over the machine's memory map, which is the same for
// every run: the program's segment is fixed by the simulated DOS.
void AddHooks(Engine& e) {
    const uint32_t segmentEnd = e.base + SEGMENT_SIZE;
    AddHook(e, UC_HOOK_INSN, reinterpret_cast<void*>(HookIn), 1, 0, UC_X86_INS_IN);
    AddHook(e, UC_HOOK_INSN, reinterpret_cast<void*>(HookOut), 1, 0, UC_X86_INS_OUT);
    AddHook(e, UC_HOOK_INTR, reinterpret_cast<void*>(HookInterrupt), 1, 0);
    AddHook(e, UC_HOOK_BLOCK, reinterpret_cast<void*>(HookBlock), 1, 0);
    AddHook(e, UC_HOOK_CODE, reinterpret_cast<void*>(HookCode), 1, 0);
    AddHook(e, UC_HOOK_MEM_READ, reinterpret_cast<void*>(HookRead), 0, e.base + PSP_SIZE - 1);
    AddHook(e, UC_HOOK_MEM_READ, reinterpret_cast<void*>(HookRead), segmentEnd, MEMORY_SIZE - 1);
    AddHook(e, UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(HookWrite), 0, e.base - 1);
    AddHook(e, UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(HookWrite), segmentEnd, MEMORY_SIZE - 1);
}

// The paragraphs DOS gave the program, from its PSP on; a .COM gets at most
// one segment's worth of them as its stack's room.
uint32_t ProgramBytes(const Engine& e, const Machine& m) {
    const uint32_t top = m.Config().memoryTop;
    const uint32_t paragraphs = top > e.segment ? top - e.segment : 0;
    return paragraphs * 16 < 0x10000 ? paragraphs * 16 : 0x10000;
}

// The unpacker's processor: the same memory and machine, its own blocks.
void AddUnpackerHooks(Engine& e) {
    const uint32_t segmentEnd = e.base + SEGMENT_SIZE;
    e.uc = e.unpackerUc;
    AddHook(e, UC_HOOK_INSN, reinterpret_cast<void*>(HookIn), 1, 0, UC_X86_INS_IN);
    AddHook(e, UC_HOOK_INSN, reinterpret_cast<void*>(HookOut), 1, 0, UC_X86_INS_OUT);
    AddHook(e, UC_HOOK_INTR, reinterpret_cast<void*>(HookInterrupt), 1, 0);
    AddHook(e, UC_HOOK_BLOCK, reinterpret_cast<void*>(HookUnpackerBlock), 1, 0);
    AddHook(e, UC_HOOK_MEM_READ, reinterpret_cast<void*>(HookRead), 0, e.base + PSP_SIZE - 1);
    AddHook(e, UC_HOOK_MEM_READ, reinterpret_cast<void*>(HookRead), segmentEnd, MEMORY_SIZE - 1);
    AddHook(e, UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(HookWrite), 0, e.base - 1);
    AddHook(e, UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(HookWrite), segmentEnd, MEMORY_SIZE - 1);
    e.uc = e.imageUc;
}

// The 1 MB as DOS leaves it when it starts the program.
void LoadMemory(Engine& e, Machine& m) {
    std::memset(e.memory, 0, BIOS_DATA_BASE + BIOS_DATA_SIZE);
    for (unsigned n = 0; n < 256; ++n) e.SyncVector(static_cast<uint8_t>(n));
    for (uint16_t offset = 0; offset < BIOS_DATA_SIZE; offset += 2) {
        e.SetWord(BIOS_DATA_BASE + offset, m.BiosWord(offset));
    }
    e.envSegment = m.EnvironmentSegment();
    e.envBase = Linear(e.envSegment, 0);
    e.envSize = static_cast<uint32_t>(m.Environment().size());
    std::memset(e.At(e.envBase), 0, e.base - e.envBase);
    std::memcpy(e.At(e.envBase), m.Environment().data(), e.envSize);
    std::memcpy(e.At(e.base), m.Psp().data(), PSP_SIZE);
    std::memcpy(e.At(e.base + COM_ENTRY), e.image.bytes.data(), e.image.bytes.size());
    // What lies above the file is whatever the memory held before.
    const uint32_t loaded = COM_ENTRY + static_cast<uint32_t>(e.image.bytes.size());
    uint8_t* rest = e.At(e.base + loaded);
    if (e.untidiness.clean) {
        std::memset(rest, 0, 0x10000 - loaded);
    } else {
        e.junk.Fill(rest, 0x10000 - loaded);
    }
    LoadRom(e);
    *e.At(Linear(ROM_SEGMENT, ROM_MODEL_OFFSET)) = m.Config().modelByte;
    // A processor keeps the code it translated and sees no write made here;
    // at the last run's end, the unpacker's had the image at 100h.
    if (e.unpackerUc != nullptr) {
        Check(uc_ctl_remove_cache(e.unpackerUc, static_cast<uint64_t>(e.base),
                                  static_cast<uint64_t>(e.base + SEGMENT_SIZE)),
              "discarding translated code");
    }
}

// The registers as DOS starts a .COM: what it promises, and junk.
void SetEntryRegisters(Engine& e, const Machine& m) {
    const uint32_t room = ProgramBytes(e, m);
    const uint16_t sp = static_cast<uint16_t>(room >= 2 ? room - 2 : 0);
    e.SetWord(Linear(e.segment, sp), 0);  // a RET from the program goes to PSP:0000
    const bool clean = e.untidiness.clean;
    for (int reg : {UC_X86_REG_EBX, UC_X86_REG_ECX, UC_X86_REG_EDX, UC_X86_REG_ESI, UC_X86_REG_EDI,
                    UC_X86_REG_EBP, UC_X86_REG_FS, UC_X86_REG_GS}) {
        e.SetReg(reg, clean ? 0 : e.junk.U32());
    }
    e.SetReg(UC_X86_REG_EAX, clean ? 0 : e.junk.U32() & 0xFFFF0000u);  // AL, AH: both drives valid
    e.SetReg(UC_X86_REG_ESP, (clean ? 0 : e.junk.U32() & 0xFFFF0000u) | sp);
    for (int reg : {UC_X86_REG_CS, UC_X86_REG_DS, UC_X86_REG_ES, UC_X86_REG_SS}) e.SetReg(reg, e.segment);
    const uint32_t mixed = clean ? 0 : e.junk.U32() & (FLAGS_ARITHMETIC | FLAG_DIRECTION);
    e.SetReg(UC_X86_REG_EFLAGS, FLAGS_AT_ENTRY | mixed);
}

void Rethrow(Engine& e) {
    if (e.pending) {
        std::exception_ptr p = e.pending;
        e.pending = nullptr;
        std::rethrow_exception(p);
    }
}

using Registers = Engine::Registers;

const int SAVED[] = {UC_X86_REG_EAX, UC_X86_REG_EBX, UC_X86_REG_ECX, UC_X86_REG_EDX,
                     UC_X86_REG_ESI, UC_X86_REG_EDI, UC_X86_REG_EBP, UC_X86_REG_ESP,
                     UC_X86_REG_DS,  UC_X86_REG_ES,  UC_X86_REG_FS,  UC_X86_REG_GS,
                     UC_X86_REG_SS,  UC_X86_REG_CS,  UC_X86_REG_EIP, UC_X86_REG_EFLAGS};
const char* const SAVED_NAMES[] = {"EAX", "EBX", "ECX", "EDX", "ESI", "EDI", "EBP", "ESP",
                                   "DS",  "ES",  "FS",  "GS",  "SS",  "CS",  "EIP", "FLAGS"};
constexpr size_t SAVED_EIP = 14;

Registers Save(Engine& e) {
    Registers r{};
    for (size_t i = 0; i < std::size(SAVED); ++i) r.values[i] = e.Reg(SAVED[i]);
    r.values[SAVED_EIP] = e.Ip();
    return r;
}

// Why a run of the processor ended, unless a hook ended it on purpose.
void Stopped(Engine& e, uc_err err) {
    Rethrow(e);
    if (err == UC_ERR_INSN_INVALID) e.Fail("an invalid instruction");
    if (err != UC_ERR_OK) e.Fail(std::string("the processor stopped: ") + uc_strerror(err));
}

// A packed file's unpacker, run: on a processor of its own over the same
// memory, so that what it writes at 100h does not make the image's
// processor throw away the code it translated in earlier runs. It starts
// with the registers the image's processor was given, and must give them
// all back when it jumps to 100h, as DOS would have left them.
void RunUnpacker(Engine& e) {
    const Registers entry = Save(e);
    e.uc = e.unpackerUc;
    for (size_t i = 0; i < std::size(SAVED); ++i) e.SetReg(SAVED[i], entry.values[i]);
    Stopped(e, uc_emu_start(e.uc, e.base + COM_ENTRY, MEMORY_SIZE, 0, 0));
    if (e.unpacking) e.Fail("the processor stopped (HLT?)");
    const Registers left = Save(e);
    for (size_t i = 0; i < std::size(SAVED); ++i) {
        if (left.values[i] == entry.values[i] || SAVED[i] == UC_X86_REG_EIP) continue;
        e.Fail(std::string("the unpacker did not keep ") + SAVED_NAMES[i] + " (" +
               Hex4(entry.values[i] >> 16) + Hex4(entry.values[i]) + " became " + Hex4(left.values[i] >> 16) +
               Hex4(left.values[i]) + ")");
    }
    if (e.Ip() != COM_ENTRY) e.Fail("the unpacker's processor ran on past 100h");
    e.uc = e.imageUc;
}

// A packed file: the image's processor starts at 100h once the unpacker
// has built the image there. Running the unpacker takes tens of thousands
// of the emulated processor's blocks (ten times a whole program run), and
// it reads nothing but the file and the memory top at PSP:0002h: from the
// same memory top it leaves the same memory (the image, checked byte for
// byte, and above it what remains of the payload and decoder it moved) and
// every register as it found it. So it runs whenever the memory top or
// the untidy start (the junk it finds) is not the one of its last run;
// other runs start from the memory it left.
void Unpack(Engine& e) {
    const uint16_t memoryTop = e.Word(e.base + PSP_MEMORY_TOP);
    uint8_t* const entry = e.At(e.base + COM_ENTRY);
    const bool sameStart = memoryTop == e.unpackerMemoryTop && e.untidiness.seed == e.unpackerStart.seed &&
                           e.untidiness.clean == e.unpackerStart.clean;
    if (e.unpackerLeft.empty() || !sameStart) {
        e.unpackerLeft.clear();
        RunUnpacker(e);
        e.unpackerLeft.assign(entry, e.At(e.base + e.image.decoderEnd));
        e.unpackerMemoryTop = memoryTop;
        e.unpackerStart = e.untidiness;
        return;
    }
    std::memcpy(entry, e.unpackerLeft.data(), e.unpackerLeft.size());
    e.unpacked.assign(entry, entry + e.image.image.size());
    e.unpacking = false;
}

void Restore(Engine& e, const Registers& r) {
    for (size_t i = 0; i < std::size(SAVED); ++i) {
        if (SAVED[i] == UC_X86_REG_CS || SAVED[i] == UC_X86_REG_SS) continue;
        e.SetReg(SAVED[i], r.values[i]);
    }
}

// What the interrupted code may hold anywhere: junk in every register a
// handler must keep, all 32 bits, and in the flags it must give back.
void JunkForHandler(Engine& e) {
    for (int reg :
         {UC_X86_REG_EAX, UC_X86_REG_EBX, UC_X86_REG_ECX, UC_X86_REG_EDX, UC_X86_REG_ESI, UC_X86_REG_EDI,
          UC_X86_REG_EBP, UC_X86_REG_DS, UC_X86_REG_ES, UC_X86_REG_FS, UC_X86_REG_GS}) {
        e.Scramble(reg);
    }
    e.ScrambleHigh(UC_X86_REG_ESP);
    const uint32_t flags = e.Reg(UC_X86_REG_EFLAGS) & ~(FLAGS_ARITHMETIC | FLAG_DIRECTION);
    e.SetReg(UC_X86_REG_EFLAGS, flags | (e.junk.U32() & (FLAGS_ARITHMETIC | FLAG_DIRECTION)));
}

// A handler of the program that DOS, the BIOS or a hardware interrupt
// calls: it runs as the processor runs it, from the next boundary on, and
// its IRET must bring every register and the flags back as they were.
void StartHandler(Engine& e, const Engine::Interrupt& interrupt) {
    Engine::HandlerCall& call = e.handlerCall;
    call.interrupt = interrupt;
    call.real = Save(e);
    if (!e.untidiness.clean) JunkForHandler(e);
    call.before = Save(e);
    call.returnTo = Linear(e.Reg16(UC_X86_REG_CS), e.Ip());
    call.returnSp = e.Reg16(UC_X86_REG_SP);
    call.active = true;
    e.EnterInterruptTo(interrupt.vector);
}

void FinishHandler(Engine& e) {
    Engine::HandlerCall& call = e.handlerCall;
    call.active = false;
    e.handlerReturned = false;
    const Registers after = Save(e);
    const std::string name = "the INT " + Hex4(call.interrupt.number).substr(2) + "h handler at " +
                             Hex4(call.interrupt.vector.segment) + ":" + Hex4(call.interrupt.vector.offset);
    for (size_t i = 0; i < std::size(SAVED); ++i) {
        if (after.values[i] == call.before.values[i]) continue;
        throw RunFault{name + " did not keep " + SAVED_NAMES[i] + " (" + Hex4(call.before.values[i] >> 16) +
                       Hex4(call.before.values[i]) + " became " + Hex4(after.values[i] >> 16) +
                       Hex4(after.values[i]) + ")"};
    }
    Restore(e, call.real);
}

// Why the processor stopped, and what is to be done before it goes on.
void AfterStop(Engine& e, uc_err err) {
    Rethrow(e);
    if (err == UC_ERR_INSN_INVALID) e.Fail("an invalid instruction");
    if (err != UC_ERR_OK) e.Fail(std::string("the processor stopped: ") + uc_strerror(err));
    bool goesOn = false;
    if (e.handlerReturned) {
        FinishHandler(e);
        goesOn = true;
    }
    if (!e.handlerCall.active && !e.interrupts.empty()) {
        const Engine::Interrupt next = e.interrupts.front();
        e.interrupts.erase(e.interrupts.begin());
        ++e.handlerCalls;
        StartHandler(e, next);
        return;
    }
    if (e.hardwareInterruptDue) {
        e.hardwareInterruptDue = false;
        InterruptControllers& pic = e.machine->Pic();
        if (pic.Requesting()) {
            ++e.hardwareInterrupts;
            const uint8_t vector = pic.Acknowledge();
            const FarPointer handler = e.Vector(vector);
            // The program's own handlers (COMINFO's line recorders) are held
            // to what any handler must keep; the ROM's run as they are.
            if (!e.handlerCall.active && e.InImage(Linear(handler.segment, handler.offset))) {
                StartHandler(e, Engine::Interrupt{vector, handler});
            } else {
                e.EnterInterruptTo(handler);
            }
        }
        return;
    }
    if (!goesOn) e.Fail("the processor stopped (HLT?)");
}

}  // namespace

void BinaryProgram::Execute(Machine& machine) {
    Engine& e = *engine_;
    if (e.machine == nullptr) {
        e.segment = machine.ProgramSegment();
        e.base = Linear(e.segment, 0);
        AddHooks(e);
        if (e.unpackerUc != nullptr) AddUnpackerHooks(e);
    }
    e.machine = &machine;
    e.uc = e.imageUc;
    e.pending = nullptr;
    e.interrupts.clear();
    e.blocks = 0;
    e.instructions = 0;
    e.handlerCalls = 0;
    e.hardwareInterrupts = 0;
    e.hardwareInterruptDue = false;
    e.handlerCall.active = false;
    e.handlerReturned = false;
    e.shadow = false;
    e.lowestSp = 0xFFFF;
    e.junk = Junk(e.untidiness.seed);
    e.unpacking = e.unpackerUc != nullptr;
    e.decoderRan = false;
    e.unpacked.clear();
    LoadMemory(e, machine);
    SetEntryRegisters(e, machine);
    if (e.unpacking) Unpack(e);
    uint64_t pc = e.base + COM_ENTRY;
    for (;;) {
        AfterStop(e, uc_emu_start(e.uc, pc, MEMORY_SIZE, 0, 0));
        pc = Linear(e.Reg16(UC_X86_REG_CS), e.Ip());
    }
}

}  // namespace sim::cpu
