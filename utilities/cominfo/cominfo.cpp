// COMINFO: shows every serial port as it is, one line each, and changes
// nothing: detection puts back what it writes, the FIFOs included, before
// the next port is looked at; the BIOS data area is only read.
#include "frame/console.h"
#include "frame/run_state.h"
#include "frame/startup.h"
#include "frame/switches.h"
#include "pc/bios_data.h"
#include "pc/flags.h"
#include "pc/machine.h"
#include "platform/platform.h"
#include "uart/detect.h"
#include "uart/fifo.h"
#include "uart/irq_probe.h"
#include "uart/line_settings.h"
#include "uart/pacing.h"
#include "uart/port_table.h"
#include "uart/serial.h"
#include "uart/uart_regs.h"
#include "utilities/cominfo/texts.h"
#include "utilities/line_names.h"
#include "utilities/port_loop.h"
#include "utilities/programs.h"

namespace {

// Where each column of a port line starts (COMINFO_HEADING).
constexpr uint8_t COLUMN_ADDRESS = 5;
constexpr uint8_t COLUMN_FOUND_IN = 10;
constexpr uint8_t COLUMN_BIOS = 20;
constexpr uint8_t COLUMN_UART = 25;
constexpr uint8_t COLUMN_FIFO = 32;
constexpr uint8_t COLUMN_RATE = 41;
constexpr uint8_t COLUMN_FORMAT = 55;
constexpr uint8_t COLUMN_DTR = 65;
constexpr uint8_t COLUMN_RTS = 69;
constexpr uint8_t COLUMN_OUT2 = 73;
constexpr uint8_t COLUMN_IRQ = 5;  // the second line
constexpr uint8_t COLUMN_INPUTS = 18;
constexpr uint8_t INPUT_COLUMN_WIDTH = 8;
constexpr uint8_t LINE_SIZE = 96;

constexpr Text LINE_END = MakeText("\r\n");
constexpr Text COM = MakeText("COM");
constexpr Text ISA_TABLE = MakeText("ISA table");
constexpr Text MCA_TABLE = MakeText("MCA table");
constexpr Text FROM_VARIABLE = MakeText("XJVCOM");
constexpr Text FROM_ADDRESS_SWITCH = MakeText("/A switch");
constexpr Text FROM_BIOS_WORD = MakeText("BIOS word");
constexpr Text NO_BIOS_WORD = MakeText("-");
constexpr Text FIFO_UNKNOWN = MakeText("-");  // a register set that is no plain UART
constexpr Text NOTHING_ANSWERS = MakeText("nothing answers");
constexpr Text NO_ADDRESS = MakeText("no address");
constexpr Text ON = MakeText("on");
constexpr Text OFF = MakeText("off");
constexpr Text FIFO_NONE = MakeText("none");
constexpr Text FIFO_UNUSABLE = MakeText("unusable");
constexpr Text FIFO_ON = MakeText("on, ");
constexpr Text LEVEL_UNKNOWN = MakeText("?");
constexpr Text DIVISOR = MakeText("divisor ");
constexpr Text BREAK = MakeText(" break");
constexpr Text IRQ_LABEL = MakeText("IRQ ");
constexpr Text IN_USE = MakeText("in use");

// The connector's input lines, as MSR bits 4 to 7 carry them.
constexpr char INPUT_NAMES[] = "CTS\0DSR\0RI\0\0DCD";
constexpr uint8_t INPUT_NAME_SIZE = 4;
constexpr uint8_t INPUT_LINES = 4;

// Parity as LCR bits 5-3 (stick, even, enable) give it.
constexpr char PARITY_LETTERS[] = "NONENMNS";  // 000 N, 001 O, 010 N, 011 E, 100 N, 101 M, 110 N, 111 S
constexpr uint8_t PARITY_SHIFT = 3;
constexpr uint8_t WORD_LENGTH_BASE = 5;

enum class Source : uint8_t { TABLE, VARIABLE, ADDRESS_SWITCH, BIOS };

__attribute__((noinline)) char* PadTo(char* line, char* at, uint8_t column) {
    while (at < line + column) *at++ = ' ';
    return at;
}

char* PutDecimal(char* out, uint16_t value) {
    char digits[5];
    uint8_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value = static_cast<uint16_t>(value / 10);
    } while (value != 0);
    while (count != 0) *out++ = digits[--count];
    return out;
}

__attribute__((noinline)) char* PutHex4(char* out, uint16_t value) {
    char digits[4];
    const uint8_t count = FormatHex(value, digits);
    for (uint8_t i = count; i < 4; ++i) *out++ = '0';
    for (uint8_t i = 0; i < count; ++i) *out++ = digits[i];
    return out;
}

