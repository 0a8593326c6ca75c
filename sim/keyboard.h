// The keyboard of the simulated PC: the BIOS's buffer of typed keys, the
// machine's Ctrl-C or Ctrl-Break that is typed at its time, the key the
// keyboard controller holds until INT 09h takes it, and the console
// driver's note of a Ctrl-Break that DOS has still to see.
#pragma once

#include <stdint.h>

#include <deque>

#include "sim/machine_config.h"

namespace sim {

constexpr uint16_t KEY_ENTER = 0x1C0D;

class Keyboard {
public:
    explicit Keyboard(const MachineConfig& config);

    // The BIOS keyboard buffer: scan code and character of each key.
    bool KeyWaiting() const {
        return !buffer_.empty();
    }
    size_t KeysWaiting() const {
        return buffer_.size();
    }
    uint16_t FirstKey() const {
        return buffer_.front();
    }
    uint16_t TakeKey();
    // A key into the buffer; a full buffer takes no more.
    void PushKey(uint16_t key);
    void ClearBuffer() {
        buffer_.clear();
    }
    // The BIOS waited for a person to press a key.
    void CountWait() {
        ++waits_;
    }
    unsigned Waits() const {
        return waits_;
    }

    // Whether the machine's Ctrl-C or Ctrl-Break is still to be typed, and
    // when.
    bool BreakKeyDue() const {
        return breakKeyDue_;
    }
    uint64_t BreakKeyAtNs() const;
    // The machine's break key once its time has come: typed, it is due no
    // more.
    bool TakeDueBreakKey(uint64_t nowNs, BreakKey& key);

    // A typed key the keyboard controller holds for INT 09h.
    void Hold(BreakKey key) {
        held_ = true;
        heldKey_ = key;
    }
    bool TakeHeld(BreakKey& key);

    // DOS's console driver, through its INT 1Bh handler, notes a
    // Ctrl-Break for DOS's next check.
    void NoteConsoleBreak() {
        consoleBreak_ = true;
    }
    bool TakeConsoleBreak();

private:
    const MachineConfig& config_;
    std::deque<uint16_t> buffer_;
    unsigned waits_ = 0;
    bool breakKeyDue_ = false;
    bool held_ = false;
    BreakKey heldKey_ = BreakKey::CTRL_C;
    bool consoleBreak_ = false;
};

}  // namespace sim
