#include "uart/irq_probe.h"

#include "platform/platform.h"
#include "uart/pacing.h"
#include "uart/serial.h"
#include "uart/uart_regs.h"

namespace {

constexpr uint16_t PIC_MASTER_DATA = 0x21;  // reads and writes the mask register
constexpr uint8_t CASCADE_LINE = 1 << 2;    // the master's line that the slave drives

// The lines an add-in serial card can be jumpered to: 3, 4, 5 and 7 on any
// PC; 9 (the AT's IRQ 2), 10, 11, 12 and 15 on the second controller.
constexpr uint16_t MASTER_CANDIDATES = 1 << 3 | 1 << 4 | 1 << 5 | 1 << 7;
constexpr uint16_t SLAVE_CANDIDATES = 1 << 9 | 1 << 10 | 1 << 11 | 1 << 12 | 1 << 15;

// The usual line of COM1 and COM3 (IRQ 4), COM2 and COM4 (IRQ 3).
constexpr uint8_t USUAL_LINE_ODD_PORTS = 1 << 4;
constexpr uint8_t USUAL_LINE_EVEN_PORTS = 1 << 3;
constexpr uint8_t PORTS_WITH_USUAL_LINE = 4;

// The lines unmasked for a timer tick, with the UART's transmitter-empty
// interrupt enabled and OUT2 on (the gate of its output onto the bus on a
// PC card) when `raise`; then the UART and the masks as found, and the
// lines whose recorders ran. The connector's DTR and RTS stay as they are:
// in loopback they were held inactive, and stay so.
uint16_t Listen(uint16_t lines, bool raise) {
    const RegisterMapRecord& r = Serial.registerMap;
    const UartSnapshotRecord& found = Serial.uartSnapshot;
    OpenLines(lines);
    if (raise) {
        const uint8_t held =
            (found.modemControl & UART_MCR_LOOP) ? 0 : found.modemControl & (UART_MCR_DTR | UART_MCR_RTS);
        WritePaced(r.modemControlPort, static_cast<uint8_t>(held | UART_MCR_OUT2));
        WritePaced(r.interruptEnablePort, UART_IER_THRI);
    }
    WaitTicks(IRQ_LISTEN_TICKS);
    if (raise) {
        WritePaced(r.interruptEnablePort, found.interruptEnable);
        WritePaced(r.modemControlPort, found.modemControl);
    }
    OpenLines(0);
    return TakeLinesFired();
}

}  // namespace

uint8_t FindInterruptLine(bool secondController) {
    const RegisterMapRecord& r = Serial.registerMap;
    const UartSnapshotRecord& found = Serial.uartSnapshot;
    const uint8_t port = Serial.currentPort;
    const uint8_t master = PortIn8(PIC_MASTER_DATA);
    const uint8_t usual = (port & 1) ? USUAL_LINE_ODD_PORTS : USUAL_LINE_EVEN_PORTS;
    if (found.interruptEnable != UART_IER_NONE ||
        (static_cast<uint8_t>(port - 1) < PORTS_WITH_USUAL_LINE && (master & usual) == 0)) {
        return IRQ_LINE_IN_USE;
    }
    uint16_t candidates = MASTER_CANDIDATES;
    if (secondController && (master & CASCADE_LINE) == 0) candidates |= SLAVE_CANDIDATES;
    // The divisor latch hides IER: the probe needs DLAB clear.
    if (found.lineControl & UART_LCR_DLAB) WritePaced(r.lineControlPort, found.lineControl & ~UART_LCR_DLAB);

    // Only lines masked as found are watched: an unmasked line has a handler.
    const uint16_t watched = WatchLines(candidates);
    // Requests latched at a masked line fire in the first listening: an
    // edge stays latched after its line went low again (and detection's
    // interrupt test raises the UART's own line when OUT2 is on). Lines that
    // fire again in the second fire on their own and stay out of the rounds.
    // When the UART's interrupt reaches no watched line, it is not raised
    // again: on a line with another handler (which may mask its line), a
    // second request would wait there and fire once the masks are back. The
    // last listening lets a request that was latched while its line was
    // masked fire into its recorder, rather than after the program has ended.
    Listen(watched, false);
    const uint16_t quiet = watched & ~Listen(watched, false);
    const uint16_t first = Listen(quiet, true);
    const uint16_t second = first == 0 ? 0 : Listen(quiet, true);
    Listen(watched, false);
    UnwatchLines();

    if (found.lineControl & UART_LCR_DLAB) WritePaced(r.lineControlPort, found.lineControl);
    if (first != second || (first & (first - 1)) != 0) return IRQ_LINE_UNCERTAIN;
    // No line fired: IRQ_LINE_NONE, 0.
    uint8_t irq = 0;
    for (uint16_t bit = first; bit > 1; bit >>= 1) ++irq;
    return irq;
}
