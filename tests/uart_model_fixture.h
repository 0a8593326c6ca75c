// One simulated UART on an otherwise empty bus, driven register by register.
// Bus accesses here take no simulated time; Wait() passes it.
#pragma once

#include <stdint.h>

#include <memory>
#include <string>

#include "sim/machine.h"
#include "tests/sim_fixture.h"
#include "uart/uart_regs.h"

inline sim::UartConfig UartOf(const std::string& chip) {
    sim::UartConfig uart;
    uart.base = 0x3F8;
    uart.chip = chip;
    return uart;
}

class UartBench {
public:
    explicit UartBench(const sim::UartConfig& uart) : base_(uart.base) {
        sim::MachineConfig config = BareMachine();
        config.uarts = {uart};
        machine_ = std::make_unique<sim::Machine>(config);
    }
    uint8_t In(uint8_t reg) {
        return machine_->BusRead8(static_cast<uint16_t>(base_ + reg));
    }
    void Out(uint8_t reg, uint8_t value) {
        machine_->BusWrite8(static_cast<uint16_t>(base_ + reg), value);
    }
    void Wait(uint64_t ns) {
        machine_->Advance(ns);
    }
    uint64_t Now() const {
        return machine_->NowNs();
    }
    // The divisor through the latch, then the line control value (DLAB clear).
    void SetLine(uint16_t divisor, uint8_t lcr) {
        Out(UART_LCR, static_cast<uint8_t>(lcr | UART_LCR_DLAB));
        Out(UART_DLL, static_cast<uint8_t>(divisor));
        Out(UART_DLM, static_cast<uint8_t>(divisor >> 8));
        Out(UART_LCR, lcr);
    }
    uint16_t ReadLatch() {
        const uint8_t lcr = In(UART_LCR);
        Out(UART_LCR, static_cast<uint8_t>(lcr | UART_LCR_DLAB));
        const uint8_t high = In(UART_DLM);
        const uint8_t low = In(UART_DLL);
        Out(UART_LCR, lcr);
        return static_cast<uint16_t>(high << 8 | low);
    }
    sim::Machine& Machine() {
        return *machine_;
    }

private:
    uint16_t base_;
    std::unique_ptr<sim::Machine> machine_;
};
