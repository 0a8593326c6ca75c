// pcsim's summary on standard error of what a run changed: a line for each
// device at a serial address, then the BIOS COM words.
#pragma once

#include <string>

#include "sim/device_state.h"
#include "sim/machine.h"

namespace sim {

// `before` is the machine the run started on. Every line ends in a newline.
std::string SummaryText(const Machine& machine, const MachineConfig& before);

// One device's line, without its newline: a UART's rate, format and lines
// with what they were, or a chaos device's accesses.
std::string DeviceSummary(const DeviceState& state);

}  // namespace sim
