#include <memory>

#include "sim/display8514.h"
#include "sim/machine.h"
#include "sim/uart_model.h"

namespace sim {

// Each configured UART joins the bus; "chaos" entries are not UART models
// and join through AddChaosDevices (sim/chaos_device.h).
void AddConfiguredDevices(Machine& machine) {
    for (const UartConfig& config : machine.Config().uarts) {
        if (const UartChip* chip = FindUartChip(config.chip))
            machine.AddDevice(std::make_unique<UartDevice>(machine, config, *chip));
    }
    if (machine.Config().display8514) machine.AddDevice(std::make_unique<Display8514>());
}

}  // namespace sim
