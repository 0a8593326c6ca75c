// Ctrl-C and Ctrl-Break on the simulated PC: the BIOS keyboard interrupt
// that types them, and DOS's check that turns them into INT 23h.
#include "sim/machine.h"

namespace sim {

namespace {

constexpr size_t KEY_BUFFER_KEYS = 15;  // the BIOS buffer's 32 bytes hold 15 keys
constexpr uint16_t KEY_CTRL_C = 0x2E03;
constexpr uint8_t CHAR_CTRL_C = 0x03;
// What the BIOS stores after INT 1Bh returns on Ctrl-Break.
constexpr uint16_t KEY_CTRL_BREAK = 0x0000;
constexpr uint16_t BIOS_BREAK_FLAG_WORD = 0x70;  // the byte at 0040:0071 is its high byte
constexpr uint16_t BIOS_BREAK_SEEN = 0x8000;

bool SameVector(FarPointer a, FarPointer b) {
    return a.offset == b.offset && a.segment == b.segment;
}

}  // namespace

bool Machine::IsGuardHandler(FarPointer vector) const {
    if (executor_ == nullptr)
        return SameVector(vector, FarPointer{BREAK_GUARD_HANDLER_OFFSET, ProgramSegment()});
    return executor_->HoldsHandler(vector);
}

void Machine::PushKey(uint16_t key) {
    if (keyBuffer_.size() < KEY_BUFFER_KEYS) keyBuffer_.push_back(key);
}

// The BIOS keyboard handler: Ctrl-C is an ordinary keystroke; Ctrl-Break
// empties the buffer, sets the BIOS break flag, calls INT 1Bh and then
// stores a zero key.
void Machine::TypeBreakKey(BreakKey key) {
    if (key == BreakKey::CTRL_C) {
        Trace("IRQ1 CTRL-C");
        PushKey(KEY_CTRL_C);
        return;
    }
    Trace("IRQ1 CTRL-BREAK");
    keyBuffer_.clear();
    SetBiosWord(BIOS_BREAK_FLAG_WORD,
                static_cast<uint16_t>(BiosWord(BIOS_BREAK_FLAG_WORD) | BIOS_BREAK_SEEN));
    const FarPointer handler = Vector(INT_CTRL_BREAK);
    Trace("INT 1B %04X %04X", handler.offset, handler.segment);
    if (SameVector(handler, DOS_CTRL_BREAK_HANDLER)) {
        dosBreakPending_ = true;
    } else if (IsGuardHandler(handler)) {
        if (executor_ != nullptr) executor_->CallHandler(INT_CTRL_BREAK, handler);
    } else {
        throw StrayInterrupt{INT_CTRL_BREAK};
    }
    PushKey(KEY_CTRL_BREAK);
}

void Machine::DosBreakCheck(bool consoleIo) {
    if (!consoleIo && breakState_ == 0) return;
    if (dosBreakPending_) {
        dosBreakPending_ = false;
    } else if (!keyBuffer_.empty() && static_cast<uint8_t>(keyBuffer_.front()) == CHAR_CTRL_C) {
        keyBuffer_.pop_front();
    } else {
        return;
    }
    output_ += "^C\r\n";  // DOS echoes the break on the console
    CallInt23();
}

// An IRET from the handler tells DOS to go on with the interrupted call.
void Machine::CallInt23() {
    const FarPointer handler = Vector(INT_CTRL_C);
    Trace("INT 23 %04X %04X", handler.offset, handler.segment);
    if (IsGuardHandler(handler)) {
        if (executor_ != nullptr) executor_->CallHandler(INT_CTRL_C, handler);
        return;
    }
    if (SameVector(handler, DOS_CTRL_C_HANDLER)) {
        EndProcess();
        throw BreakExit{};
    }
    throw StrayInterrupt{INT_CTRL_C};
}

void Machine::EndProcess() {
    const auto word = [this](uint16_t at) { return static_cast<uint16_t>(psp_[at] | psp_[at + 1] << 8); };
    SetVector(INT_CTRL_C, FarPointer{word(PSP_SAVED_CTRL_C), word(PSP_SAVED_CTRL_C + 2)});
}

}  // namespace sim
