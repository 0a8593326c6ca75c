/*
 * Resolves the line a UART drives and builds the default three-UART machine.
 */
#include "sim/machine_config.h"

namespace sim {

uint8_t WiredIrq(const UartConfig& uart) {
    // Any value but IRQ_USUAL, IRQ_NONE included, passes through; otherwise the base decides, so
    // 0x2E8 gives 3 and 0x3E0 gives IRQ_NONE.
    if (uart.irq != IRQ_USUAL) return uart.irq;
    if (uart.base == 0x3F8 || uart.base == 0x3E8) return 4;
    if (uart.base == 0x2F8 || uart.base == 0x2E8) return 3;
    return IRQ_NONE;
}

MachineConfig DefaultMachine() {
    MachineConfig c;
    UartConfig com1;
    com1.base = 0x3F8;
    com1.chip = "16550A";
    UartConfig com2;
    com2.base = 0x2F8;
    com2.chip = "16550A";
    com2.fifo = {true, 14};
    UartConfig com3;
    com3.base = 0x3E8;
    com3.chip = "16450";
    c.uarts = {com1, com2, com3};
    return c;
}

}  // namespace sim
