// The simulated PC: simulated time, the I/O bus with its devices, the BIOS
// data area, keyboard, DOS services and the trace of every platform call.
// The sim/ provider of platform/platform.h works on the machine that
// RunOnMachine() made current.
#pragma once

#include <stdint.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frame/program.h"
#include "platform/platform.h"
#include "sim/device_state.h"
#include "sim/executor.h"
#include "sim/machine_config.h"
#include "sim/smartdrv.h"

namespace sim {

// Simulated time in nanoseconds. Every platform operation costs a fixed time;
// the BIOS timer ticks every 54,925 microseconds while interrupts are enabled.
constexpr uint64_t NS_PER_US = 1000;
constexpr uint64_t TICK_PERIOD_NS = 54925 * NS_PER_US;
// The tick count of a whole day: the BIOS sets the count back to 0 when it
// reaches this value, so 0x1800AF is followed by 0.
constexpr uint32_t TICKS_PER_DAY = 0x1800B0;
constexpr uint64_t IO_ACCESS_NS = 1000;        // one ISA bus cycle with its wait states
constexpr uint64_t MEMORY_ACCESS_NS = 2000;    // a far read or write with its loop overhead
constexpr uint64_t LOOP_ITERATION_NS = 250;    // one iteration of the counting loop
constexpr uint64_t RECOVERY_DELAY_NS = 150;    // one short jump
constexpr uint64_t SERVICE_CALL_NS = 20000;    // a BIOS or DOS software interrupt
constexpr uint64_t KEY_PRESS_NS = 1000000000;  // a person pressing a key when asked

// Where the program's Ctrl-Break/Ctrl-C guard handler lies in its code segment.
constexpr uint16_t BREAK_GUARD_HANDLER_OFFSET = 0x0104;
// Where the host build's interrupt-line recorders lie in its code segment:
// one every LINE_RECORDER_SIZE bytes from IRQ 3 on, as the DOS build lays
// them out (at its own offset).
constexpr uint16_t LINE_RECORDERS_OFFSET = 0x0110;
constexpr uint16_t LINE_RECORDER_SIZE = 6;
constexpr uint8_t FIRST_RECORDED_IRQ = 3;
constexpr uint16_t LineRecorderOffset(uint8_t irq) {
    return static_cast<uint16_t>(LINE_RECORDERS_OFFSET + LINE_RECORDER_SIZE * (irq - FIRST_RECORDED_IRQ));
}
// The vector of IRQ 0-15 as the BIOS sets the controllers up, and back.
constexpr uint8_t VectorOfIrq(uint8_t irq) {
    return static_cast<uint8_t>(irq < 8 ? 0x08 + irq : 0x70 + irq - 8);
}
constexpr int IrqOfVector(uint8_t vector) {
    return vector >= 0x08 && vector < 0x10 ? vector - 0x08 : vector >= 0x70 && vector < 0x78 ? vector - 0x70 + 8 : -1;
}
// DOS's own break handlers, DOS_CTRL_BREAK_HANDLER and DOS_CTRL_C_HANDLER,
// are in sim/machine_config.h: the machine starts with them unless its file
// names other vectors.
// The BIOS data area at 0040:0000 and the fields of it the machine keeps.
constexpr uint16_t BIOS_DATA_SIZE = 0x100;
constexpr uint16_t BIOS_TICK_OFFSET = 0x6C;  // low word of the 32-bit tick count
// The program's PSP: the segment after its memory block, the segment of its
// environment block, and where DOS keeps the INT 23h vector of its start.
constexpr uint16_t PSP_SIZE = 0x100;
constexpr uint16_t PSP_MEMORY_TOP = 0x02;
constexpr uint16_t PSP_ENVIRONMENT_SEGMENT = 0x2C;
constexpr uint16_t PSP_SAVED_CTRL_C = 0x0E;
constexpr uint8_t INT_CTRL_BREAK = 0x1B;
constexpr uint8_t INT_CTRL_C = 0x23;
// The handle of standard output, the console.
constexpr uint16_t STDOUT_HANDLE = 1;

class Machine;
class InterruptControllers;
class IntervalTimer;

// A device that decodes some addresses of the I/O space. Reads of addresses
// that no device claims give 0xFF; writes to them are swallowed.
class IoDevice {
public:
    virtual ~IoDevice() = default;
    virtual bool Claims(uint16_t port) const = 0;
    virtual uint8_t Read8(uint16_t port) = 0;
    virtual void Write8(uint16_t port, uint8_t value) = 0;
    // 16-bit accesses: by default two byte accesses, low address first.
    virtual uint16_t Read16(uint16_t port);
    virtual void Write16(uint16_t port, uint16_t value);
    // What the device shows of itself now, for the report and the summary;
    // nothing for a device that is no part of the machine file's "uarts".
    virtual std::optional<DeviceState> State() const {
        return std::nullopt;
    }
    // Whether a read of `port` now would change nothing in the device, and
    // what it would give: then reads give that value, changing nothing,
    // until `untilNs` (the device's next event of its own). A polling loop
    // over such reads may be accounted without making them (Machine).
    virtual bool QuietRead(uint16_t port, uint8_t& value, uint64_t& untilNs) {
        (void)port;
        (void)value;
        (void)untilNs;
        return false;
    }
    // `count` reads of `port` were accounted without being made.
    virtual void SkippedReads(uint16_t port, uint64_t count) {
        (void)port;
        (void)count;
    }
};

// Thrown by DosExit to unwind back to the runner.
struct ProgramExit {
    uint8_t code;
};

// Thrown when DOS ends the process on a Ctrl-C or Ctrl-Break (its own
// INT 23h handling), without the program's exit call.
struct BreakExit {};

// Thrown when a break interrupt goes through a vector that points at no
// handler the machine knows: on a real PC the processor runs whatever lies
// there.
struct StrayInterrupt {
    uint8_t interrupt;
};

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

