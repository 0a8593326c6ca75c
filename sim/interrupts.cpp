#include "sim/interrupts.h"

#include <algorithm>

#include "sim/bus.h"
#include "sim/clock.h"
#include "sim/executor.h"
#include "sim/keyboard.h"
#include "sim/memory.h"
#include "sim/pic.h"
#include "sim/pit.h"
#include "sim/trace.h"

namespace sim {

namespace {

constexpr uint16_t KEY_CTRL_C = 0x2E03;
// What the BIOS stores after INT 1Bh returns on Ctrl-Break.
constexpr uint16_t KEY_CTRL_BREAK = 0x0000;
constexpr uint16_t BIOS_BREAK_FLAG_WORD = 0x70;  // the byte at 0040:0071 is its high byte
constexpr uint16_t BIOS_BREAK_SEEN = 0x8000;

bool SameVector(FarPointer a, FarPointer b) {
    return a.offset == b.offset && a.segment == b.segment;
}

}  // namespace

Interrupts::Interrupts(Clock& clock, Bus& bus, Memory& memory, Keyboard& keyboard, TraceRecorder& trace)
    : clock_(clock), bus_(bus), memory_(memory), keyboard_(keyboard), trace_(trace) {}

// An edge of the timer's output for each period that has passed (requests
// that wait at a masked line or with interrupts off are one request), and
// the break key once its time has come.
void Interrupts::RaiseDueRequests() {
    IntervalTimer& pit = bus_.Timer();
    if (pit.TakeReloaded()) clock_.ScheduleTick(pit.StartNs() + pit.PeriodNs());
    while (clock_.TickDue()) {
        bus_.Pic().Pulse(IRQ_TIMER);
        pit.Restart(clock_.NextTickNs());
        clock_.ScheduleTick(clock_.NextTickNs() + pit.PeriodNs());
        if (inFirmware_) TakeInterrupts();
    }
    BreakKey key;
    if (keyboard_.TakeDueBreakKey(clock_.NowNs(), key)) TypeBreakKeyNow(key);
}

void Interrupts::DriveIrq(uint8_t busIrq, const void* device, bool high) {
    const uint8_t irq = ControllerLine(busIrq);
    std::vector<const void*>& drivers = irqDrivers_[irq];
    const auto at = std::find(drivers.begin(), drivers.end(), device);
    if (high == (at != drivers.end())) return;
    if (high) {
        drivers.push_back(device);
    } else {
        drivers.erase(at);
    }
    bus_.Pic().SetLine(irq, !drivers.empty());
    if (inFirmware_) TakeInterrupts();
}

void Interrupts::TypeBreakKeyNow(BreakKey key) {
    keyboard_.Hold(key);
    bus_.Pic().Pulse(IRQ_KEYBOARD);
    if (inFirmware_) TakeInterrupts();
}

bool Interrupts::IsGuardHandler(FarPointer vector) const {
    if (executor_ == nullptr)
        return SameVector(vector, FarPointer{BREAK_GUARD_HANDLER_OFFSET, PROGRAM_SEGMENT});
    return executor_->HoldsHandler(vector);
}

void Interrupts::CallProgram(uint8_t interrupt, FarPointer handler) {
    if (executor_ != nullptr) executor_->CallHandler(interrupt, handler);
}

void Interrupts::TakeAtInstructionEnd() {
    if (executor_ != nullptr && executor_->TakesInterrupts()) return;
    TakeInterrupts();
}

void Interrupts::TakeInterrupts(bool force) {
    InterruptControllers& pic = bus_.Pic();
    while ((enabled_ || force) && pic.Requesting()) ServeInterrupt(pic.Acknowledge());
}

// The handler the vector names, run by the simulator: one of the BIOS's,
// or the program's own through its executor.
void Interrupts::ServeInterrupt(uint8_t vector) {
    InterruptControllers& pic = bus_.Pic();
    const FarPointer handler = memory_.Vector(vector);
    if (SameVector(handler, BIOS_TIMER_HANDLER)) {
        TimerTick();
        const FarPointer user = memory_.Vector(INT_USER_TICK);
        if (!SameVector(user, BIOS_IRET)) {
            if (executor_ == nullptr || !executor_->HoldsHandler(user)) throw StrayInterrupt{INT_USER_TICK};
            executor_->CallHandler(INT_USER_TICK, user);
        }
        pic.Write8(PIC_MASTER_COMMAND, PIC_EOI);
    } else if (SameVector(handler, BIOS_KEYBOARD_HANDLER)) {
        KeyboardInterrupt();
        pic.Write8(PIC_MASTER_COMMAND, PIC_EOI);
    } else if (SameVector(handler, BIOS_UNEXPECTED_HANDLER)) {
        UnexpectedInterrupt();
    } else if (executor_ != nullptr && executor_->HoldsHandler(handler)) {
        executor_->CallHandler(vector, handler);
    } else {
        throw StrayInterrupt{vector};
    }
}

void Interrupts::TimerTick() {
    uint32_t count = memory_.TickCount() + 1;
    if (count == TICKS_PER_DAY) {
        count = 0;
        memory_.SetBiosByte(BIOS_MIDNIGHT_FLAG, 1);
    }
    memory_.SetTickCount(count);
}

void Interrupts::KeyboardInterrupt() {
    BreakKey key;
    if (keyboard_.TakeHeld(key)) TypeBreakKey(key);
}

void Interrupts::UnexpectedInterrupt() {
    bus_.Pic().MaskAndEndInService();
}

// The BIOS keyboard handler: Ctrl-C is an ordinary keystroke; Ctrl-Break
// empties the buffer, sets the BIOS break flag, calls INT 1Bh and then
// stores a zero key.
void Interrupts::TypeBreakKey(BreakKey key) {
    if (key == BreakKey::CTRL_C) {
        trace_.Record(clock_.NowNs(), TraceKind::IRQ1_CTRL_C);
        keyboard_.PushKey(KEY_CTRL_C);
        return;
    }
    trace_.Record(clock_.NowNs(), TraceKind::IRQ1_CTRL_BREAK);
    keyboard_.ClearBuffer();
    memory_.SetBiosWord(BIOS_BREAK_FLAG_WORD,
                        static_cast<uint16_t>(memory_.BiosWord(BIOS_BREAK_FLAG_WORD) | BIOS_BREAK_SEEN));
    const FarPointer handler = memory_.Vector(INT_CTRL_BREAK);
    trace_.Record(clock_.NowNs(), TraceKind::INT, INT_CTRL_BREAK, handler.offset, handler.segment);
    if (SameVector(handler, DOS_CTRL_BREAK_HANDLER)) {
        keyboard_.NoteConsoleBreak();
    } else if (IsGuardHandler(handler)) {
        CallProgram(INT_CTRL_BREAK, handler);
    } else {
        throw StrayInterrupt{INT_CTRL_BREAK};
    }
    keyboard_.PushKey(KEY_CTRL_BREAK);
}

}  // namespace sim