// A name of the padded region, without its NULs.
char* PutName(char* out, const char* name, uint8_t size) {
    for (uint8_t i = 0; i < size && name[i] != '\0'; ++i) *out++ = name[i];
    return out;
}

Source SourceOf(uint8_t port) {
    if (port == ADDRESS_PORT && IsSet(Frame.command.addressGiven)) return Source::ADDRESS_SWITCH;
    return PortAddress(port) == StandardPortTable(Pc.busType)[port - 1].baseAddress ? Source::TABLE
                                                                                    : Source::VARIABLE;
}

char* PutSource(char* out, Source source, uint8_t port) {
    switch (source) {
        case Source::TABLE:
            return PutText(out, Pc.busType == BUS_ISA ? ISA_TABLE : MCA_TABLE);
        case Source::VARIABLE:
            out = PutText(out, FROM_VARIABLE);
            *out++ = static_cast<char>('0' + port);
            return out;
        case Source::ADDRESS_SWITCH:
            return PutText(out, FROM_ADDRESS_SWITCH);
        case Source::BIOS:
            return PutText(out, FROM_BIOS_WORD);
    }
    return out;
}

// The BIOS COM word that holds the address, if any; a word of 0 is an
// empty slot, whatever address /A0 gave.
char* PutBiosSlot(char* out, uint16_t base) {
    for (uint8_t slot = 1; slot <= BIOS_COM_SLOTS && base != 0; ++slot) {
        if (ReadBiosWord(BiosComOffset(slot)) != base) continue;
        out = PutText(out, COM);
        *out++ = static_cast<char>('0' + slot);
        return out;
    }
    return PutText(out, NO_BIOS_WORD);
}

// The FIFOs as found: from the record measured before detection wrote FCR.
char* PutFifo(char* out, uint8_t port, uint8_t uartType) {
    if (uartType == UART_NO_SCRATCH || uartType == UART_NO_FIFO) return PutText(out, FIFO_NONE);
    if (uartType == UART_FIFO_UNUSABLE) return PutText(out, FIFO_UNUSABLE);
    if (uartType != UART_FIFO_USABLE) return PutText(out, FIFO_UNKNOWN);
    const FifoRecord record = Serial.fifoRecords[port - 1];
    if ((record.iirAtMeasurement & UART_IIR_FIFO_MASK) != UART_IIR_FIFO_MASK) return PutText(out, OFF);
    out = PutText(out, FIFO_ON);
    return record.triggerClass == 0 ? PutText(out, LEVEL_UNKNOWN) : PutDecimal(out, record.triggerClass);
}

// A rate BAUDSET can set by name, or the divisor itself.
char* PutRate(char* out, uint16_t divisor) {
    for (uint8_t i = 0; i < RATE_COUNT; ++i) {
        if (DivisorTable[i] == divisor)
            return PutName(out, RateNameTable + i * RATE_NAME_SIZE, RATE_NAME_SIZE);
    }
    return PutDecimal(PutText(out, DIVISOR), divisor);
}

// Data bits, parity and stop bits as FRAMESET names them (8N1, 7E1, ...);
// two stop bits with 5 data bits are one and a half.
char* PutFormat(char* out, uint8_t lcr) {
    const uint8_t dataBits = static_cast<uint8_t>(WORD_LENGTH_BASE + (lcr & UART_LCR_WORD_LENGTH));
    *out++ = static_cast<char>('0' + dataBits);
    *out++ = PARITY_LETTERS[(lcr & (UART_LCR_PARITY | UART_LCR_EVEN_PARITY | UART_LCR_STICK_PARITY)) >>
                            PARITY_SHIFT];
    if (!(lcr & UART_LCR_STOP_BITS)) {
        *out++ = '1';
    } else if (dataBits == WORD_LENGTH_BASE) {
        out = PutText(out, MakeText("1.5"));
    } else {
        *out++ = '2';
    }
    return (lcr & UART_LCR_BREAK) ? PutText(out, BREAK) : out;
}

// What detection found on the current port: the chip, and the settings its
// state was saved with before the tests.
char* PutUart(char* line, char* at, uint8_t port) {
    const UartSnapshotRecord& found = Serial.uartSnapshot;
    at = PutName(PadTo(line, at, COLUMN_UART), UartTypeNames + found.uartType * UART_TYPE_NAME_SIZE,
                 UART_TYPE_NAME_SIZE);
    at = PutFifo(PadTo(line, at, COLUMN_FIFO), port, found.uartType);
    at = PutRate(PadTo(line, at, COLUMN_RATE), found.divisor);
    at = PutFormat(PadTo(line, at, COLUMN_FORMAT), found.lineControl);
    at = PutText(PadTo(line, at, COLUMN_DTR), (found.modemControl & UART_MCR_DTR) ? ON : OFF);
    at = PutText(PadTo(line, at, COLUMN_RTS), (found.modemControl & UART_MCR_RTS) ? ON : OFF);
    return PutText(PadTo(line, at, COLUMN_OUT2), (found.modemControl & UART_MCR_OUT2) ? ON : OFF);
}

