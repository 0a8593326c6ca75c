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

}  // namespace

std::vector<TimedLine> NormaliseHostTrace(const std::vector<std::string>& trace,
                                          const std::vector<uint64_t>& ns) {
    std::vector<TimedLine> out;
    for (size_t i = 0; i < trace.size(); ++i) {
        const std::string& line = trace[i];
        if (StartsWith(line, "CodeSegment ") || StartsWith(line, "BreakGuardHandlerOffset ")) continue;
        out.push_back({line, ns[i]});
    }
    return out;
}

std::vector<TimedLine> NormaliseBinaryTrace(const std::vector<std::string>& trace,
                                            const std::vector<uint64_t>& ns, uint16_t guardHandler,
                                            uint16_t programSegment) {
    const std::string real = Format(" %04X %04X", guardHandler, programSegment);
    const std::string fixed = Format(" %04X %04X", BREAK_GUARD_HANDLER_OFFSET, programSegment);
    std::vector<TimedLine> out;
    bool entryCli = true;
    bool entrySti = true;
    for (size_t i = 0; i < trace.size(); ++i) {
        const std::string& line = trace[i];
        if (entryCli && line == "CLI") {
            entryCli = false;
            continue;
        }
        if (!entryCli && entrySti && line == "STI") {
            entrySti = false;
            continue;
        }
        const bool vector = StartsWith(line, "DosSetVector ") || StartsWith(line, "DosGetVector ") ||
                            StartsWith(line, "INT ");
        out.push_back({vector ? Replace(line, real, fixed) : line, ns[i]});
    }
    return out;
}

std::string NormaliseBinaryReport(const std::string& report, uint16_t guardHandler, uint16_t programSegment) {
    return Replace(report, Format("\"%04X:%04X\"", programSegment, guardHandler),
                   Format("\"%04X:%04X\"", programSegment, BREAK_GUARD_HANDLER_OFFSET));
}

}  // namespace sim::cpu
