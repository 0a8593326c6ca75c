// Time and hardware interrupts on the simulated PC: the timer's ticks and
// the keyboard's break key become requests at the interrupt controllers,
// and the BIOS's handlers for them.
#include <algorithm>

#include "sim/machine.h"
#include "sim/pic.h"
#include "sim/pit.h"

namespace sim {

namespace {

constexpr uint16_t BIOS_TICK_HIGH_OFFSET = 0x6E;  // high word of the tick count
constexpr uint16_t BIOS_MIDNIGHT_FLAG = 0x70;     // byte; set when the count passed midnight

bool SameVector(FarPointer a, FarPointer b) {
    return a.offset == b.offset && a.segment == b.segment;
}

}  // namespace

void Machine::Advance(uint64_t ns) {
    nowNs_ += ns;
    if (nowNs_ >= nextTickNs_ || breakKeyDue_ || pit_->Reloaded()) RaiseDueRequests();
    if (timeLimitNs_ != 0 && nowNs_ > timeLimitNs_) throw TimeLimitReached{};
}

// An edge of the timer's output for each period that has passed (requests
// that wait at a masked line or with interrupts off are one request), and
// the break key once its time has come.
void Machine::RaiseDueRequests() {
    if (pit_->TakeReloaded()) nextTickNs_ = pit_->StartNs() + pit_->PeriodNs();
    while (nowNs_ >= nextTickNs_) {
        pic_->Pulse(IRQ_TIMER);
        pit_->Restart(nextTickNs_);
        nextTickNs_ += pit_->PeriodNs();
        if (inFirmware_) TakeInterrupts();
    }
    if (breakKeyDue_ && nowNs_ >= config_.ctrlBreak->atMicroseconds * NS_PER_US) {
        breakKeyDue_ = false;
        TypeBreakKeyNow(config_.ctrlBreak->key);
    }
}

void Machine::TypeBreakKeyNow(BreakKey key) {
    keyHeld_ = true;
    heldKey_ = key;
    pic_->Pulse(IRQ_KEYBOARD);
    if (inFirmware_) TakeInterrupts();
}

void Machine::DriveIrq(uint8_t irq, const void* device, bool high) {
    std::vector<const void*>& drivers = irqDrivers_[irq];
    const auto at = std::find(drivers.begin(), drivers.end(), device);
    if (high == (at != drivers.end())) return;
    if (high) {
        drivers.push_back(device);
    } else {
        drivers.erase(at);
    }
    pic_->SetLine(irq, !drivers.empty());
    if (inFirmware_) TakeInterrupts();
}

void Machine::EndOfInstruction() {
    if (!pic_->Requesting() || (executor_ != nullptr && executor_->TakesInterrupts())) return;
    TakeInterrupts();
}

void Machine::TakeInterrupts(bool force) {
    while ((interruptsEnabled_ || force) && pic_->Requesting()) ServeInterrupt(pic_->Acknowledge());
}

// The handler the vector names, run by the simulator: one of the BIOS's,
// or the program's own through its executor.
void Machine::ServeInterrupt(uint8_t vector) {
    const FarPointer handler = Vector(vector);
    if (SameVector(handler, BIOS_TIMER_HANDLER)) {
        TimerTick();
        const FarPointer user = Vector(INT_USER_TICK);
        if (!SameVector(user, BIOS_IRET)) {
            if (executor_ == nullptr || !executor_->HoldsHandler(user)) throw StrayInterrupt{INT_USER_TICK};
            executor_->CallHandler(INT_USER_TICK, user);
        }
        pic_->Write8(PIC_MASTER_COMMAND, PIC_EOI);
    } else if (SameVector(handler, BIOS_KEYBOARD_HANDLER)) {
        KeyboardInterrupt();
        pic_->Write8(PIC_MASTER_COMMAND, PIC_EOI);
    } else if (SameVector(handler, BIOS_UNEXPECTED_HANDLER)) {
        UnexpectedInterrupt();
    } else if (executor_ != nullptr && executor_->HoldsHandler(handler)) {
        executor_->CallHandler(vector, handler);
    } else {
        throw StrayInterrupt{vector};
    }
}

void Machine::TimerTick() {
    uint32_t count = TickCount() + 1;
    if (count == TICKS_PER_DAY) {
        count = 0;
        biosData_[BIOS_MIDNIGHT_FLAG] = 1;
    }
    SetBiosWord(BIOS_TICK_OFFSET, static_cast<uint16_t>(count));
    SetBiosWord(BIOS_TICK_HIGH_OFFSET, static_cast<uint16_t>(count >> 16));
}

void Machine::KeyboardInterrupt() {
    if (!keyHeld_) return;
    keyHeld_ = false;
    TypeBreakKey(heldKey_);
}

void Machine::UnexpectedInterrupt() {
    pic_->MaskAndEndInService();
}

}  // namespace sim
