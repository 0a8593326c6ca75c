#include "sim/cpu/normalise.h"

#include <cstdio>

#include "sim/machine.h"

namespace sim::cpu {

namespace {

bool StartsWith(const std::string& line, const char* prefix) {
    return line.rfind(prefix, 0) == 0;
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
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

// "DosSetVector VV OOOO SSSS": a vector of a hardware line that names the
// program's segment names one of its line recorders.
std::string FixedRecorderOffset(const std::string& line, uint16_t programSegment) {
    unsigned vector = 0;
    unsigned offset = 0;
    unsigned segment = 0;
    char name[16];
    if (std::sscanf(line.c_str(), "%15s %2x %4x %4x", name, &vector, &offset, &segment) != 4) return line;
    const int irq = IrqOfVector(static_cast<uint8_t>(vector));
    if (segment != programSegment || irq < FIRST_RECORDED_IRQ) return line;
    char fixed[48];
    std::snprintf(fixed, sizeof fixed, "%s %02X %04X %04X", name, vector,
                  LineRecorderOffset(static_cast<uint8_t>(irq)), segment);
    return fixed;
}

}  // namespace

std::function<bool(std::string& line)> HostTraceFilter() {
    return [](std::string& line) {
        return !StartsWith(line, "CodeSegment ") && !StartsWith(line, "BreakGuardHandlerOffset ");
    };
}

std::function<bool(std::string& line)> BinaryTraceFilter(uint16_t guardHandler, uint16_t programSegment) {
    const std::string real = Format(" %04X %04X", guardHandler, programSegment);
    const std::string fixed = Format(" %04X %04X", BREAK_GUARD_HANDLER_OFFSET, programSegment);
    bool entryCli = true;
    bool entrySti = true;
    return [=](std::string& line) mutable {
        if (entryCli && line == "CLI") {
            entryCli = false;
            return false;
        }
        if (!entryCli && entrySti && line == "STI") {
            entrySti = false;
            return false;
        }
        if (StartsWith(line, "DosSetVector ") || StartsWith(line, "DosGetVector ") ||
            StartsWith(line, "INT ")) {
            line = Replace(line, real, fixed);
        }
        if (StartsWith(line, "DosSetVector ") || StartsWith(line, "DosGetVector ")) {
            line = FixedRecorderOffset(line, programSegment);
        }
        return true;
    };
}

namespace {

std::vector<TimedLine> Filtered(const std::vector<std::string>& trace, const std::vector<uint64_t>& ns,
                                std::function<bool(std::string& line)> filter) {
    std::vector<TimedLine> out;
    for (size_t i = 0; i < trace.size(); ++i) {
        std::string line = trace[i];
        if (filter(line)) out.push_back({line, ns[i]});
    }
    return out;
}

}  // namespace

std::vector<TimedLine> NormaliseHostTrace(const std::vector<std::string>& trace,
                                          const std::vector<uint64_t>& ns) {
    return Filtered(trace, ns, HostTraceFilter());
}

std::vector<TimedLine> NormaliseBinaryTrace(const std::vector<std::string>& trace,
                                            const std::vector<uint64_t>& ns, uint16_t guardHandler,
                                            uint16_t programSegment) {
    return Filtered(trace, ns, BinaryTraceFilter(guardHandler, programSegment));
}

std::string NormaliseBinaryReport(const std::string& report, uint16_t guardHandler, uint16_t programSegment) {
    return Replace(report, Format("\"%04X:%04X\"", programSegment, guardHandler),
                   Format("\"%04X:%04X\"", programSegment, BREAK_GUARD_HANDLER_OFFSET));
}

}  // namespace sim::cpu
