/*
 * Serves the DOS and BIOS calls that need more than a look at memory, sharing the keyboard, clock,
 * interrupt state and trace with the rest of the machine. BreakCheck takes a pending console break
 * or a waiting Ctrl-C, echoes ^C and runs INT 23h through CallInt23. CallInt23 either runs the
 * program's handler, ends the process with BreakExit, or throws StrayInterrupt. ReadKey enables
 * interrupts around its simulated wait.
 */
#include "sim/dos_services.h"

#include "sim/clock.h"
#include "sim/interrupts.h"
#include "sim/keyboard.h"
#include "sim/memory.h"
#include "sim/trace.h"

namespace sim {

namespace {

constexpr uint8_t CHAR_CTRL_C = 0x03;
constexpr uint16_t MULTIPLEX_WINDOWS_CHECK = 0x1600;

bool SameVector(FarPointer a, FarPointer b) {
    return a.offset == b.offset && a.segment == b.segment;
}

}  // namespace

DosServices::DosServices(const MachineConfig& config, Clock& clock, Memory& memory, Keyboard& keyboard,
                         Interrupts& interrupts, TraceRecorder& trace)
    : config_(config),
      clock_(clock),
      memory_(memory),
      keyboard_(keyboard),
      interrupts_(interrupts),
      trace_(trace),
      breakState_(config.breakState) {
    if (config.smartdrv) smartdrv_ = std::make_unique<SmartdrvCache>(*config.smartdrv);
}

DosServices::~DosServices() = default;

void DosServices::BreakCheck(bool consoleIo) {
    // With BREAK off (state 0), only console I/O calls look for a break.
    if (!consoleIo && breakState_ == 0) return;
    if (!keyboard_.TakeConsoleBreak()) {
        // A Ctrl-C counts only when it is first in the buffer; it is then taken so the program
        // never reads it.
        if (!keyboard_.KeyWaiting() || static_cast<uint8_t>(keyboard_.FirstKey()) != CHAR_CTRL_C) return;
        keyboard_.TakeKey();
    }
    output_ += "^C\r\n";  // DOS echoes the break on the console
    CallInt23();
}

// An IRET from the handler tells DOS to go on with the interrupted call.
void DosServices::CallInt23() {
    const FarPointer handler = memory_.Vector(INT_CTRL_C);
    trace_.Record(clock_.NowNs(), TraceKind::INT, INT_CTRL_C, handler.offset, handler.segment);
    // A program's handler that returns lets the interrupted call go on; DOS's own handler restores
    // INT 23h and ends the process.
    if (interrupts_.IsGuardHandler(handler)) {
        interrupts_.CallProgram(INT_CTRL_C, handler);
        return;
    }
    if (SameVector(handler, DOS_CTRL_C_HANDLER)) {
        EndProcess();
        throw BreakExit{};
    }
    throw StrayInterrupt{INT_CTRL_C};
}

void DosServices::EndProcess() {
    memory_.SetVector(INT_CTRL_C, memory_.SavedCtrlCVector());
}

MultiplexResult DosServices::MultiplexCall(uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx, uint16_t bp) {
    MultiplexResult r{ax, static_cast<uint8_t>(dx)};
    // The cache answers first; a call it claims skips the Windows check.
    if (smartdrv_ && smartdrv_->Answer(ax, bx, cx, dx, bp, r)) return r;
    // Only for AX=1600h: AH is kept and the configured value is ORed in as AL.
    if (ax == MULTIPLEX_WINDOWS_CHECK) r.ax = static_cast<uint16_t>((ax & 0xFF00) | config_.windows);
    return r;
}

uint16_t DosServices::ReadKey() {
    if (!keyboard_.KeyWaiting()) {
        // Nothing waiting: the BIOS waits with interrupts enabled until a
        // person presses a key, or until the machine's break key comes.
        keyboard_.CountWait();
        const bool wasEnabled = interrupts_.Enabled();
        interrupts_.SetEnabled(true);
        const uint64_t now = clock_.NowNs();
        const uint64_t breakNs = keyboard_.BreakKeyAtNs();
        // A break key due within one key press comes first: time advances only to its moment, or
        // not at all if already past.
        if (keyboard_.BreakKeyDue() && breakNs <= now + KEY_PRESS_NS) {
            interrupts_.Advance(breakNs > now ? breakNs - now : 0);
        }
        // If the break key left a key in the buffer, no Enter is typed.
        if (!keyboard_.KeyWaiting()) {
            interrupts_.Advance(KEY_PRESS_NS);
            keyboard_.PushKey(KEY_ENTER);
        }
        interrupts_.SetEnabled(wasEnabled);  // the BIOS's IRET gives back the caller's flags
    }
    return keyboard_.TakeKey();
}

}  // namespace sim
