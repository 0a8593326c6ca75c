// What may differ between a run of the host build and a run of the .COM file
// on the same machine, and how each difference is taken out before the two
// are compared. Everything else (standard output, the report, every other
// trace line, its order and its simulated time) must be the same.
//
// - The host build's `CodeSegment` and `BreakGuardHandlerOffset` lines: on
//   DOS the first is a MOV from CS and the second a constant of the link,
//   neither of which the processor shows as an event. Dropped from the host
//   trace.
// - The guard handler's offset: the host build names a fixed one
//   (BREAK_GUARD_HANDLER_OFFSET), the .COM its real one (the layout's
//   guard_handler). Where a DosSetVector, DosGetVector or INT line, or the
//   report's "vectors", names the program's segment with the real offset,
//   the fixed one is put in its place.
// - The line recorders' offsets: the host build names fixed ones
//   (LineRecorderOffset), the .COM its real ones. A DosSetVector or
//   DosGetVector line of a hardware interrupt's vector that names the
//   program's segment gets the fixed offset of that line's recorder.
// - The entry code's CLI and STI around the stack switch: only the .COM has
//   them, and they are the first the processor runs. The first CLI line of
//   the binary trace and the first STI line after it are dropped.
// - The DOS provider's read of the environment segment at PSP:2Ch before
//   each access to the environment block, and the entry code's read of the
//   memory top at PSP:0002h: the host build has neither. The emulated
//   processor does not trace these reads at all, so they need no step here.
//
// Not compared, because the program cannot see them and they leave no trace
// line: the ROM's interrupt handlers' own instructions and end-of-interrupt
// writes, and the junk of the untidy machine in memory, registers and flags.
// The host build takes a hardware interrupt at the end of the platform
// operation during which it fell due, the .COM at the end of the
// instruction that is that operation, so both traces show it in one place.
#pragma once

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

namespace sim::cpu {

// A trace line with the simulated time it was made at.
struct TimedLine {
    std::string text;
    uint64_t ns;
    bool operator==(const TimedLine& other) const {
        return text == other.text && ns == other.ns;
    }
};

// The same rules line by line, for Machine::SetTraceFilter: a trace made
// through them is normalised as it is made (and so is its digest).
std::function<bool(std::string& line)> HostTraceFilter();
std::function<bool(std::string& line)> BinaryTraceFilter(uint16_t guardHandler, uint16_t programSegment);

std::vector<TimedLine> NormaliseHostTrace(const std::vector<std::string>& trace,
                                          const std::vector<uint64_t>& ns);
std::vector<TimedLine> NormaliseBinaryTrace(const std::vector<std::string>& trace,
                                            const std::vector<uint64_t>& ns, uint16_t guardHandler,
                                            uint16_t programSegment);
std::string NormaliseBinaryReport(const std::string& report, uint16_t guardHandler, uint16_t programSegment);

}  // namespace sim::cpu
