#include "sim/devices.h"

#include <vector>

#include "sim/chaos_device.h"
#include "sim/display8514.h"
#include "sim/uart_model.h"

namespace sim {

std::unique_ptr<IoDevice> BuildDevice(Machine& machine, const UartConfig& config, const Chip& chip) {
    switch (chip.kind) {
        case DeviceKind::UART:
            return std::make_unique<UartDevice>(machine, config, chip);
        case DeviceKind::CHAOS:
            return std::make_unique<ChaosDevice>(machine, config);
    }
    return nullptr;
}

// Where two devices decode the same address (a machine file refuses
// overlapping "uarts" entries; a machine made in code may have them), the
// first on the bus answers: the UARTs, then the 8514/A, then the chaos
// devices, which stand for whatever else may sit at an address.
void AddConfiguredDevices(Machine& machine) {
    std::vector<std::unique_ptr<IoDevice>> others;
    for (const UartConfig& config : machine.Config().uarts) {
        const Chip* chip = FindChip(config.chip);
        if (chip == nullptr) continue;
        std::unique_ptr<IoDevice> device = BuildDevice(machine, config, *chip);
        if (chip->kind == DeviceKind::UART) {
            machine.AddDevice(std::move(device));
        } else {
            others.push_back(std::move(device));
        }
    }
    if (machine.Config().display8514) machine.AddDevice(std::make_unique<Display8514>());
    for (std::unique_ptr<IoDevice>& device : others) machine.AddDevice(std::move(device));
}

}  // namespace sim
