#include "sim/display8514.h"

namespace sim {

bool Display8514::Claims(uint16_t port) const {
    return port == SUBSYSTEM_CONTROL || port == SUBSYSTEM_CONTROL + 1 || port == ERROR_TERM ||
           port == ERROR_TERM + 1;
}

uint8_t Display8514::Read8(uint16_t port) {
    const uint16_t word = Read16(static_cast<uint16_t>(port & ~1));
    return static_cast<uint8_t>((port & 1) ? word >> 8 : word);
}

// What is written to the subsystem control port (a reset of the drawing
// engine, for one) changes nothing that start-up reads.
void Display8514::Write8(uint16_t port, uint8_t value) {
    if ((port & ~1) != ERROR_TERM) return;
    errorTerm_ = (port & 1) ? static_cast<uint16_t>((errorTerm_ & 0x00FF) | value << 8)
                            : static_cast<uint16_t>((errorTerm_ & 0xFF00) | value);
}

// The error term register reads back what was written; the subsystem
// control port reads as the subsystem status, nothing pending.
uint16_t Display8514::Read16(uint16_t port) {
    return port == ERROR_TERM ? errorTerm_ : 0x0000;
}

void Display8514::Write16(uint16_t port, uint16_t value) {
    if (port == ERROR_TERM) errorTerm_ = value;
}

}  // namespace sim
