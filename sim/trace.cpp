/*
 * Keeps the events a run makes. Record and RecordFault count every call, then Take lets the filter
 * drop or alter the event before it is folded into the digest and stored. FORMATS, indexed by
 * TraceKind, gives FormatTraceEvent each kind's name and digit widths.
 */
#include "sim/trace.h"

#include <cstdio>

namespace sim {

namespace {

// In the order of TraceKind.
const TraceFormat FORMATS[TRACE_KINDS] = {
    {"IN8", {4, 2}},
    {"OUT8", {4, 2}},
    {"IN16", {4, 4}},
    {"OUT16", {4, 4}},
    {"CLI", {}},
    {"STI", {}},
    {"LOOP", {0}},
    {"DELAY", {}},
    {"RDBIOS", {4, 4}},
    {"WRBIOS", {4, 4}},
    {"ReadPspByte", {4, 2}},
    {"ReadEnvironmentByte", {4, 2}},
    {"WriteEnvironmentByte", {4, 2}},
    {"DosWrite", {4, 4}},
    {"DosWriteEnvironment", {4, 4, 4}},
    {"DosGetVector", {2, 4, 4}},
    {"DosSetVector", {2, 4, 4}},
    {"CodeSegment", {4}},
    {"BreakGuardHandlerOffset", {4}},
    {"DosGetBreak", {2}},
    {"DosSetBreak", {2}},
    {"DosVersion", {2}},
    {"DosExit", {2}},
    {"BiosKeyAvailable", {2}},
    {"BiosReadKey", {4}},
    {"BiosSystemConfiguration", {2, 2, 2}},
    {"ReadRomModelByte", {2}},
    {"BiosReadClockTime", {2}},
    {"Multiplex", {4, 4, 4, 4, 4, 4, 2}},
    {"DosWriteString", {4}},
    {"DosEndProgram", {}},
    {"IRQ1 CTRL-C", {}},
    {"IRQ1 CTRL-BREAK", {}},
    {"INT", {2, 4, 4}},
    {"STRAY", {2}},
    {"FAULT", {}},
};

constexpr uint64_t FNV_OFFSET = 0xCBF29CE484222325ull;
constexpr uint64_t FNV_PRIME = 0x100000001B3ull;

uint64_t HashByte(uint64_t h, uint8_t byte) {
    return (h ^ byte) * FNV_PRIME;
}

}  // namespace

// Only the first count numbers take part in the comparison.
bool operator==(const TraceEvent& a, const TraceEvent& b) {
    if (a.kind != b.kind || a.count != b.count || a.ns != b.ns || a.text != b.text) return false;
    for (size_t i = 0; i < a.count; ++i) {
        if (a.args[i] != b.args[i]) return false;
    }
    return true;
}

const TraceFormat& TraceFormatOf(TraceKind kind) {
    // Indexes by the enum's value, so FORMATS must list the kinds in TraceKind's order.
    return FORMATS[static_cast<size_t>(kind)];
}

std::string FormatTraceEvent(const TraceEvent& event) {
    const TraceFormat& format = TraceFormatOf(event.kind);
    std::string line = format.name;
    // OUT8 with digits {4, 2} and numbers 3F8h and 41h gives "OUT8 03F8 41". A width of 0, as
    // LOOP's, prints in decimal.
    for (size_t i = 0; i < event.count && i < TRACE_ARGS_MAX; ++i) {
        char number[16];
        if (format.digits[i] == 0) {
            std::snprintf(number, sizeof number, " %u", event.args[i]);
        } else {
            std::snprintf(number, sizeof number, " %0*X", format.digits[i], event.args[i]);
        }
        line += number;
    }
    if (event.kind == TraceKind::FAULT) line += " " + event.text;
    return line;
}

void TraceRecorder::RecordFault(uint64_t ns, const std::string& reason) {
    ++calls_;
    if (on_ || digestOn_) Take(TraceEvent{TraceKind::FAULT, 0, {}, ns, reason});
}

// FNV-1a over the kind, the numbers and the text.
uint64_t TraceRecorder::Hash(const TraceEvent& event) {
    // Each number goes in as four bytes, lowest first. The time is left out here and mixed in by
    // Fold.
    uint64_t h = HashByte(FNV_OFFSET, static_cast<uint8_t>(event.kind));
    h = HashByte(h, event.count);
    for (size_t i = 0; i < event.count; ++i) {
        for (int shift = 0; shift < 32; shift += 8)
            h = HashByte(h, static_cast<uint8_t>(event.args[i] >> shift));
    }
    for (char c : event.text) h = HashByte(h, static_cast<uint8_t>(c));
    return h;
}

void TraceRecorder::Fold(uint64_t eventHash, uint64_t ns) {
    // The previous digest enters every step, so the digest depends on the order of events. The
    // time is multiplied into the event's hash, so the same event at another time folds
    // differently.
    uint64_t z = digest_ + 0x9E3779B97F4A7C15ull + (eventHash ^ (ns * 0xD6E8FEB86659FD93ull));
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;  // splitmix64's mixer
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    digest_ = z ^ (z >> 31);
}

void TraceRecorder::Take(TraceEvent event) {
    // A dropped event was already counted but reaches neither the digest nor the list. A filter
    // that changes an event changes what both of them see.
    if (filter_ && !filter_(event)) return;
    if (digestOn_) Fold(Hash(event), event.ns);
    if (on_) events_.push_back(std::move(event));
}

}  // namespace sim
