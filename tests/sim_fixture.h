// Runs a program on a simulated PC built for the case at hand.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "sim/machine.h"

struct SimRun {
    std::unique_ptr<sim::Machine> machine;
    sim::RunResult result;
    const std::string& Output() const {
        return result.output;
    }
};

// A machine with nothing on the I/O bus unless the config says otherwise.
inline sim::MachineConfig BareMachine() {
    sim::MachineConfig config;
    config.uarts.clear();
    config.environment.clear();
    return config;
}

inline SimRun RunProgramOn(const Program& program, const sim::MachineConfig& config, const std::string& tail,
                           bool trace = false) {
    SimRun run;
    run.machine = std::make_unique<sim::Machine>(config);
    run.machine->EnableTrace(trace);
    run.result = run.machine->Run(program, tail);
    return run;
}

// The bytes a result message puts on the screen through the key pause.
inline std::string Paused(const std::string& message) {
    return message + "\r\nPress a key to continue...\r" + std::string(26, ' ');
}
