#include "sim/report.h"

#include <optional>
#include <vector>

#include "sim/hex.h"
#include "sim/machine_file.h"

namespace sim {

using json = nlohmann::ordered_json;

namespace {

// What of the machine a run changes and the next run starts from. A break
// key that was typed is no longer to come.
MachineConfig MachineAfterRun(const Machine& m) {
    MachineConfig after = m.Config();
    for (int i = 0; i < 4; ++i) after.biosCom[i] = m.BiosWord(static_cast<uint16_t>(2 * i));
    after.tickCount = m.TickCount();
    after.breakState = m.BreakState();
    after.typeAhead = static_cast<unsigned>(m.KeysWaiting());
    if (m.Smartdrv()) after.smartdrv = m.Smartdrv()->Drives();
    if (!m.BreakKeyDue()) after.ctrlBreak.reset();
    after.ctrlBreakVector = m.Vector(INT_CTRL_BREAK);
    after.ctrlCVector = m.Vector(INT_CTRL_C);
    return after;
}

// In the order of the machine's list, whatever order they answer in on the
// bus, so that the report reads back as the same machine; a device the list
// does not name (one a test added) comes after them.
json DeviceReports(const Machine& m) {
    std::vector<std::optional<DeviceState>> states;
    for (const auto& device : m.Devices()) {
        if (std::optional<DeviceState> state = device->State()) states.push_back(std::move(state));
    }
    json reports = json::array();
    for (const UartConfig& u : m.Config().uarts) {
        for (std::optional<DeviceState>& state : states) {
            if (!state || state->now.base != u.base) continue;
            reports.push_back(DeviceReport(*state));
            state.reset();
            break;
        }
    }
    for (const std::optional<DeviceState>& state : states) {
        if (state) reports.push_back(DeviceReport(*state));
    }
    return reports;
}

// Only a run that was stopped says why.
json RunObject(const Machine& m, const RunResult& result) {
    json run = {{"exitCode", result.exitCode},
                {"exited", result.exited},
                {"endedByBreak", result.endedByBreak},
                {"crashed", result.crashed},
                {"keyWaits", m.KeyWaits()},
                {"ioAccesses", m.IoAccesses()},
                {"elapsedMicroseconds", m.NowNs() / NS_PER_US}};
    if (result.timedOut) run["timedOut"] = true;
    if (!result.fault.empty()) run["fault"] = result.fault;
    return run;
}

}  // namespace

json DeviceReport(const DeviceState& state) {
    json j = DeviceObject(state.now);
    if (const UartStatus* uart = std::get_if<UartStatus>(&state.status)) {
        j["iir"] = Hex(uart->iir, 2);
        j["lsr"] = Hex(uart->lsr, 2);
        j["msr"] = Hex(uart->msr, 2);
        j["rxCount"] = uart->rxCount;
        j["txCount"] = uart->txCount;
        j["lineCharacters"] = uart->lineCharacters;
    } else if (const ChaosActivity* chaos = std::get_if<ChaosActivity>(&state.status)) {
        j["reads"] = chaos->reads;
        j["writes"] = chaos->writes;
    }
    return j;
}

std::string ReportJson(const Machine& machine, const RunResult& result) {
    json j = MachineObject(MachineAfterRun(machine));
    if (!machine.Devices().empty()) j["uarts"] = DeviceReports(machine);
    j["run"] = RunObject(machine, result);
    return j.dump(2);
}

}  // namespace sim