    // ---- time
    uint64_t NowNs() const {
        return nowNs_;
    }
    // Simulated time passes: the timer's ticks and a typed break key that
    // fall due become requests at the interrupt controllers. Inside a DOS
    // or BIOS call (FirmwareScope) they are taken at once while interrupts
    // are enabled, since that code runs with them on; between the program's
    // own instructions they wait for the end of the instruction.
    void Advance(uint64_t ns);
    bool InterruptsEnabled() const {
        return interruptsEnabled_;
    }
    void SetInterrupts(bool enabled) {
        interruptsEnabled_ = enabled;
    }

    // ---- interrupts
    // The end of one of the program's instructions: a request that may
    // interrupt is taken now. In the host build the simulator runs the
    // BIOS's handler itself; an executor that runs the program's
    // instructions (binary mode) takes interrupts at its own boundaries.
    void EndOfInstruction();
    // Takes every request the controllers let through while interrupts are
    // enabled (or `force`: the BIOS enabled them itself, as in its key
    // wait), running the BIOS's handlers in the simulator.
    void TakeInterrupts(bool force = false);
    // While it lives, the machine is inside a DOS or BIOS call.
    class FirmwareScope {
    public:
        explicit FirmwareScope(Machine& m) : m_(m), was_(m.inFirmware_) {
            m.inFirmware_ = true;
        }
        ~FirmwareScope() {
            m_.inFirmware_ = was_;
        }
        FirmwareScope(const FirmwareScope&) = delete;
        FirmwareScope& operator=(const FirmwareScope&) = delete;

    private:
        Machine& m_;
        bool was_;
    };
    InterruptControllers& Pic() {
        return *pic_;
    }
    const InterruptControllers& Pic() const {
        return *pic_;
    }
    // What the BIOS's interrupt handlers do besides saving registers and
    // the end of interrupt (binary mode's ROM calls these):
    // INT 08h: the tick count goes up by one; at a whole day it starts
    // again at 0 and the midnight flag is set.
    void TimerTick();
    // INT 09h: the key the keyboard controller holds (the machine's break
    // key) goes into the buffer, or Ctrl-Break calls INT 1Bh.
    void KeyboardInterrupt();
    // Any other line: the AT BIOS masks the line in service, so that it
    // cannot come again, and ends the interrupt.
    void UnexpectedInterrupt();
    // Types a break key now (binary mode's break keys at a count of
    // instructions; the machine's own at its time).
    void TypeBreakKeyNow(BreakKey key);
    // The host build's line recorders: the lines watched, the vectors they
    // replaced, and the lines whose recorder ran since the program last took them.
    struct LineRecorders {
        uint16_t watched = 0;
        uint16_t fired = 0;
        FarPointer kept[16] = {};
    };
    LineRecorders& Recorders() {
        return recorders_;
    }
    // A device's interrupt output on IRQ `irq`: the line is high while any
    // device wired to it drives it high (a shared line).
    void DriveIrq(uint8_t irq, const void* device, bool high);
    // A run is stopped (ProgramExit is not thrown; the run reports timedOut)
    // once simulated time passes this limit; 0 means no limit.
    void SetTimeLimitNs(uint64_t ns) {
        timeLimitNs_ = ns;
    }

    // ---- the I/O bus
    void AddDevice(std::unique_ptr<IoDevice> device);
    // The machine file's devices, in its order (the motherboard's interrupt
    // controllers and timer are on the bus too, and answer first).
    const std::vector<std::unique_ptr<IoDevice>>& Devices() const {
        return devices_;
    }
    uint8_t BusRead8(uint16_t port);
    // The device that decodes `port`, or nullptr.
    IoDevice* DeviceOf(uint16_t port) const;
    void BusWrite8(uint16_t port, uint8_t value);
    uint16_t BusRead16(uint16_t port);
    void BusWrite16(uint16_t port, uint16_t value);
    uint64_t IoAccesses() const {
        return ioAccesses_;
    }
    // Every I/O address accessed during the run, in first-access order.
    const std::vector<uint16_t>& PortsTouched() const {
        return portsTouched_;
    }

