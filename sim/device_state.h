// What a device at a serial address shows of itself, for the report and
// pcsim's summary: its machine-file fields as the machine started with them
// and as they are now, and what else it can tell.
#pragma once

#include <stdint.h>

#include <variant>

#include "sim/machine_config.h"

namespace sim {

// A UART's status registers as a read would give them now, without the
// read's side effects, and the characters in its buffers and sent.
struct UartStatus {
    uint8_t iir = 0;
    uint8_t lsr = 0;
    uint8_t msr = 0;
    uint64_t rxCount = 0;
    uint64_t txCount = 0;         // holding register or transmit FIFO, and shift register
    uint64_t lineCharacters = 0;  // went out on the line (not looped back)
};

// The accesses a chaos device answered.
struct ChaosActivity {
    uint64_t reads = 0;
    uint64_t writes = 0;
};

struct DeviceState {
    UartConfig configured;  // as the machine started
    UartConfig now;         // what a machine file of this device would hold now
    std::variant<UartStatus, ChaosActivity> status;
};

}  // namespace sim
