// pcsim --report: the machine after a run in the machine-file schema (so
// that it reads back as the next run's machine), each device with what it
// shows besides, and how the run went.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

#include "sim/device_state.h"
#include "sim/machine.h"

namespace sim {

std::string ReportJson(const Machine& machine, const RunResult& result);

// One entry of the report's "uarts": the device's machine-file fields as
// they are now, then its status registers and buffers, or a chaos device's
// accesses.
nlohmann::ordered_json DeviceReport(const DeviceState& state);

}  // namespace sim
