// What runs the program during a run on the simulated PC: the host build's
// compiled routines (host mode) or the .COM file itself on an emulated
// processor (binary mode, sim/cpu/). The machine asks it for nothing else,
// so the rest of the simulator works the same in both modes.
#pragma once

#include <stdint.h>

#include <string>

#include "platform/platform.h"

namespace sim {

class Machine;

class Executor {
public:
    virtual ~Executor() = default;
    // The program's file name as DOS loaded it, e.g. "BAUDSET.COM".
    virtual std::string FileName() const = 0;
    // Runs the program from its entry. A run ends by an exception of the
    // machine (ProgramExit, BreakExit, StrayInterrupt, TimeLimitReached) or
    // of the executor (RunFault); returning is a fault of its own.
    virtual void Execute(Machine& machine) = 0;
    // Whether an interrupt vector points into the program's own code.
    virtual bool HoldsHandler(FarPointer vector) const = 0;
    // An interrupt goes through such a vector: the program's handler runs
    // before the interrupted work goes on.
    virtual void CallHandler(uint8_t interrupt, FarPointer vector) = 0;
    // Whether the executor takes hardware interrupts at its own instruction
    // boundaries, through the program's vector table (binary mode); if not,
    // the machine takes them at the end of each platform operation.
    virtual bool TakesInterrupts() const {
        return false;
    }
};

// Thrown when the program does what no PC would let it get away with: an
// instruction or interrupt the machine does not provide, a fault, a jump
// out of its image, a write outside its memory. One line: what and where.
struct RunFault {
    std::string reason;
};

}  // namespace sim
