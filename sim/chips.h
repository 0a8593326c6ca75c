// Every chip a machine file may name for a device at a serial address, with
// what the simulator needs to build it: the UART models of the
// 8250/16450/16550 family, a register set that only looks like one, and the
// chaos device, which is no UART at all (sim/chaos_device.h).
#pragma once

#include <stdint.h>

#include <string>

namespace sim {

enum class DeviceKind : uint8_t {
    UART,   // a UART model (sim/uart_model.h)
    CHAOS,  // registers that answer from a byte script (sim/chaos_device.h)
};

enum class FifoKind : uint8_t {
    NONE,      // no FIFO control register: FCR writes are lost
    UNUSABLE,  // the early 16550: FCR bit 0 shows in IIR bits 7-6 as 10, the FIFOs never work
    WORKING,   // the 16550A: 16-byte receive and transmit FIFOs
};

// What tells the chips apart. The last three fields are a UART model's; a
// chaos device has none of them.
struct Chip {
    const char* name;
    DeviceKind kind;
    bool scratch;  // base+7 is decoded
    FifoKind fifo;
    bool latchUnstable;  // the divisor latch forgets what was written; RBR reads follow a script
};

inline constexpr Chip CHIPS[] = {
    {"8250", DeviceKind::UART, false, FifoKind::NONE, false},
    {"16450", DeviceKind::UART, true, FifoKind::NONE, false},
    {"16550", DeviceKind::UART, true, FifoKind::UNUSABLE, false},
    {"16550A", DeviceKind::UART, true, FifoKind::WORKING, false},
    {"latch-unstable", DeviceKind::UART, true, FifoKind::NONE, true},
    {"chaos", DeviceKind::CHAOS, false, FifoKind::NONE, false},
};

// The chip of that name, or nullptr when the simulator has no model for it.
const Chip* FindChip(const std::string& name);

}  // namespace sim
