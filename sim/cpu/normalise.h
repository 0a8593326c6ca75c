// What may differ between a run of the host build and a run of the .COM file
// on the same machine, and how each difference is taken out before the two
// are compared. Everything else (standard output, the report, every other
// trace event, its order and its simulated time) must be the same.
//
// - The host build's `CodeSegment` and `BreakGuardHandlerOffset` events: on
//   DOS the first is a MOV from CS and the second a constant of the link,
//   neither of which the processor shows as an event. Dropped from the host
//   trace.
// - The guard handler's offset: the host build names a fixed one
//   (BREAK_GUARD_HANDLER_OFFSET), the .COM its real one (the layout's
//   guard_handler). Where a DosSetVector, DosGetVector or INT event, or the
//   report's "vectors", names the program's segment with the real offset,
//   the fixed one is put in its place.
// - The line recorders' offsets: the host build names fixed ones
//   (LineRecorderOffset), the .COM its real ones. A DosSetVector or
//   DosGetVector line of a hardware interrupt's vector that names the
//   program's segment gets the fixed offset of that line's recorder.
// - The entry code's CLI and STI around the stack switch: only the .COM has
//   them, and they are the first the processor runs. The first CLI event of
//   the binary trace and the first STI event after it are dropped.
// - The DOS provider's read of the environment segment at PSP:2Ch before
//   each access to the environment block, and the entry code's read of the
//   memory top at PSP:0002h: the host build has neither. The emulated
//   processor does not trace these reads at all, so they need no step here.
//
// Not compared, because the program cannot see them and they leave no trace
// event: the ROM's interrupt handlers' own instructions and end-of-interrupt
// writes, and the junk of the untidy machine in memory, registers and flags.
// The host build takes a hardware interrupt at the end of the platform
// operation during which it fell due, the .COM at the end of the
// instruction that is that operation, so both traces show it in one place.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "sim/trace.h"

namespace sim::cpu {

// The same rules event by event, for Machine::SetTraceFilter: a trace made
// through them is normalised as it is made (and so is its digest).
TraceFilter HostTraceFilter();
TraceFilter BinaryTraceFilter(uint16_t guardHandler, uint16_t programSegment);

std::vector<TraceEvent> NormaliseHostTrace(const std::vector<TraceEvent>& trace);
std::vector<TraceEvent> NormaliseBinaryTrace(const std::vector<TraceEvent>& trace, uint16_t guardHandler,
                                             uint16_t programSegment);
std::string NormaliseBinaryReport(const std::string& report, uint16_t guardHandler, uint16_t programSegment);

}  // namespace sim::cpu
