#include "sim/display8514.h"

namespace sim {

namespace {

constexpr uint16_t DRAWING_ENGINE_RESET = 0x9000;

}  // namespace

bool Display8514::Claims(uint16_t port) const {
    return port == SUBSYSTEM_CONTROL || port == SUBSYSTEM_CONTROL + 1 || port == ERROR_TERM ||
           port == ERROR_TERM + 1;
}

uint8_t Display8514::Read8(uint16_t port) {
    const uint16_t word = Read16(static_cast<uint16_t>(port & ~1));
    return static_cast<uint8_t>((port & 1) ? word >> 8 : word);
}

void Display8514::Write8(uint16_t port, uint8_t value) {
    uint16_t& reg = (port & ~1) == ERROR_TERM ? errorTerm_ : subsystemControl_;
    reg = (port & 1) ? static_cast<uint16_t>((reg & 0x00FF) | value << 8)
                     : static_cast<uint16_t>((reg & 0xFF00) | value);
}

// The error term register reads back what was written; the subsystem
// control port reads as the subsystem status, nothing pending.
uint16_t Display8514::Read16(uint16_t port) {
    return port == ERROR_TERM ? errorTerm_ : 0x0000;
}

void Display8514::Write16(uint16_t port, uint16_t value) {
    if (port == ERROR_TERM) {
        errorTerm_ = value;
        return;
    }
    if ((value & DRAWING_ENGINE_RESET) == DRAWING_ENGINE_RESET) ++resets_;
    subsystemControl_ = value;
}

void Display8514::Report(std::string& json) const {
    json.clear();
}

}  // namespace sim
