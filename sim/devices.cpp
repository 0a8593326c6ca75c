#include "sim/machine.h"

namespace sim {

// The UART models and the other devices of the configuration join the bus
// here as they are modelled.
void AddConfiguredDevices(Machine& machine) {
    (void)machine;
}

}  // namespace sim