    // ---- memory the programs reach through platform operations
    uint16_t BiosWord(uint16_t offset) const;
    void SetBiosWord(uint16_t offset, uint16_t value);
    // The 32-bit timer tick count at 0040:006C (low word) and 006E.
    uint32_t TickCount() const;
    std::vector<uint8_t>& Environment() {
        return environment_;
    }
    const std::vector<uint8_t>& Psp() const {
        return psp_;
    }
    // The segment of the environment block that PSP:2Ch names.
    uint16_t EnvironmentSegment() const;

    // ---- polling loops
    // A loop that reads the timer tick word at 0040:006C and, between two
    // such reads, only reads I/O registers, runs the access pause's counting
    // loop and takes the recovery delay, can only go round and round while
    // every read sees what it saw the round before: until the next tick, the
    // break key, the time limit, or an event of a device it reads. The
    // simplest is a pure poll: reads of the tick word one right after the
    // other that see the same count. Called by a read of the tick word
    // before its own cost, SkipPollingLoop accounts at once every round that
    // would still see the same, each step with its time, its trace line and
    // its I/O access; the read that called it then begins the round after
    // them. A loop is skipped once two rounds in a row were alike (for a
    // pure poll: two reads that saw the same count), and only over reads
    // that change nothing in the device (IoDevice::QuietRead). Output,
    // report, time and trace stay what running every round gives.
    enum class PollStep : uint8_t { TICK_READ, PORT_READ, LOOP, DELAY };
    void SkipPollingLoop();
    // Called by each such operation after its trace line.
    void NotePollStep(PollStep kind, uint16_t port, uint16_t value, uint64_t costNs);
    // On by default; off, every round is run (the tests compare).
    void SetPollSkipping(bool on) {
        skipPolls_ = on;
    }
    // Steps accounted without being made (for the tests and benchmarks).
    uint64_t SkippedPollSteps() const {
        return skippedPollSteps_;
    }

    // ---- keyboard
    bool KeyWaiting() const {
        return !keyBuffer_.empty();
    }
    size_t KeysWaiting() const {
        return keyBuffer_.size();
    }
    // Whether the machine's Ctrl-C or Ctrl-Break is still to be typed.
    bool BreakKeyDue() const {
        return breakKeyDue_;
    }
    uint16_t ReadKey();
    unsigned KeyWaits() const {
        return keyWaits_;
    }

    // ---- DOS state
    std::string& Output() {
        return output_;
    }
    uint8_t BreakState() const {
        return breakState_;
    }
    void SetBreakState(uint8_t state) {
        breakState_ = state;
    }
    FarPointer Vector(uint8_t n) const;
    // Whether the vector points into the running program's own code.
    bool IsGuardHandler(FarPointer vector) const;
    // DOS's check for a Ctrl-C or a Ctrl-Break at the start of an INT 21h
    // call: console I/O always checks, every other call only with BREAK on.
    // On a break it echoes ^C and calls INT 23h; DOS's own handler ends the
    // process (BreakExit).
    void DosBreakCheck(bool consoleIo);
    // The segment the program was loaded at (its PSP and code segment).
    uint16_t ProgramSegment() const;
    void SetVector(uint8_t n, FarPointer value);

    // INT 2Fh: the Windows installation check and any multiplex handler
    // the machine has; unanswered calls return AX and DL unchanged.
    MultiplexResult MultiplexCall(uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx, uint16_t bp);
    // The disk cache, or nullptr when the machine has none.
    const SmartdrvCache* Smartdrv() const {
        return smartdrv_.get();
    }

    const MachineConfig& Config() const {
        return config_;
    }

    // ---- the trace of platform calls
    void EnableTrace(bool on) {
        traceOn_ = on;
    }
    bool TraceOn() const {
        return traceOn_;
    }
    // Instead of (or with) the lines, a digest of the trace: each line and
    // its simulated time folded in order. Two runs whose traces are the same
    // have the same digest; it is cheap where the lines of a long polling
    // loop would not be.
    void EnableTraceDigest(bool on) {
        digestOn_ = on;
    }
    // Sees each trace line as it is made, before it is kept or digested:
    // false drops it; it may rewrite it. (The steps of a skipped polling
    // loop do not pass it: a filter must leave such lines alone.)
    void SetTraceFilter(std::function<bool(std::string& line)> filter) {
        traceFilter_ = std::move(filter);
    }
    uint64_t TraceDigest() const {
        return traceDigest_;
    }
    // One line of the trace, printf-style. Counted even when the trace is
    // off; formatted only when it is on.
    template <typename... Args>
    void Trace(const char* format, Args... args) {
        ++traceCalls_;
        if (traceOn_ || digestOn_) TraceLine(format, args...);
    }
    void Trace(const char* text) {
        ++traceCalls_;
        if (traceOn_ || digestOn_) TraceLine("%s", text);
    }
    void TraceLine(const char* format, ...) __attribute__((format(printf, 2, 3)));
    const std::vector<std::string>& TraceLines() const {
        return trace_;
    }
    // The simulated time of each trace line, after the cost of its call.
    const std::vector<uint64_t>& TraceTimesNs() const {
        return traceTimesNs_;
    }

