// The simulated PC, one object over its parts, each with one job and its
// own file: the clock (sim/clock.h), the I/O bus with the motherboard's
// interrupt controllers and timer and the cards (sim/bus.h), the memory the
// programs reach (sim/memory.h), the keyboard and its break key
// (sim/keyboard.h), the interrupt delivery (sim/interrupts.h), the DOS and
// BIOS services (sim/dos_services.h), the trace (sim/trace.h) and the
// polling skip (sim/polling.h). The sim/ provider of platform/platform.h
// works on the machine that RunOnMachine() made current.
#pragma once

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "frame/program.h"
#include "platform/platform.h"
#include "sim/bus.h"
#include "sim/clock.h"
#include "sim/dos_services.h"
#include "sim/executor.h"
#include "sim/interrupts.h"
#include "sim/io_device.h"
#include "sim/keyboard.h"
#include "sim/machine_config.h"
#include "sim/memory.h"
#include "sim/polling.h"
#include "sim/trace.h"

namespace sim {

class InterruptControllers;

struct RunResult {
    bool exited = false;  // ended through DosExit
    uint8_t exitCode = 0;
    // Ended by DOS on Ctrl-C/Ctrl-Break, with the exit code DOS gives (0);
    // nothing the program changed was put back by the program.
    bool endedByBreak = false;
    // A break interrupt jumped through a vector that names no handler.
    bool crashed = false;
    bool timedOut = false;  // simulated time ran past the machine's limit
    std::string fault;      // why the processor could not go on (binary mode); empty for none
    std::string output;     // the bytes written to standard output
};

// The simulated time of each trace event, by its index in TraceEvents().
class TraceTimes {
public:
    explicit TraceTimes(const std::vector<TraceEvent>& events) : events_(events) {}
    size_t size() const {
        return events_.size();
    }
    uint64_t operator[](size_t i) const {
        return events_[i].ns;
    }

private:
    const std::vector<TraceEvent>& events_;
};

class Machine {
public:
    explicit Machine(const MachineConfig& config);
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // Runs one program to its exit on this machine. The program's static
    // state is reset first, so every run starts from the built-in defaults.
    RunResult Run(const Program& program, const std::string& commandTail);
    // The same with the program run by `executor` (for instance the .COM
    // file on the emulated processor).
    RunResult Run(Executor& executor, const std::string& commandTail);

    const MachineConfig& Config() const {
        return config_;
    }

    // ---- time (sim/clock.h) and interrupts (sim/interrupts.h)
    uint64_t NowNs() const {
        return clock_.NowNs();
    }
    void SetTimeLimitNs(uint64_t ns) {
        clock_.SetTimeLimitNs(ns);
    }
    void Advance(uint64_t ns) {
        interrupts_.Advance(ns);
    }
    bool InterruptsEnabled() const {
        return interrupts_.Enabled();
    }
    void SetInterrupts(bool enabled) {
        interrupts_.SetEnabled(enabled);
    }
    void EndOfInstruction() {
        interrupts_.EndOfInstruction();
    }
    void TakeInterrupts(bool force = false) {
        interrupts_.TakeInterrupts(force);
    }
    class FirmwareScope : public Interrupts::FirmwareScope {
    public:
        explicit FirmwareScope(Machine& m) : Interrupts::FirmwareScope(m.interrupts_) {}
    };
    void TimerTick() {
        interrupts_.TimerTick();
    }
    void KeyboardInterrupt() {
        interrupts_.KeyboardInterrupt();
    }
    void UnexpectedInterrupt() {
        interrupts_.UnexpectedInterrupt();
    }
    // A device's interrupt output on the bus's IRQ `irq` (the bus's IRQ 2
    // reaches the slave as IRQ 9): the line is high while any device wired
    // to it drives it high (a shared line).
    void DriveIrq(uint8_t irq, const void* device, bool high) {
        interrupts_.DriveIrq(irq, device, high);
    }
    // The host build's line recorders: the lines watched, the vectors they
    // replaced, and the lines whose recorder ran since the program last
    // took them (on DOS, the provider's own data in the program's memory).
    struct LineRecorders {
        uint16_t watched = 0;
        uint16_t fired = 0;
        uint16_t keptMasks = 0;  // the master's in the low byte
        bool slaveMaskKept = false;
        FarPointer kept[IRQ_LINES] = {};
    };
    LineRecorders& Recorders() {
        return recorders_;
    }
    void TypeBreakKeyNow(BreakKey key) {
        interrupts_.TypeBreakKeyNow(key);
    }
    // Whether the vector points into the running program's own code.
    bool IsGuardHandler(FarPointer vector) const {
        return interrupts_.IsGuardHandler(vector);
    }