char* PutIrq(char* out, uint8_t irq) {
    if (irq == IRQ_LINE_NONE) return PutText(out, FIFO_NONE);
    if (irq == IRQ_LINE_IN_USE) return PutText(out, IN_USE);
    if (irq == IRQ_LINE_UNCERTAIN) return PutText(out, LEVEL_UNKNOWN);
    return PutDecimal(out, irq);
}

// The second line of a detected port: its interrupt line, found by the
// probe, and the connector's input lines as MSR shows them.
void WriteLinesLine(bool secondController) {
    const uint8_t msr = ReadPaced(Serial.registerMap.modemStatusPort);
    const uint8_t irq = FindInterruptLine(secondController);
    char line[LINE_SIZE];
    char* at = PutIrq(PutText(PadTo(line, line, COLUMN_IRQ), IRQ_LABEL), irq);
    for (uint8_t i = 0; i < INPUT_LINES; ++i) {
        at = PutName(PadTo(line, at, static_cast<uint8_t>(COLUMN_INPUTS + i * INPUT_COLUMN_WIDTH)),
                     INPUT_NAMES + i * INPUT_NAME_SIZE, INPUT_NAME_SIZE);
        *at++ = ' ';
        at = PutText(at, (msr & (UART_MSR_CTS << i)) ? ON : OFF);
    }
    at = PutText(at, LINE_END);
    WriteText(line, static_cast<uint16_t>(at - line));
}

void WriteLine(uint8_t port, uint16_t base, Source source, bool detected, bool secondController) {
    char line[LINE_SIZE];
    char* at = PutText(line, COM);
    *at++ = static_cast<char>('0' + port);
    at = PutHex4(PadTo(line, at, COLUMN_ADDRESS), base);
    at = PutSource(PadTo(line, at, COLUMN_FOUND_IN), source, port);
    at = PutBiosSlot(PadTo(line, at, COLUMN_BIOS), base);
    at = detected ? PutUart(line, at, port) : PutText(PadTo(line, at, COLUMN_UART), NOTHING_ANSWERS);
    at = PutText(at, LINE_END);
    WriteText(line, static_cast<uint16_t>(at - line));
    if (detected) WriteLinesLine(secondController);
}

void WriteNoAddress(uint8_t port) {
    char line[LINE_SIZE];
    char* at = PutText(line, COM);
    *at++ = static_cast<char>('0' + port);
    at = PutText(PadTo(line, at, COLUMN_ADDRESS), NO_ADDRESS);
    at = PutText(at, LINE_END);
    WriteText(line, static_cast<uint16_t>(at - line));
}

// One port as the other programs find it: at its table address, or at the
// address the BIOS address fallback gives when nothing answers there (a BIOS
// word of 0 names no port to look at).
void ShowPort(uint8_t port, bool allPorts, bool secondController) {
    uint16_t base = PortAddress(port);
    Source source = SourceOf(port);
    uint16_t bios = 0;
    const bool fallback = BiosFallbackAddress(port, bios) && bios != 0;
    // A port without an address has nothing to look at; an address given
    // with /A, 0 too, is shown as the others below 100h are.
    if (base == 0 && !fallback && source != Source::ADDRESS_SWITCH) {
        if (!allPorts) WriteNoAddress(port);
        return;
    }
    SelectPort(port);
    bool detected = DetectPortAsFound();
    if (!detected && fallback) {
        MovePort(port, bios);
        base = bios;
        source = Source::BIOS;
        detected = DetectPortAsFound();
    }
    WriteLine(port, base, source, detected, secondController);
}

void RunCominfo() {
    WriteText(COMINFO_HEADING);
    const bool allPorts = Frame.command.selectedPort == ALL_PORTS;
    const PortRange ports = PortsOfRun();
    const bool secondController = HasSecondInterruptController();
    for (uint8_t port = ports.first; port <= ports.last; ++port) ShowPort(port, allPorts, secondController);
    // Each port is back as found already; without records, termination
    // leaves the ports alone.
    ForgetFifoRecords();
    ShowMessageAndPause(COMINFO_DONE);
    Terminate();
}

}  // namespace

const Program COMINFO_PROGRAM = {
    .name = COMINFO_NAME,
    .help = COMINFO_HELP,
    .switchError = COMINFO_SWITCH_ERROR,
    .looksOnly = true,
    .detectsHost = true,
    .mainRoutine = RunCominfo,
};
