/*
 * Holds the simulated keyboard's state: a deque of scan-code/character words, prefilled with
 * typeAhead Enter keys and capped at fifteen, plus three one-shot flags (the configured break key,
 * the held key, the console-break note), each cleared by its Take method.
 */
#include "sim/keyboard.h"

#include "sim/clock.h"

namespace sim {

namespace {

constexpr size_t KEY_BUFFER_KEYS = 15;  // the BIOS buffer's 32 bytes hold 15 keys

}  // namespace

// The break key is due only when the configuration sets ctrlBreak.
Keyboard::Keyboard(const MachineConfig& config)
    : config_(config), buffer_(config.typeAhead, KEY_ENTER), breakKeyDue_(config.ctrlBreak.has_value()) {}

// The caller must first check KeyWaiting, since front() of an empty deque is undefined.
uint16_t Keyboard::TakeKey() {
    const uint16_t key = buffer_.front();
    buffer_.pop_front();
    return key;
}

void Keyboard::PushKey(uint16_t key) {
    if (buffer_.size() < KEY_BUFFER_KEYS) buffer_.push_back(key);
}

uint64_t Keyboard::BreakKeyAtNs() const {
    return config_.ctrlBreak ? config_.ctrlBreak->atMicroseconds * NS_PER_US : 0;
}

bool Keyboard::TakeDueBreakKey(uint64_t nowNs, BreakKey& key) {
    // Fires once, on the first call at or after the configured time.
    if (!breakKeyDue_ || nowNs < BreakKeyAtNs()) return false;
    breakKeyDue_ = false;
    key = config_.ctrlBreak->key;
    return true;
}

bool Keyboard::TakeHeld(BreakKey& key) {
    if (!held_) return false;
    held_ = false;
    key = heldKey_;
    return true;
}

bool Keyboard::TakeConsoleBreak() {
    const bool noted = consoleBreak_;
    consoleBreak_ = false;
    return noted;
}

}  // namespace sim
