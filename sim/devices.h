// The devices that a machine's configuration puts on its I/O bus.
#pragma once

#include <memory>

#include "sim/chips.h"
#include "sim/machine.h"

namespace sim {

// The device of one entry of the machine's "uarts", of the chip it names.
std::unique_ptr<IoDevice> BuildDevice(Machine& machine, const UartConfig& config, const Chip& chip);

// Puts every device of the configuration on the bus: the "uarts" entries and
// the 8514/A when the machine has one.
void AddConfiguredDevices(Machine& machine);

}  // namespace sim
