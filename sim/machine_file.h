// The machine file: a MachineConfig as JSON, read by pcsim --machine and
// written by --print-machine and, with what the run left, by --report
// (sim/report.h).
#pragma once

#include <nlohmann/json.hpp>

#include <string>

#include "sim/machine_config.h"

namespace sim {

// Parses a machine file over `config`. On error returns false and sets
// `error` to a one-line message naming the field and what is wrong. A report
// (pcsim --report, an object with "run") reads as the machine it describes:
// "run" and what each device shows after the run are left out.
bool ParseMachineConfig(const std::string& text, MachineConfig& config, std::string& error);

// The machine as a JSON object in the machine-file schema.
std::string MachineConfigJson(const MachineConfig& config);

// The same as JSON values, for the report to add to: the whole machine, and
// one entry of its "uarts".
nlohmann::ordered_json MachineObject(const MachineConfig& config);
nlohmann::ordered_json DeviceObject(const UartConfig& device);

}  // namespace sim
