#include "sim/machine.h"

#include <strings.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "frame/run_state.h"
#include "sim/devices.h"
#include "sim/pic.h"
#include "sim/pit.h"

namespace sim {

namespace {

Machine* current = nullptr;

constexpr uint16_t BIOS_TICK_HIGH_OFFSET = 0x6E;  // high word of the tick count
constexpr uint8_t INT_20H[] = {0xCD, 0x20};       // PSP:0000, the DOS 1 way to end
constexpr uint16_t PSP_TAIL_LENGTH = 0x80;
constexpr uint16_t PSP_TAIL = 0x81;
constexpr uint8_t TAIL_CR = 0x0D;
constexpr uint16_t KEY_ENTER = 0x1C0D;
constexpr uint16_t MULTIPLEX_WINDOWS_CHECK = 0x1600;

// The environment block ends below the program's PSP, in 4 KB or more.
constexpr uint16_t ENVIRONMENT_PARAGRAPHS_MIN = 0x100;
constexpr uint16_t ENVIRONMENT_SEGMENT_MIN = 0x0100;
// After the environment's strings, DOS 3 and later put a word count (1) and
// the program's path.
constexpr uint8_t ENVIRONMENT_PATH_COUNT[] = {0x01, 0x00};
constexpr char PROGRAM_DIRECTORY[] = "C:\\";

void SetWord(std::vector<uint8_t>& bytes, uint16_t at, uint16_t value) {
    bytes[at] = static_cast<uint8_t>(value);
    bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

// The host build's guard handler has no code of its own to run: on DOS it is
// one IRET, and the break is simply over when it returns. Its line recorders
// do on the bus what the DOS build's do (platform/dos/line_recorders.S).
class HostExecutor : public Executor {
public:
    HostExecutor(const Program& program, Machine& machine) : program_(program), machine_(machine) {}
    std::string FileName() const override {
        std::string name(program_.name.bytes, program_.name.length);
        for (char& c : name) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        return name + ".COM";
    }
    // The DOS entry code asks for the DOS version before anything else;
    // its other checks have no platform operation.
    void Execute(Machine&) override {
        ResetProgramState();
        DosVersion();
        RunProgram(program_);
    }
    bool HoldsHandler(FarPointer vector) const override {
        if (vector.segment != machine_.ProgramSegment()) return false;
        return vector.offset == BREAK_GUARD_HANDLER_OFFSET || RecordedIrq(vector) >= 0;
    }
    void CallHandler(uint8_t, FarPointer vector) override {
        const int irq = RecordedIrq(vector);
        if (irq >= 0) RunLineRecorder(static_cast<uint8_t>(irq));
    }

private:
    int RecordedIrq(FarPointer vector) const {
        if (vector.segment != machine_.ProgramSegment()) return -1;
        for (uint8_t irq = FIRST_RECORDED_IRQ; irq < IRQ_COUNT; ++irq) {
            if (vector.offset == LineRecorderOffset(irq)) return irq;
        }
        return -1;
    }

    // The line's bit set, the line masked, a specific EOI to its controller
    // (and for IRQ 8-15 to the master's cascade line), with interrupts off
    // as the processor leaves them in a handler.
    void RunLineRecorder(uint8_t irq) {
        const bool wasEnabled = machine_.InterruptsEnabled();
        machine_.SetInterrupts(false);
        machine_.Recorders().fired = static_cast<uint16_t>(machine_.Recorders().fired | 1u << irq);
        const bool slave = irq >= 8;
        const uint16_t data = slave ? PIC_SLAVE_DATA : PIC_MASTER_DATA;
        const uint8_t level = irq % 8;
        PortOut8(data, static_cast<uint8_t>(PortIn8(data) | 1u << level));
        PortOut8(slave ? PIC_SLAVE_COMMAND : PIC_MASTER_COMMAND,
                 static_cast<uint8_t>(PIC_OCW2_EOI | PIC_OCW2_SPECIFIC | level));
        if (slave) PortOut8(PIC_MASTER_COMMAND, PIC_OCW2_EOI | PIC_OCW2_SPECIFIC | PIC_CASCADE_IRQ);
        machine_.SetInterrupts(wasEnabled);
    }

    const Program& program_;
    Machine& machine_;
};

}  // namespace

uint16_t IoDevice::Read16(uint16_t port) {
    uint8_t low = Read8(port);
    uint8_t high = Read8(static_cast<uint16_t>(port + 1));
    return static_cast<uint16_t>(high << 8 | low);
}

void IoDevice::Write16(uint16_t port, uint16_t value) {
    Write8(port, static_cast<uint8_t>(value));
    Write8(static_cast<uint16_t>(port + 1), static_cast<uint8_t>(value >> 8));
}

Machine& CurrentMachine() {
    return *current;
}

MachineScope::MachineScope(Machine& machine) : previous_(current) {
    current = &machine;
}

MachineScope::~MachineScope() {
    current = previous_;
}

Machine::Machine(const MachineConfig& config) : config_(config), portSeen_(0x10000, false) {
    for (int i = 0; i < 4; ++i) SetBiosWord(static_cast<uint16_t>(2 * i), config.biosCom[i]);
    SetBiosWord(BIOS_TICK_OFFSET, static_cast<uint16_t>(config.tickCount));
    SetBiosWord(BIOS_TICK_HIGH_OFFSET, static_cast<uint16_t>(config.tickCount >> 16));
    psp_.assign(PSP_SIZE, 0);
    psp_[0] = INT_20H[0];
    psp_[1] = INT_20H[1];
    SetWord(psp_, PSP_MEMORY_TOP, config.memoryTop);
    keyBuffer_.assign(config.typeAhead, KEY_ENTER);
    breakKeyDue_ = config.ctrlBreak.has_value();
    breakState_ = config.breakState;
    vectors_[INT_CTRL_BREAK] = config.ctrlBreakVector;
    vectors_[INT_CTRL_C] = config.ctrlCVector;
    // DOS keeps the Ctrl-C vector of the program's start in its PSP and puts
    // it back when the program ends.
    SetWord(psp_, PSP_SAVED_CTRL_C, config.ctrlCVector.offset);
    SetWord(psp_, PSP_SAVED_CTRL_C + 2, config.ctrlCVector.segment);
    if (config.smartdrv) smartdrv_ = std::make_unique<SmartdrvCache>(*config.smartdrv);
    // The BIOS's interrupt handlers, and the unexpected-interrupt handler
    // on every other hardware line.
    for (uint8_t irq = 0; irq < IRQ_COUNT; ++irq) {
        const uint8_t base = irq < 8 ? VECTOR_IRQ0 : VECTOR_IRQ8;
        vectors_[static_cast<uint8_t>(base + irq % 8)] = BIOS_UNEXPECTED_HANDLER;
    }
    vectors_[VECTOR_IRQ0 + IRQ_TIMER] = BIOS_TIMER_HANDLER;
    vectors_[VECTOR_IRQ0 + IRQ_KEYBOARD] = BIOS_KEYBOARD_HANDLER;
    vectors_[INT_USER_TICK] = BIOS_IRET;
    // The motherboard's devices, which answer before any card.
    auto pic = std::make_unique<InterruptControllers>();
    // A Micro Channel BIOS programs both controllers for level-triggered
    // requests, which its cards share.
    if (config.featureByte1 & FEATURE_BYTE_MICRO_CHANNEL) pic->TriggerOnLevel();
    pic_ = pic.get();
    board_.push_back(std::move(pic));
    auto pit = std::make_unique<IntervalTimer>(*this);
    pit_ = pit.get();
    board_.push_back(std::move(pit));
    // Code that calls the frame or the hardware layer directly, outside a
    // run, finds the environment's strings; a run adds the program's path.
    BuildEnvironment("");
    AddConfiguredDevices(*this);
}

Machine::~Machine() = default;

// What DOS sets up when it loads a program: the command tail in the PSP, and
// the environment block, its strings followed by the program's path.
void Machine::PrepareProcess(const std::string& fileName, const std::string& commandTail) {
    const size_t length = commandTail.size() < 127 ? commandTail.size() : 127;
    psp_[PSP_TAIL_LENGTH] = static_cast<uint8_t>(length);
    for (size_t i = 0; i < length; ++i) psp_[PSP_TAIL + i] = static_cast<uint8_t>(commandTail[i]);
    if (PSP_TAIL + length < PSP_SIZE) psp_[PSP_TAIL + length] = TAIL_CR;

    BuildEnvironment(fileName);
}

// The environment block: its strings, the empty string that ends them and,
// for a program being loaded, its path.
void Machine::BuildEnvironment(const std::string& fileName) {
    environment_.clear();
    for (const std::string& s : config_.environment) {
        environment_.insert(environment_.end(), s.begin(), s.end());
        environment_.push_back(0);
    }
    environment_.push_back(0);
    if (!fileName.empty()) {
        environment_.insert(environment_.end(), std::begin(ENVIRONMENT_PATH_COUNT),
                            std::end(ENVIRONMENT_PATH_COUNT));
        const std::string path = PROGRAM_DIRECTORY + fileName;
        environment_.insert(environment_.end(), path.begin(), path.end());
        environment_.push_back(0);
    }
    SetWord(psp_, PSP_ENVIRONMENT_SEGMENT, EnvironmentSegment());
}

uint16_t Machine::EnvironmentSegment() const {
    size_t paragraphs = (environment_.size() + 15) / 16;
    if (paragraphs < ENVIRONMENT_PARAGRAPHS_MIN) paragraphs = ENVIRONMENT_PARAGRAPHS_MIN;
    if (paragraphs > PROGRAM_SEGMENT - ENVIRONMENT_SEGMENT_MIN) return ENVIRONMENT_SEGMENT_MIN;
    return static_cast<uint16_t>(PROGRAM_SEGMENT - paragraphs);
}

RunResult Machine::Run(const Program& program, const std::string& commandTail) {
    HostExecutor executor(program, *this);
    return Run(executor, commandTail);
}

RunResult Machine::Run(Executor& executor, const std::string& commandTail) {
    RunResult result;
    PrepareProcess(executor.FileName(), commandTail);
    Machine* previous = current;
    current = this;
    executor_ = &executor;
    try {
        {
            // A key typed as the program starts: DOS is still loading it.
            FirmwareScope loading(*this);
            Advance(0);
        }
        executor.Execute(*this);
        throw RunFault{"the program returned from its entry without ending"};
    } catch (const ProgramExit& e) {
        result.exited = true;
        result.exitCode = e.code;
    } catch (const BreakExit&) {
        result.endedByBreak = true;
    } catch (const StrayInterrupt& e) {
        Trace("STRAY %02X", e.interrupt);
        result.crashed = true;
    } catch (const TimeLimitReached&) {
        result.timedOut = true;
    } catch (const RunFault& e) {
        Trace("FAULT %s", e.reason.c_str());
        result.fault = e.reason;
    }
    executor_ = nullptr;
    current = previous;
    result.output = output_;
    return result;
}

uint32_t Machine::TickCount() const {
    return static_cast<uint32_t>(BiosWord(BIOS_TICK_HIGH_OFFSET)) << 16 | BiosWord(BIOS_TICK_OFFSET);
}

void Machine::AddDevice(std::unique_ptr<IoDevice> device) {
    devices_.push_back(std::move(device));
}

IoDevice* Machine::DeviceAt(uint16_t port) const {
    constexpr uint16_t BOARD_PORTS_END = 0x100;  // the motherboard's devices lie below 100h
    if (port < BOARD_PORTS_END) {
        for (const auto& d : board_) {
            if (d->Claims(port)) return d.get();
        }
    }
    for (const auto& d : devices_) {
        if (d->Claims(port)) return d.get();
    }
    return nullptr;
}

void Machine::NotePort(uint16_t port) {
    ++ioAccesses_;
    if (!portSeen_[port]) {
        portSeen_[port] = true;
        portsTouched_.push_back(port);
    }
}

uint8_t Machine::BusRead8(uint16_t port) {
    NotePort(port);
    IoDevice* d = DeviceAt(port);
    return d ? d->Read8(port) : 0xFF;
}

void Machine::BusWrite8(uint16_t port, uint8_t value) {
    NotePort(port);
    if (IoDevice* d = DeviceAt(port)) d->Write8(port, value);
}

uint16_t Machine::BusRead16(uint16_t port) {
    NotePort(port);
    NotePort(static_cast<uint16_t>(port + 1));
    IoDevice* d = DeviceAt(port);
    return d ? d->Read16(port) : 0xFFFF;
}

void Machine::BusWrite16(uint16_t port, uint16_t value) {
    NotePort(port);
    NotePort(static_cast<uint16_t>(port + 1));
    if (IoDevice* d = DeviceAt(port)) d->Write16(port, value);
}

uint16_t Machine::BiosWord(uint16_t offset) const {
    if (offset + 1 >= BIOS_DATA_SIZE) return 0;
    return static_cast<uint16_t>(biosData_[offset] | biosData_[offset + 1] << 8);
}

void Machine::SetBiosWord(uint16_t offset, uint16_t value) {
    if (offset + 1 >= BIOS_DATA_SIZE) return;
    biosData_[offset] = static_cast<uint8_t>(value);
    biosData_[offset + 1] = static_cast<uint8_t>(value >> 8);
}

uint16_t Machine::ReadKey() {
    if (keyBuffer_.empty()) {
        // Nothing waiting: the BIOS waits with interrupts enabled until a
        // person presses a key, or until the machine's break key comes.
        ++keyWaits_;
        const bool wasEnabled = interruptsEnabled_;
        interruptsEnabled_ = true;
        const uint64_t breakNs = config_.ctrlBreak ? config_.ctrlBreak->atMicroseconds * NS_PER_US : 0;
        if (breakKeyDue_ && breakNs <= nowNs_ + KEY_PRESS_NS) {
            Advance(breakNs > nowNs_ ? breakNs - nowNs_ : 0);
        }
        if (keyBuffer_.empty()) {
            Advance(KEY_PRESS_NS);
            PushKey(KEY_ENTER);
        }
        interruptsEnabled_ = wasEnabled;  // the BIOS's IRET gives back the caller's flags
    }
    const uint16_t key = keyBuffer_.front();
    keyBuffer_.pop_front();
    return key;
}

FarPointer Machine::Vector(uint8_t n) const {
    auto it = vectors_.find(n);
    return it == vectors_.end() ? FarPointer{0, 0} : it->second;
}

void Machine::SetVector(uint8_t n, FarPointer value) {
    vectors_[n] = value;
}

MultiplexResult Machine::MultiplexCall(uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx, uint16_t bp) {
    MultiplexResult r{ax, static_cast<uint8_t>(dx)};
    if (smartdrv_ && smartdrv_->Answer(ax, bx, cx, dx, bp, r)) return r;
    if (ax == MULTIPLEX_WINDOWS_CHECK) r.ax = static_cast<uint16_t>((ax & 0xFF00) | config_.windows);
    return r;
}

uint16_t Machine::ProgramSegment() const {
    return PROGRAM_SEGMENT;
}

IoDevice* Machine::DeviceOf(uint16_t port) const {
    return DeviceAt(port);
}

uint64_t Machine::HashLine(const char* line) {
    uint64_t h = 0xCBF29CE484222325ull;  // FNV-1a
    for (; *line; ++line) h = (h ^ static_cast<uint8_t>(*line)) * 0x100000001B3ull;
    return h;
}

void Machine::FoldIntoDigest(uint64_t lineHash, uint64_t ns) {
    uint64_t z = traceDigest_ + 0x9E3779B97F4A7C15ull + (lineHash ^ (ns * 0xD6E8FEB86659FD93ull));
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;  // splitmix64's mixer
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    traceDigest_ = z ^ (z >> 31);
}

void Machine::TraceLine(const char* format, ...) {
    char line[256];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (traceFilter_) {
        std::string kept = line;
        if (!traceFilter_(kept)) return;
        Keep(kept.c_str());
    } else {
        Keep(line);
    }
}

void Machine::Keep(const char* line) {
    if (digestOn_) FoldIntoDigest(HashLine(line), nowNs_);
    if (!traceOn_) return;
    trace_.emplace_back(line);
    traceTimesNs_.push_back(nowNs_);
}

}  // namespace sim
