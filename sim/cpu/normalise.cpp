/*
 * Builds per-event trace filters that take out the known differences between the host build's
 * trace and the .COM's, and applies them to whole traces by copying each kept event. The report is
 * normalised by text replacement instead. The binary filter keeps state in its own copy of the
 * lambda, so each trace needs a fresh filter run over its events in order.
 */
#include "sim/cpu/normalise.h"

#include <cstdio>

#include "sim/interrupts.h"

namespace sim::cpu {

namespace {

// The events that name a vector: the interrupt, then offset and segment.
bool NamesVector(TraceKind kind) {
    return kind == TraceKind::DosSetVector || kind == TraceKind::DosGetVector || kind == TraceKind::INT;
}
bool IsVectorSetting(TraceKind kind) {
    return kind == TraceKind::DosSetVector || kind == TraceKind::DosGetVector;
}
// Vector events carry the interrupt number in args[0], the offset in args[1] and the segment in
// args[2]; `count` above 2 is checked before args[2] is read.
constexpr size_t VECTOR_OFFSET_ARG = 1;
constexpr size_t VECTOR_SEGMENT_ARG = 2;

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    // The search resumes after the inserted text, so a replacement that contains `from` is not
    // replaced again.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

std::string Format(const char* format, uint16_t a, uint16_t b) {
    char text[16];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

std::vector<TraceEvent> Filtered(const std::vector<TraceEvent>& trace, TraceFilter filter) {
    std::vector<TraceEvent> out;
    for (TraceEvent event : trace) {
        if (filter(event)) out.push_back(std::move(event));
    }
    return out;
}

}  // namespace

TraceFilter HostTraceFilter() {
    return [](TraceEvent& event) {
        return event.kind != TraceKind::CodeSegment && event.kind != TraceKind::BreakGuardHandlerOffset;
    };
}

TraceFilter BinaryTraceFilter(uint16_t guardHandler, uint16_t programSegment) {
    bool entryCli = true;
    bool entrySti = true;
    // An STI before the first CLI passes through; the first STI is dropped only after the first
    // CLI has been dropped.
    return [=](TraceEvent& event) mutable {
        if (entryCli && event.kind == TraceKind::CLI) {
            entryCli = false;
            return false;
        }
        if (!entryCli && entrySti && event.kind == TraceKind::STI) {
            entrySti = false;
            return false;
        }
        if (NamesVector(event.kind) && event.count > VECTOR_SEGMENT_ARG &&
            event.args[VECTOR_OFFSET_ARG] == guardHandler &&
            event.args[VECTOR_SEGMENT_ARG] == programSegment) {
            event.args[VECTOR_OFFSET_ARG] = BREAK_GUARD_HANDLER_OFFSET;
        } else if (IsVectorSetting(event.kind) && event.count > VECTOR_SEGMENT_ARG &&
                   event.args[VECTOR_SEGMENT_ARG] == programSegment) {
            // A hardware line's vector that names the program: its recorder.
            const int irq = IrqOfVector(static_cast<uint8_t>(event.args[0]));
            // Only lines from FIRST_RECORDED_IRQ up get a recorder's offset; other vectors keep
            // the offset the program gave.
            if (irq >= FIRST_RECORDED_IRQ)
                event.args[VECTOR_OFFSET_ARG] = LineRecorderOffset(static_cast<uint8_t>(irq));
        }
        return true;
    };
}

std::vector<TraceEvent> NormaliseHostTrace(const std::vector<TraceEvent>& trace) {
    return Filtered(trace, HostTraceFilter());
}

std::vector<TraceEvent> NormaliseBinaryTrace(const std::vector<TraceEvent>& trace, uint16_t guardHandler,
                                             uint16_t programSegment) {
    return Filtered(trace, BinaryTraceFilter(guardHandler, programSegment));
}

std::string NormaliseBinaryReport(const std::string& report, uint16_t guardHandler, uint16_t programSegment) {
    return Replace(report, Format("\"%04X:%04X\"", programSegment, guardHandler),
                   Format("\"%04X:%04X\"", programSegment, BREAK_GUARD_HANDLER_OFFSET));
}

}  // namespace sim::cpu
