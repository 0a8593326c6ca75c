#include "sim/cpu/binary_program.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sim/cpu/engine.h"
#include "sim/hex.h"

namespace sim::cpu {

namespace {

constexpr uint32_t FLAG_TRAP = 0x0100;
constexpr uint32_t FLAG_INTERRUPT = 0x0200;
constexpr uint32_t FLAGS_AT_ENTRY = 0x0202;  // interrupts enabled, bit 1 always set
// FLAGS bits 12-15 as PUSHF stores them: always set on an 8086, always clear
// on an 80286 in real mode.
constexpr uint16_t FLAGS_HIGH_NIBBLE = 0xF000;
constexpr uint16_t STACK_AT_ENTRY = 0xFFFE;  // DOS pushes a zero word for a RET to PSP:0000
constexpr uint8_t OPCODE_INT = 0xCD;
constexpr uint8_t PREFIX_ADDRESS_SIZE = 0x67;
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

uint32_t HookIn(uc_engine*, uint32_t port, int size, void* user) {
    Engine& e = Of(user);
    uint32_t value = 0xFFFFFFFF;
    e.Guarded([&] {
        const uint16_t p = static_cast<uint16_t>(port);
        if (size == 1) {
            value = PortIn8(p);
        } else if (size == 2) {
            value = PortIn16(p);
        } else {
            e.Fail("a 32-bit IN from port " + Hex4(port));
        }
    });
    return value;
}

void HookOut(uc_engine*, uint32_t port, int size, uint32_t value, void* user) {
    Engine& e = Of(user);
    e.Guarded([&] {
        const uint16_t p = static_cast<uint16_t>(port);
        if (size == 1) {
            PortOut8(p, static_cast<uint8_t>(value));
        } else if (size == 2) {
            PortOut16(p, static_cast<uint16_t>(value));
        } else {
            e.Fail("a 32-bit OUT to port " + Hex4(port));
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
        ServeInterrupt(e, static_cast<uint8_t>(number));
    });
}

void HookCli(uc_engine*, uint64_t, uint32_t, void* user) {
    Of(user).Guarded([] { DisableInterrupts(); });
}

void HookSti(uc_engine*, uint64_t, uint32_t, void* user) {
    Of(user).Guarded([] { EnableInterrupts(); });
}

void HookDelay(uc_engine*, uint64_t, uint32_t, void* user) {
    Of(user).Guarded([] { RecoveryDelay(); });
}

// The access pause's `loop $`: accounted in one piece, then run once with a
// count of 1, so that it ends at once with CX (or ECX) at 0 as it would have.
void HookLoop(uc_engine*, uint64_t address, uint32_t, void* user) {
    Engine& e = Of(user);
    e.Guarded([&] {
        const bool wide = *e.At(static_cast<uint32_t>(address)) == PREFIX_ADDRESS_SIZE;
        const int reg = wide ? UC_X86_REG_ECX : UC_X86_REG_CX;
        uint32_t count = e.Reg(reg);
        if (count == 0) count = wide ? 0 : LOOP_WRAP;
        if (count > 0xFFFF) {
            Machine& m = *e.machine;
            m.Trace("LOOP %u", count);
            m.Advance(LOOP_ITERATION_NS * count);
        } else {
            CountingLoop(static_cast<uint16_t>(count));
        }
        e.SetReg(reg, 1);
    });
}

// PUSHF on an older processor: the word pushed has bits 12-15 as that
// processor has them. Mended at the instruction after the PUSHF, before it
// runs, so that the stack holds what that processor would have pushed.
void HookAfterPushf(uc_engine*, uint64_t, uint32_t, void* user) {
    Engine& e = Of(user);
    e.Guarded([&] {
        const uint32_t top = Linear(e.Reg16(UC_X86_REG_SS), e.Reg16(UC_X86_REG_SP));
        const uint16_t flags = e.Word(top);
        e.SetWord(top, e.cpu == CpuModel::I8086 ? static_cast<uint16_t>(flags | FLAGS_HIGH_NIBBLE)
                                                : static_cast<uint16_t>(flags & ~FLAGS_HIGH_NIBBLE));
    });
}

// Every translated block: the bound on a run that never ends, and code that
// lies outside the image, or that an older processor cannot run.
void HookBlock(uc_engine*, uint64_t address, uint32_t, void* user) {
    Engine& e = Of(user);
    e.Guarded(
        [&] {
            const uint32_t at = static_cast<uint32_t>(address);
            if (!e.InImage(at)) e.Fail("a jump outside the loaded image, to " + SegOff(at));
            if (e.cpu != CpuModel::I80386 && at >= e.base + e.image.entry386) {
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
        // the configuration table, or bytes no platform operation names.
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

void AddCodeHooks(Engine& e, const std::vector<uint16_t>& offsets, uc_cb_hookcode_t callback) {
    for (uint16_t offset : offsets) {
        const uint32_t at = e.base + offset;
        AddHook(e, UC_HOOK_CODE, reinterpret_cast<void*>(callback), at, at);
    }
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

uint64_t BinaryProgram::BlocksRun() const {
    return engine_->blocks;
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
    AddHook(e, UC_HOOK_MEM_READ, reinterpret_cast<void*>(HookRead), 0, e.base + PSP_SIZE - 1);
    AddHook(e, UC_HOOK_MEM_READ, reinterpret_cast<void*>(HookRead), segmentEnd, MEMORY_SIZE - 1);
    AddHook(e, UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(HookWrite), 0, e.base - 1);
    AddHook(e, UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(HookWrite), segmentEnd, MEMORY_SIZE - 1);
    AddCodeHooks(e, e.image.cli, HookCli);
    AddCodeHooks(e, e.image.sti, HookSti);
    AddCodeHooks(e, e.image.delay, HookDelay);
    AddCodeHooks(e, e.image.loop, HookLoop);
    if (e.cpu != CpuModel::I80386) {
        std::vector<uint16_t> after;
        for (uint16_t at : e.image.pushf)
            after.push_back(static_cast<uint16_t>(at + 1));  // PUSHF is one byte
        AddCodeHooks(e, after, HookAfterPushf);
    }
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
    std::memset(e.At(e.base), 0, 0x10000);
    std::memcpy(e.At(e.base), m.Psp().data(), PSP_SIZE);
    std::memcpy(e.At(e.base + COM_ENTRY), e.image.bytes.data(), e.image.bytes.size());
    *e.At(Linear(ROM_SEGMENT, ROM_MODEL_OFFSET)) = m.Config().modelByte;
    // A processor keeps the code it translated and sees no write made here;
    // at the last run's end, the unpacker's had the image at 100h.
    if (e.unpackerUc != nullptr) {
        Check(uc_ctl_remove_cache(e.unpackerUc, static_cast<uint64_t>(e.base),
                                  static_cast<uint64_t>(e.base + SEGMENT_SIZE)),
              "discarding translated code");
    }
}

void SetEntryRegisters(Engine& e) {
    const int segments[] = {UC_X86_REG_CS, UC_X86_REG_DS, UC_X86_REG_ES, UC_X86_REG_SS};
    const int zeroed[] = {UC_X86_REG_EAX, UC_X86_REG_EBX, UC_X86_REG_ECX, UC_X86_REG_EDX, UC_X86_REG_ESI,
                          UC_X86_REG_EDI, UC_X86_REG_EBP, UC_X86_REG_FS,  UC_X86_REG_GS};
    for (int reg : zeroed) e.SetReg(reg, 0);
    for (int reg : segments) e.SetReg(reg, e.segment);
    e.SetReg(UC_X86_REG_ESP, STACK_AT_ENTRY);
    e.SetReg(UC_X86_REG_EFLAGS, FLAGS_AT_ENTRY);
}

void Rethrow(Engine& e) {
    if (e.pending) {
        std::exception_ptr p = e.pending;
        e.pending = nullptr;
        std::rethrow_exception(p);
    }
}

struct Registers {
    uint32_t values[16];
};

const int SAVED[] = {UC_X86_REG_EAX, UC_X86_REG_EBX, UC_X86_REG_ECX, UC_X86_REG_EDX,
                     UC_X86_REG_ESI, UC_X86_REG_EDI, UC_X86_REG_EBP, UC_X86_REG_ESP,
                     UC_X86_REG_DS,  UC_X86_REG_ES,  UC_X86_REG_FS,  UC_X86_REG_GS,
                     UC_X86_REG_SS,  UC_X86_REG_CS,  UC_X86_REG_EIP, UC_X86_REG_EFLAGS};
const char* const SAVED_NAMES[] = {"EAX", "EBX", "ECX", "EDX", "ESI", "EDI", "EBP", "ESP",
                                   "DS",  "ES",  "FS",  "GS",  "SS",  "CS",  "EIP", "FLAGS"};

Registers Save(Engine& e) {
    Registers r{};
    for (size_t i = 0; i < std::size(SAVED); ++i) r.values[i] = e.Reg(SAVED[i]);
    r.values[14] = e.Ip();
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
// every register as it found it. So it runs whenever the memory top is not
// the one of its last run; other runs start from the memory it left.
void Unpack(Engine& e) {
    const uint16_t memoryTop = e.Word(e.base + PSP_MEMORY_TOP);
    uint8_t* const entry = e.At(e.base + COM_ENTRY);
    if (e.unpackerLeft.empty() || memoryTop != e.unpackerMemoryTop) {
        e.unpackerLeft.clear();
        RunUnpacker(e);
        e.unpackerLeft.assign(entry, e.At(e.base + e.image.decoderEnd));
        e.unpackerMemoryTop = memoryTop;
        return;
    }
    std::memcpy(entry, e.unpackerLeft.data(), e.unpackerLeft.size());
    e.unpacked.assign(entry, entry + e.image.image.size());
    e.unpacking = false;
}

// An interrupt as the processor takes it: FLAGS, CS and IP pushed, IF and TF
// cleared, CS:IP from the vector; the handler's IRET must bring everything
// back as it was.
void RunHandler(Engine& e, const Engine::Interrupt& interrupt) {
    const Registers before = Save(e);
    const uint16_t cs = e.Reg16(UC_X86_REG_CS);
    const uint16_t ip = e.Ip();
    uint16_t sp = e.Reg16(UC_X86_REG_SP);
    const uint16_t ss = e.Reg16(UC_X86_REG_SS);
    for (uint16_t word : {e.Reg16(UC_X86_REG_EFLAGS), cs, ip}) {
        sp = static_cast<uint16_t>(sp - 2);
        e.SetWord(Linear(ss, sp), word);
    }
    e.SetReg(UC_X86_REG_SP, sp);
    e.SetFlag(FLAG_INTERRUPT | FLAG_TRAP, false);
    e.SetReg(UC_X86_REG_CS, interrupt.vector.segment);
    const uc_err err =
        uc_emu_start(e.uc, Linear(interrupt.vector.segment, interrupt.vector.offset), Linear(cs, ip), 0, 0);
    Rethrow(e);
    Check(err, "the break handler");
    const Registers after = Save(e);
    const std::string name = "the INT " + Hex4(interrupt.number).substr(2) + "h handler at " +
                             Hex4(interrupt.vector.segment) + ":" + Hex4(interrupt.vector.offset);
    for (size_t i = 0; i < std::size(SAVED); ++i) {
        if (after.values[i] == before.values[i]) continue;
        throw RunFault{name + " did not keep " + SAVED_NAMES[i] + " (" + Hex4(before.values[i] >> 16) +
                       Hex4(before.values[i]) + " became " + Hex4(after.values[i] >> 16) +
                       Hex4(after.values[i]) + ")"};
    }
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
    e.unpacking = e.unpackerUc != nullptr;
    e.decoderRan = false;
    e.unpacked.clear();
    LoadMemory(e, machine);
    SetEntryRegisters(e);
    if (e.unpacking) Unpack(e);
    uint64_t pc = e.base + COM_ENTRY;
    for (;;) {
        Stopped(e, uc_emu_start(e.uc, pc, MEMORY_SIZE, 0, 0));
        if (e.interrupts.empty()) e.Fail("the processor stopped (HLT?)");
        const std::vector<Engine::Interrupt> due = std::move(e.interrupts);
        e.interrupts.clear();
        for (const Engine::Interrupt& interrupt : due) RunHandler(e, interrupt);
        pc = Linear(e.Reg16(UC_X86_REG_CS), e.Ip());
    }
}

}  // namespace sim::cpu
