#include "uart/irq_probe.h"

#include "platform/platform.h"
#include "uart/pacing.h"
#include "uart/serial.h"
#include "uart/uart_regs.h"

namespace {

constexpr uint16_t PIC_MASTER_DATA = 0x21;  // reads and writes the mask register
constexpr uint16_t PIC_SLAVE_DATA = 0xA1;
constexpr uint16_t CASCADE_LINE = 1 << 2;  // the master's line that the slave drives

// The lines an add-in serial card can be jumpered to: 3, 4, 5 and 7 on any
// PC; 9 (the AT's IRQ 2), 10, 11, 12 and 15 on the second controller.
constexpr uint16_t MASTER_CANDIDATES = 1 << 3 | 1 << 4 | 1 << 5 | 1 << 7;
constexpr uint16_t SLAVE_CANDIDATES = 1 << 9 | 1 << 10 | 1 << 11 | 1 << 12 | 1 << 15;

// The usual line of COM1 and COM3 (IRQ 4), COM2 and COM4 (IRQ 3).
constexpr uint16_t USUAL_LINE_ODD_PORTS = 1 << 4;
constexpr uint16_t USUAL_LINE_EVEN_PORTS = 1 << 3;
constexpr uint8_t PORTS_WITH_USUAL_LINE = 4;

// How long each phase waits for the lines: a whole timer tick, so the time
// does not depend on the processor's speed.
constexpr uint16_t PHASE_TICKS = 1;

uint16_t ReadMasks(bool secondController) {
    const uint8_t slave = secondController ? PortIn8(PIC_SLAVE_DATA) : 0xFF;
    return static_cast<uint16_t>(slave << 8 | PortIn8(PIC_MASTER_DATA));
}

uint16_t UsualLine(uint8_t port) {
    if (port == 0 || port > PORTS_WITH_USUAL_LINE) return 0;
    return (port & 1) ? USUAL_LINE_ODD_PORTS : USUAL_LINE_EVEN_PORTS;
}

// One phase: the controllers' masks set to `masks`, and, when `raise`, the
// UART's transmitter-empty interrupt enabled with OUT2 on (the gate of its
// output onto the bus on a PC card); a timer tick's wait; the UART as found
// again; the lines whose recorders ran. The connector's DTR and RTS stay as
// they are: in loopback they were held inactive, and stay so.
uint16_t Phase(uint16_t masks, bool secondController, bool raise) {
    const RegisterMapRecord& r = Serial.registerMap;
    const UartSnapshotRecord& found = Serial.uartSnapshot;
    DisableInterrupts();
    PortOut8(PIC_MASTER_DATA, static_cast<uint8_t>(masks));
    if (secondController) PortOut8(PIC_SLAVE_DATA, static_cast<uint8_t>(masks >> 8));
    EnableInterrupts();
    if (raise) {
        const uint8_t lines =
            (found.modemControl & UART_MCR_LOOP) ? 0 : found.modemControl & (UART_MCR_DTR | UART_MCR_RTS);
        WritePaced(r.modemControlPort, static_cast<uint8_t>(lines | UART_MCR_OUT2));
        WritePaced(r.interruptEnablePort, UART_IER_THRI);
    }
    WaitTicks(PHASE_TICKS);
    if (raise) {
        WritePaced(r.interruptEnablePort, found.interruptEnable);
        WritePaced(r.modemControlPort, found.modemControl);
    }
    return TakeLinesFired();
}

}  // namespace

uint8_t FindInterruptLine(bool secondController) {
    const RegisterMapRecord& r = Serial.registerMap;
    const UartSnapshotRecord& found = Serial.uartSnapshot;
    const uint16_t masks = ReadMasks(secondController);
    if (found.interruptEnable != UART_IER_NONE || (~masks & UsualLine(Serial.currentPort)) != 0) {
        return IRQ_LINE_IN_USE;
    }
    uint16_t candidates = MASTER_CANDIDATES;
    if (secondController && (masks & CASCADE_LINE) == 0) candidates |= SLAVE_CANDIDATES;
    const uint16_t watched = candidates & masks;
    // The divisor latch hides IER: the probe needs DLAB clear.
    if (found.lineControl & UART_LCR_DLAB) WritePaced(r.lineControlPort, found.lineControl & ~UART_LCR_DLAB);

    WatchLines(watched);
    TakeLinesFired();
    // Requests standing from before, and lines that fire on their own, fire
    // in the first phase; those lines stay masked (each recorder masks its
    // line) and out of the two rounds. The last phase lets a request that
    // was latched while its line was masked fire into its recorder, rather
    // than after the program has ended.
    const uint16_t unmasked = masks & ~watched;
    const uint16_t quiet = watched & ~Phase(unmasked, secondController, false);
    const uint16_t first = Phase(masks & ~quiet, secondController, true);
    const uint16_t second = Phase(masks & ~quiet, secondController, true);
    Phase(unmasked, secondController, false);
    Phase(masks, secondController, false);
    UnwatchLines();

    if (found.lineControl & UART_LCR_DLAB) WritePaced(r.lineControlPort, found.lineControl);
    if (first != second || (first & (first - 1)) != 0) return IRQ_LINE_UNCERTAIN;
    uint8_t irq = IRQ_LINE_NONE;
    for (uint16_t bit = first; bit > 1; bit >>= 1) ++irq;
    return first == 0 ? IRQ_LINE_NONE : irq;
}
