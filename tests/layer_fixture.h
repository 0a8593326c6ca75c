// Runs pieces of the serial hardware layer inside a program on the
// simulated PC, with UART models (optionally wrapped to answer wrongly).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "frame/program.h"
#include "frame/startup.h"
#include "sim/machine.h"
#include "sim/report.h"
#include "sim/uart_model.h"
#include "tests/sim_fixture.h"

// A UART whose read of `readOffset` answers `readValue` once, right after
// the `occurrence`-th write of `writeValue` to `writeOffset`: a register that
// does not hold what a test wrote.
struct ReadFault {
    uint8_t writeOffset;
    uint8_t writeValue;
    int occurrence;
    uint8_t readOffset;
    uint8_t readValue;
};

// Wraps a UART model; reads of an offset listed in `stuck` always answer
// that value, ReadFaults answer once, and reads of an offset in `scripts`
// answer its values in order before the model answers again.
class FaultyUart : public sim::IoDevice {
public:
    FaultyUart(sim::Machine& machine, const sim::UartConfig& config)
        : base_(config.base),
          inner_(std::make_unique<sim::UartDevice>(machine, config, *sim::FindChip(config.chip))) {}
    std::map<uint8_t, uint8_t> stuck;
    std::vector<ReadFault> faults;
    std::map<uint8_t, std::vector<uint8_t>> scripts;

    bool Claims(uint16_t port) const override {
        return inner_->Claims(port);
    }
    uint8_t Read8(uint16_t port) override {
        const uint8_t offset = static_cast<uint8_t>(port - base_);
        const uint8_t value = inner_->Read8(port);
        if (armed_ >= 0 && faults[armed_].readOffset == offset) {
            const uint8_t forced = faults[armed_].readValue;
            armed_ = -1;
            return forced;
        }
        auto script = scripts.find(offset);
        if (script != scripts.end() && next_[offset] < script->second.size())
            return script->second[next_[offset]++];
        auto it = stuck.find(offset);
        return it == stuck.end() ? value : it->second;
    }
    void Write8(uint16_t port, uint8_t value) override {
        const uint8_t offset = static_cast<uint8_t>(port - base_);
        for (size_t i = 0; i < faults.size(); ++i) {
            if (faults[i].writeOffset == offset && faults[i].writeValue == value &&
                ++seen_[i] == faults[i].occurrence) {
                armed_ = static_cast<int>(i);
            }
        }
        inner_->Write8(port, value);
    }
    std::optional<sim::DeviceState> State() const override {
        return inner_->State();
    }

private:
    uint16_t base_;
    std::unique_ptr<sim::UartDevice> inner_;
    std::map<size_t, int> seen_;
    int armed_ = -1;
    std::map<uint8_t, size_t> next_;
};

// The test program: runs the hook as its main routine, then terminates.
inline std::function<void()>& LayerHook() {
    static std::function<void()> hook;
    return hook;
}

inline void RunLayerHook() {
    LayerHook()();
    Terminate();
}

inline const Program LAYER_PROGRAM = {
    .name = MakeText("LAYER"), .help = MakeText("help\r\n"), .mainRoutine = RunLayerHook};

struct LayerRun {
    std::unique_ptr<sim::Machine> machine;
    sim::RunResult result;
    size_t hookStart = 0;  // first trace event of the hook
    size_t hookEnd = 0;    // first trace event after the hook (termination follows)
    std::vector<sim::TraceEvent> HookTrace() const {
        const auto& t = machine->TraceEvents();
        return std::vector<sim::TraceEvent>(t.begin() + long(hookStart), t.begin() + long(hookEnd));
    }
    std::vector<sim::TraceEvent> TerminationTrace() const {
        const auto& t = machine->TraceEvents();
        return std::vector<sim::TraceEvent>(t.begin() + long(hookEnd), t.end());
    }
};

// `extra` adds devices (e.g. a FaultyUart) before the run.
inline LayerRun RunLayer(const sim::MachineConfig& config, const std::function<void()>& body,
                         const std::function<void(sim::Machine&)>& extra = nullptr) {
    LayerRun run;
    run.machine = std::make_unique<sim::Machine>(config);
    if (extra) extra(*run.machine);
    run.machine->EnableTrace(true);
    sim::Machine* m = run.machine.get();
    LayerHook() = [&run, m, &body] {
        run.hookStart = m->TraceEvents().size();
        body();
        run.hookEnd = m->TraceEvents().size();
    };
    run.machine->SetTimeLimitNs(600ull * 1000 * 1000 * 1000);
    run.result = run.machine->Run(LAYER_PROGRAM, " /1");
    LayerHook() = nullptr;
    return run;
}

inline sim::UartConfig Uart(uint16_t base, const char* chip) {
    sim::UartConfig u;
    u.base = base;
    u.chip = chip;
    return u;
}

// The registers of the UART at `base` after the run, from its report.
inline nlohmann::json UartReport(const sim::Machine& machine, uint16_t base) {
    for (const auto& device : machine.Devices()) {
        const std::optional<sim::DeviceState> state = device->State();
        if (state && state->now.base == base) return nlohmann::json(sim::DeviceReport(*state));
    }
    ADD_FAILURE() << "no UART at " << std::hex << base;
    return nlohmann::json::object();
}

inline int Hex(const nlohmann::json& value) {
    return std::stoi(value.get<std::string>(), nullptr, 16);
}
