// The DOS and BIOS services of the simulated PC that are more than a look
// at the machine: standard output, the BREAK state, DOS's check for a
// Ctrl-C or Ctrl-Break and its INT 23h, the end of the process, the
// multiplex interrupt (the Windows check and a disk cache), and the BIOS's
// wait for a key.
#pragma once

#include <stdint.h>

#include <memory>
#include <string>

#include "platform/platform.h"
#include "sim/machine_config.h"
#include "sim/smartdrv.h"

namespace sim {

class Interrupts;
class Keyboard;
class Memory;
class TraceRecorder;
class Clock;

// The handle of standard output, the console.
constexpr uint16_t STDOUT_HANDLE = 1;

// Thrown by DosExit to unwind back to the runner.
struct ProgramExit {
    uint8_t code;
};

// Thrown when DOS ends the process on a Ctrl-C or Ctrl-Break (its own
// INT 23h handling), without the program's exit call.
struct BreakExit {};

class DosServices {
public:
    DosServices(const MachineConfig& config, Clock& clock, Memory& memory, Keyboard& keyboard,
                Interrupts& interrupts, TraceRecorder& trace);
    ~DosServices();
    DosServices(const DosServices&) = delete;
    DosServices& operator=(const DosServices&) = delete;

    // The bytes written to standard output.
    std::string& Output() {
        return output_;
    }
    uint8_t BreakState() const {
        return breakState_;
    }
    void SetBreakState(uint8_t state) {
        breakState_ = state;
    }
    // DOS's check for a Ctrl-C or a Ctrl-Break at the start of an INT 21h
    // call: console I/O always checks, every other call only with BREAK on.
    // On a break it echoes ^C and calls INT 23h; DOS's own handler ends the
    // process (BreakExit).
    void BreakCheck(bool consoleIo);
    // DOS ends the process: INT 23h is put back from the PSP, as DOS does
    // on every termination.
    void EndProcess();

    // INT 2Fh: the Windows installation check and any multiplex handler
    // the machine has; unanswered calls return AX and DL unchanged.
    MultiplexResult MultiplexCall(uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx, uint16_t bp);
    // The disk cache, or nullptr when the machine has none.
    const SmartdrvCache* Smartdrv() const {
        return smartdrv_.get();
    }

    // INT 16h AH=00h: the next key, waited for when none is there.
    uint16_t ReadKey();

private:
    void CallInt23();

    const MachineConfig& config_;
    Clock& clock_;
    Memory& memory_;
    Keyboard& keyboard_;
    Interrupts& interrupts_;
    TraceRecorder& trace_;
    std::string output_;
    uint8_t breakState_;
    std::unique_ptr<SmartdrvCache> smartdrv_;
};

}  // namespace sim
