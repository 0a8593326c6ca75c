// Hardware interrupts on the simulated PC: simulated time passing makes the
// timer's ticks and a typed break key requests at the interrupt
// controllers; the processor's interrupt flag; and the delivery of each
// request to the handler its vector names: the BIOS's (the tick count, the
// keyboard, the unexpected-interrupt handler), run by the simulator, or
// the program's own, run by its executor.
#pragma once

#include <stdint.h>

#include <vector>

#include "platform/platform.h"
#include "sim/bus.h"
#include "sim/clock.h"
#include "sim/keyboard.h"
#include "sim/machine_config.h"
#include "sim/pic.h"
#include "sim/pit.h"

namespace sim {

class Executor;
class Memory;
class TraceRecorder;

// Where the program's Ctrl-Break/Ctrl-C guard handler lies in its code
// segment in the host build.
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
// The vector of IRQ 0-15 as the BIOS sets the controllers up, and back (-1:
// no hardware line's).
constexpr uint8_t VectorOfIrq(uint8_t irq) {
    return static_cast<uint8_t>(irq < 8 ? VECTOR_IRQ0 + irq : VECTOR_IRQ8 + irq - 8);
}
constexpr int IrqOfVector(uint8_t vector) {
    if (vector >= VECTOR_IRQ0 && vector < VECTOR_IRQ0 + 8) return vector - VECTOR_IRQ0;
    if (vector >= VECTOR_IRQ8 && vector < VECTOR_IRQ8 + 8) return vector - VECTOR_IRQ8 + 8;
    return -1;
}

// Thrown when an interrupt goes through a vector that points at no handler
// the machine knows: on a real PC the processor runs whatever lies there.
struct StrayInterrupt {
    uint8_t interrupt;
};

class Interrupts {
public:
    Interrupts(Clock& clock, Bus& bus, Memory& memory, Keyboard& keyboard, TraceRecorder& trace);

    // Simulated time passes: the timer's ticks and a typed break key that
    // fall due become requests at the interrupt controllers. Inside a DOS
    // or BIOS call (FirmwareScope) they are taken at once while interrupts
    // are enabled, since that code runs with them on; between the program's
    // own instructions they wait for the end of the instruction. (Every
    // platform operation passes here: the usual case stays inline.)
    void Advance(uint64_t ns) {
        clock_.Pass(ns);
        if (clock_.TickDue() || keyboard_.BreakKeyDue() || bus_.Timer().Reloaded()) RaiseDueRequests();
        clock_.CheckLimit();
    }

    // The processor's interrupt flag.
    bool Enabled() const {
        return enabled_;
    }
    void SetEnabled(bool enabled) {
        enabled_ = enabled;
    }

    // While it lives, the machine is inside a DOS or BIOS call.
    class FirmwareScope {
    public:
        explicit FirmwareScope(Interrupts& i) : i_(i), was_(i.inFirmware_) {
            i.inFirmware_ = true;
        }
        ~FirmwareScope() {
            i_.inFirmware_ = was_;
        }
        FirmwareScope(const FirmwareScope&) = delete;
        FirmwareScope& operator=(const FirmwareScope&) = delete;

    private:
        Interrupts& i_;
        bool was_;
    };

    // What runs the program during a run; nullptr outside one.
    void SetExecutor(Executor* executor) {
        executor_ = executor;
    }
    // Whether the vector points into the running program's own code.
    bool IsGuardHandler(FarPointer vector) const;
    // An interrupt goes through such a vector: the program's handler runs.
    void CallProgram(uint8_t interrupt, FarPointer handler);

    // The end of one of the program's instructions: a request that may
    // interrupt is taken now. In the host build the simulator runs the
    // BIOS's handler itself; an executor that runs the program's
    // instructions (binary mode) takes interrupts at its own boundaries.
    void EndOfInstruction() {
        if (bus_.Pic().Requesting()) TakeAtInstructionEnd();
    }
    // Takes every request the controllers let through while interrupts are
    // enabled (or `force`: the BIOS enabled them itself, as in its key
    // wait), running the BIOS's handlers in the simulator.
    void TakeInterrupts(bool force = false);
    // Types a break key now: the keyboard controller holds it and raises
    // IRQ 1.
    void TypeBreakKeyNow(BreakKey key);
    // A device's interrupt output on the bus's IRQ `irq` (the bus's IRQ 2
    // reaches the slave as IRQ 9): the line is high while any device wired
    // to it drives it high (a shared line).
    void DriveIrq(uint8_t irq, const void* device, bool high);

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

private:
    void RaiseDueRequests();
    void TakeAtInstructionEnd();
    void ServeInterrupt(uint8_t vector);
    void TypeBreakKey(BreakKey key);

    Clock& clock_;
    Bus& bus_;
    Memory& memory_;
    Keyboard& keyboard_;
    TraceRecorder& trace_;
    Executor* executor_ = nullptr;
    std::vector<const void*> irqDrivers_[IRQ_LINES];  // the devices driving each line high
    bool enabled_ = true;
    bool inFirmware_ = false;
};

}  // namespace sim