    // DOS ends the process: INT 23h is put back from the PSP, as DOS does
    // on every termination.
    void EndProcess();

private:
    void RaiseDueRequests();
    void ServeInterrupt(uint8_t vector);
    void TypeBreakKey(BreakKey key);
    void PrepareProcess(const std::string& fileName, const std::string& commandTail);
    void BuildEnvironment(const std::string& fileName);
    void PushKey(uint16_t key);
    void CallInt23();
    void NotePort(uint16_t port);
    IoDevice* DeviceAt(uint16_t port) const;

    MachineConfig config_;
    uint64_t nowNs_ = 0;
    uint64_t nextTickNs_ = TICK_PERIOD_NS;
    uint64_t timeLimitNs_ = 0;
    bool interruptsEnabled_ = true;
    bool inFirmware_ = false;
    std::vector<std::unique_ptr<IoDevice>> board_;    // the motherboard's: controllers, timer
    std::vector<std::unique_ptr<IoDevice>> devices_;  // the cards of the machine file
    InterruptControllers* pic_ = nullptr;             // in board_
    std::vector<const void*> irqDrivers_[16];          // the devices driving each line high
    LineRecorders recorders_;
    IntervalTimer* pit_ = nullptr;
    uint64_t ioAccesses_ = 0;
    std::vector<uint16_t> portsTouched_;
    std::vector<bool> portSeen_;
    uint8_t biosData_[0x100] = {};  // the BIOS data area, 0040:0000 to 0040:00FF
    std::vector<uint8_t> environment_;
    std::vector<uint8_t> psp_;
    std::deque<uint16_t> keyBuffer_;  // the BIOS keyboard buffer, scan code and character
    bool breakKeyDue_ = false;        // the machine's Ctrl-C/Ctrl-Break is still to be typed
    bool keyHeld_ = false;            // typed: the keyboard controller holds it for INT 09h
    BreakKey heldKey_ = BreakKey::CTRL_C;
    bool dosBreakPending_ = false;  // DOS's INT 1Bh handler saw Ctrl-Break
    unsigned keyWaits_ = 0;
    std::string output_;
    uint8_t breakState_ = 0;
    std::map<uint8_t, FarPointer> vectors_;
    std::unique_ptr<SmartdrvCache> smartdrv_;
    Executor* executor_ = nullptr;  // during Run
    bool traceOn_ = false;
    bool digestOn_ = false;
    std::function<bool(std::string& line)> traceFilter_;
    uint64_t traceDigest_ = 0;
    void FoldIntoDigest(uint64_t lineHash, uint64_t ns);
    static uint64_t HashLine(const char* line);
    void Keep(const char* line);
    uint64_t traceCalls_ = 0;  // every platform operation and event makes one trace call
    struct Step {
        PollStep kind;
        uint16_t port;
        uint16_t value;
        uint64_t costNs;
        bool operator==(const Step& o) const {
            return kind == o.kind && port == o.port && value == o.value && costNs == o.costNs;
        }
    };
    void AccountRounds(uint64_t rounds);
    uint64_t NextEventNs() const;
    static constexpr size_t ROUND_STEPS_MAX = 16;
    struct Round {
        Step steps[ROUND_STEPS_MAX];
        size_t size = 0;
        bool operator==(const Round& o) const {
            if (size != o.size) return false;
            for (size_t i = 0; i < size; ++i) {
                if (!(steps[i] == o.steps[i])) return false;
            }
            return true;
        }
    };
    Round rounds_[2];
    Round* round_ = &rounds_[0];      // since the last read of the tick word, that read first
    Round* lastRound_ = &rounds_[1];  // the round before it
    bool roundOpen_ = false;          // round_ holds only steps of a polling loop, one after another
    uint64_t roundMark_ = 0;          // traceCalls_ after the last step noted
    uint64_t skippedPollSteps_ = 0;
    bool skipPolls_ = true;
    std::vector<std::string> trace_;
    std::vector<uint64_t> traceTimesNs_;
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

// Thrown when simulated time passes the machine's limit.
struct TimeLimitReached {};

}  // namespace sim