    // ---- the I/O bus (sim/bus.h)
    void AddDevice(std::unique_ptr<IoDevice> device) {
        bus_.AddDevice(std::move(device));
    }
    const std::vector<std::unique_ptr<IoDevice>>& Devices() const {
        return bus_.Devices();
    }
    IoDevice* DeviceOf(uint16_t port) const {
        return bus_.DeviceAt(port);
    }
    uint8_t BusRead8(uint16_t port) {
        return bus_.Read8(port);
    }
    void BusWrite8(uint16_t port, uint8_t value) {
        bus_.Write8(port, value);
    }
    uint16_t BusRead16(uint16_t port) {
        return bus_.Read16(port);
    }
    void BusWrite16(uint16_t port, uint16_t value) {
        bus_.Write16(port, value);
    }
    uint64_t IoAccesses() const {
        return bus_.Accesses();
    }
    const std::vector<uint16_t>& PortsTouched() const {
        return bus_.PortsTouched();
    }
    InterruptControllers& Pic() {
        return bus_.Pic();
    }
    const InterruptControllers& Pic() const {
        return bus_.Pic();
    }

    // ---- memory (sim/memory.h)
    uint16_t BiosWord(uint16_t offset) const {
        return memory_.BiosWord(offset);
    }
    void SetBiosWord(uint16_t offset, uint16_t value) {
        memory_.SetBiosWord(offset, value);
    }
    uint32_t TickCount() const {
        return memory_.TickCount();
    }
    FarPointer Vector(uint8_t n) const {
        return memory_.Vector(n);
    }
    void SetVector(uint8_t n, FarPointer value) {
        memory_.SetVector(n, value);
    }
    const std::vector<uint8_t>& Psp() const {
        return memory_.Psp();
    }
    std::vector<uint8_t>& Environment() {
        return memory_.Environment();
    }
    uint16_t EnvironmentSegment() const {
        return memory_.EnvironmentSegment();
    }
    // The segment the program was loaded at (its PSP and code segment).
    uint16_t ProgramSegment() const {
        return PROGRAM_SEGMENT;
    }

    // ---- keyboard (sim/keyboard.h)
    bool KeyWaiting() const {
        return keyboard_.KeyWaiting();
    }
    size_t KeysWaiting() const {
        return keyboard_.KeysWaiting();
    }
    bool BreakKeyDue() const {
        return keyboard_.BreakKeyDue();
    }
    unsigned KeyWaits() const {
        return keyboard_.Waits();
    }

    // ---- DOS and BIOS services (sim/dos_services.h)
    std::string& Output() {
        return dos_.Output();
    }
    uint8_t BreakState() const {
        return dos_.BreakState();
    }
    void SetBreakState(uint8_t state) {
        dos_.SetBreakState(state);
    }
    void DosBreakCheck(bool consoleIo) {
        dos_.BreakCheck(consoleIo);
    }
    void EndProcess() {
        dos_.EndProcess();
    }
    MultiplexResult MultiplexCall(uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx, uint16_t bp) {
        return dos_.MultiplexCall(ax, bx, cx, dx, bp);
    }
    const SmartdrvCache* Smartdrv() const {
        return dos_.Smartdrv();
    }
    uint16_t ReadKey() {
        return dos_.ReadKey();
    }

    // ---- polling loops (sim/polling.h)
    using PollStep = sim::PollStep;
    void SkipPollingLoop() {
        polling_.Skip();
    }
    void NotePollStep(PollStep kind, uint16_t port, uint16_t value, uint64_t costNs) {
        polling_.NoteStep(kind, port, value, costNs);
    }
    void SetPollSkipping(bool on) {
        polling_.SetOn(on);
    }
    uint64_t SkippedPollSteps() const {
        return polling_.SkippedSteps();
    }

    // ---- the trace (sim/trace.h)
    // The events, kept while it is on.
    void EnableTrace(bool on) {
        trace_.Enable(on);
    }
    bool TraceOn() const {
        return trace_.On();
    }
    // Instead of (or with) the events, their digest: cheap where the events
    // of a long polling loop would not be.
    void EnableTraceDigest(bool on) {
        trace_.EnableDigest(on);
    }
    uint64_t TraceDigest() const {
        return trace_.Digest();
    }
    // (The steps of a skipped polling loop do not pass the filter: a filter
    // must leave their events alone.)
    void SetTraceFilter(TraceFilter filter) {
        trace_.SetFilter(std::move(filter));
    }
    // One event, at the time now. Counted even when the trace is off; made
    // only when it or the digest is on.
    template <typename... Args>
    void Trace(TraceKind kind, Args... args) {
        trace_.Record(clock_.NowNs(), kind, args...);
    }
    const std::vector<TraceEvent>& TraceEvents() const {
        return trace_.Events();
    }
    // The events as the lines of `pcsim --trace`, and their times.
    std::vector<std::string> TraceLines() const;
    TraceTimes TraceTimesNs() const {
        return TraceTimes(trace_.Events());
    }

private:
    MachineConfig config_;
    Clock clock_;
    TraceRecorder trace_;
    Bus bus_;
    Memory memory_;
    Keyboard keyboard_;
    Interrupts interrupts_;
    DosServices dos_;
    PollingSkip polling_;
    LineRecorders recorders_;
};

// The machine that the platform operations act on during Machine::Run.
Machine& CurrentMachine();

// Makes a machine current outside Machine::Run, for code that calls frame or
// hardware-layer operations directly; the previous one is current again at
// the end of the scope.
class MachineScope {
public:
    explicit MachineScope(Machine& machine);
    ~MachineScope();
    MachineScope(const MachineScope&) = delete;
    MachineScope& operator=(const MachineScope&) = delete;

private:
    Machine* previous_;
};

}  // namespace sim
