// The trace of a run: one event for each platform operation, in call order,
// and for each event of the machine the program meets (a typed break key,
// the break interrupts, a jump through a vector that names no handler, a
// fault). An event is its kind, its numbers (the operation's arguments, then
// its results) and the simulated time; one formatter makes the line of text
// that `pcsim --trace` writes, as README's trace section describes it.
#pragma once

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

namespace sim {

// Each kind is named as its events are in the trace: the port accesses, the
// interrupt flag and the pacing as README writes them, every other platform
// operation by its name in platform/platform.h.
enum class TraceKind : uint8_t {
    IN8,
    OUT8,
    IN16,
    OUT16,
    CLI,
    STI,
    LOOP,
    DELAY,
    RDBIOS,
    WRBIOS,
    ReadPspByte,
    ReadEnvironmentByte,
    WriteEnvironmentByte,
    DosWrite,
    DosWriteEnvironment,
    DosGetVector,
    DosSetVector,
    CodeSegment,
    BreakGuardHandlerOffset,
    DosGetBreak,
    DosSetBreak,
    DosVersion,
    DosExit,
    BiosKeyAvailable,
    BiosReadKey,
    BiosSystemConfiguration,
    ReadRomModelByte,
    BiosReadClockTime,
    Multiplex,
    DosWriteString,  // binary mode: INT 21h AH=09h
    DosEndProgram,   // binary mode: INT 20h
    IRQ1_CTRL_C,     // the keyboard's interrupt carries a typed break key
    IRQ1_CTRL_BREAK,
    INT,    // a break interrupt: the interrupt and the vector called
    STRAY,  // a break interrupt went through a vector that names no handler
    FAULT,  // binary mode: the processor cannot go on; the reason is text
};
constexpr size_t TRACE_KINDS = static_cast<size_t>(TraceKind::FAULT) + 1;

// The most numbers an event has (INT 2Fh: AX, BX, CX, DX, BP and the AX and
// DL it returned).
constexpr size_t TRACE_ARGS_MAX = 7;

struct TraceEvent {
    TraceKind kind;
    uint8_t count;  // numbers given
    uint32_t args[TRACE_ARGS_MAX];
    uint64_t ns;       // the simulated time it was made at
    std::string text;  // a FAULT's reason
};
bool operator==(const TraceEvent& a, const TraceEvent& b);

// How the events of a kind are written: the name, then each number in
// upper-case hex of at least `digits[i]` digits, or in decimal where that is 0.
struct TraceFormat {
    const char* name;
    uint8_t digits[TRACE_ARGS_MAX];
};
const TraceFormat& TraceFormatOf(TraceKind kind);

// The event's line in the trace, e.g. "DosGetVector 23 0110 0070".
std::string FormatTraceEvent(const TraceEvent& event);

// Sees each event as it is made, before it is kept or digested: false drops
// it; it may change it.
using TraceFilter = std::function<bool(TraceEvent& event)>;

// The events of a run as they are made: kept when the trace is on, folded
// into a digest when that is on, and only counted when neither is.
class TraceRecorder {
public:
    void Enable(bool on) {
        on_ = on;
    }
    bool On() const {
        return on_;
    }
    void EnableDigest(bool on) {
        digestOn_ = on;
    }
    bool DigestOn() const {
        return digestOn_;
    }
    bool Recording() const {
        return on_ || digestOn_;
    }
    void SetFilter(TraceFilter filter) {
        filter_ = std::move(filter);
    }

    template <typename... Args>
    void Record(uint64_t ns, TraceKind kind, Args... args) {
        static_assert(sizeof...(Args) <= TRACE_ARGS_MAX, "too many numbers for one event");
        ++calls_;
        if (on_ || digestOn_)
            Take(TraceEvent{
                kind, static_cast<uint8_t>(sizeof...(Args)), {static_cast<uint32_t>(args)...}, ns, {}});
    }
    void RecordFault(uint64_t ns, const std::string& reason);

    // Events made, whether kept or not: every platform operation and event
    // of the machine makes one.
    uint64_t Calls() const {
        return calls_;
    }
    // What the polling skip accounts: events made by steps it did not run,
    // already with their time, past the filter (which leaves them alone).
    void CountCalls(uint64_t n) {
        calls_ += n;
    }
    static uint64_t Hash(const TraceEvent& event);
    void Fold(uint64_t eventHash, uint64_t ns);
    void Append(const TraceEvent& event) {
        events_.push_back(event);
    }

    const std::vector<TraceEvent>& Events() const {
        return events_;
    }
    // Each event and its simulated time folded in order: two runs whose
    // traces are the same have the same digest.
    uint64_t Digest() const {
        return digest_;
    }

private:
    void Take(TraceEvent event);

    bool on_ = false;
    bool digestOn_ = false;
    TraceFilter filter_;
    uint64_t calls_ = 0;
    uint64_t digest_ = 0;
    std::vector<TraceEvent> events_;
};

}  // namespace sim
