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
#include "uart/line_settings.h"
#include "uart/port_table.h"
#include "uart/serial.h"
#include "uart/uart_regs.h"
#include "utilities/cominfo/texts.h"
#include "utilities/line_names.h"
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
constexpr uint8_t LINE_SIZE = 96;

constexpr Text LINE_END = MakeText("\r\n");
constexpr Text COM = MakeText("COM");
constexpr Text ISA_TABLE = MakeText("ISA table");
constexpr Text MCA_TABLE = MakeText("MCA table");
constexpr Text FROM_VARIABLE = MakeText("XJVCOM");
constexpr Text FROM_ADDRESS_SWITCH = MakeText("/A switch");
constexpr Text FROM_BIOS_WORD = MakeText("BIOS word");
constexpr Text NO_BIOS_WORD = MakeText("-");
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

// The chip of each uartType code, 0 to 6 (code 4 never arises).
constexpr Text UART_NAMES[] = {MakeText("8250"), MakeText("16450"),  MakeText("16550"), MakeText("16550A"),
                               MakeText("-"),    MakeText("type 5"), MakeText("type 6")};
static_assert(sizeof UART_NAMES / sizeof UART_NAMES[0] == UART_LATCH_SIGNATURE + 1, "a name for each code");

// Parity as LCR bits 5-3 (stick, even, enable) give it.
constexpr char PARITY_LETTERS[] = "NONENMNS";  // 000 N, 001 O, 010 N, 011 E, 100 N, 101 M, 110 N, 111 S
constexpr uint8_t PARITY_SHIFT = 3;
constexpr uint8_t WORD_LENGTH_BASE = 5;

enum class Source : uint8_t { TABLE, VARIABLE, ADDRESS_SWITCH, BIOS };

char* PadTo(char* line, char* at, uint8_t column) {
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

char* PutHex4(char* out, uint16_t value) {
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
    const PortTableEntry* standard = Pc.busType == BUS_ISA ? ISA_PORT_DEFAULTS : MCA_PORT_DEFAULTS;
    return Serial.ports[port - 1].baseAddress == standard[port - 1].baseAddress ? Source::TABLE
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
    if (uartType != UART_FIFO_USABLE) return PutText(out, NO_BIOS_WORD);
    const FifoRecord record = Serial.fifoRecords[port - 1];
    if ((record.iirAtMeasurement & IIR_FIFO_MASK) != IIR_FIFO_MASK) return PutText(out, OFF);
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
    const uint8_t dataBits = static_cast<uint8_t>(WORD_LENGTH_BASE + (lcr & LCR_WORD_LENGTH));
    *out++ = static_cast<char>('0' + dataBits);
    *out++ = PARITY_LETTERS[(lcr & (LCR_PARITY | LCR_EVEN_PARITY | LCR_STICK_PARITY)) >> PARITY_SHIFT];
    if (!(lcr & LCR_STOP_BITS)) {
        *out++ = '1';
    } else if (dataBits == WORD_LENGTH_BASE) {
        out = PutText(out, MakeText("1.5"));
    } else {
        *out++ = '2';
    }
    return (lcr & LCR_BREAK) ? PutText(out, BREAK) : out;
}

// What detection found on the current port: the chip, and the settings its
// state was saved with before the tests.
char* PutUart(char* line, char* at, uint8_t port) {
    const UartSnapshotRecord& found = Serial.uartSnapshot;
    at = PutText(PadTo(line, at, COLUMN_UART), UART_NAMES[found.uartType]);
    at = PutFifo(PadTo(line, at, COLUMN_FIFO), port, found.uartType);
    at = PutRate(PadTo(line, at, COLUMN_RATE), found.divisor);
    at = PutFormat(PadTo(line, at, COLUMN_FORMAT), found.lineControl);
    at = PutText(PadTo(line, at, COLUMN_DTR), (found.modemControl & MCR_DTR) ? ON : OFF);
    at = PutText(PadTo(line, at, COLUMN_RTS), (found.modemControl & MCR_RTS) ? ON : OFF);
    return PutText(PadTo(line, at, COLUMN_OUT2), (found.modemControl & MCR_OUT2) ? ON : OFF);
}

void WriteLine(uint8_t port, uint16_t base, Source source, bool detected) {
    char line[LINE_SIZE];
    char* at = PutText(line, COM);
    *at++ = static_cast<char>('0' + port);
    at = PutHex4(PadTo(line, at, COLUMN_ADDRESS), base);
    at = PutSource(PadTo(line, at, COLUMN_FOUND_IN), source, port);
    at = PutBiosSlot(PadTo(line, at, COLUMN_BIOS), base);
    at = detected ? PutUart(line, at, port) : PutText(PadTo(line, at, COLUMN_UART), NOTHING_ANSWERS);
    at = PutText(at, LINE_END);
    WriteText(line, static_cast<uint16_t>(at - line));
}

void WriteNoAddress(uint8_t port) {
    char line[LINE_SIZE];
    char* at = PutText(line, COM);
    *at++ = static_cast<char>('0' + port);
    at = PutText(PadTo(line, at, COLUMN_ADDRESS), NO_ADDRESS);
    at = PutText(at, LINE_END);
    WriteText(line, static_cast<uint16_t>(at - line));
}

// One port as the other programs find it: at its table address, or, for
// ports 1 to 4 not given by an address, at the address in its BIOS word
// when nothing answers at the table address.
void ShowPort(uint8_t port, bool allPorts) {
    uint16_t base = Serial.ports[port - 1].baseAddress;
    Source source = SourceOf(port);
    const bool fallback = !IsSet(Frame.command.addressGiven) && port <= BIOS_COM_SLOTS;
    const uint16_t bios = fallback ? ReadBiosWord(BiosComOffset(port)) : 0;
    // A port without an address has nothing to look at; an address given
    // with /A, 0 too, is shown as the others below 100h are.
    if (base == 0 && bios == 0 && source != Source::ADDRESS_SWITCH) {
        if (!allPorts) WriteNoAddress(port);
        return;
    }
    SelectPort(port);
    bool detected = DetectPortAsFound();
    if (!detected && fallback && bios != base && bios != 0) {
        Serial.ports[port - 1].baseAddress = bios;
        Serial.fifoRecords[port - 1] = FIFO_UNMEASURED;  // measured afresh at the new address
        base = bios;
        source = Source::BIOS;
        detected = DetectPortAsFound();
    }
    WriteLine(port, base, source, detected);
}

void RunCominfo() {
    DetectHost();
    WriteText(COMINFO_HEADING);
    const CommandState& command = Frame.command;
    const bool allPorts = command.selectedPort == ALL_PORTS;
    uint8_t first = allPorts ? 1 : command.selectedPort;
    if (first == 0) first = ADDRESS_PORT;
    const uint8_t last = allPorts ? PORT_COUNT : first;
    for (uint8_t port = first; port <= last; ++port) ShowPort(port, allPorts);
    // Each port is back as found already; without records, termination
    // leaves the ports alone.
    ForgetFifoRecords();
    ShowMessageAndPause(COMINFO_DONE);
    Terminate();
}

}  // namespace

const Program COMINFO_PROGRAM = {COMINFO_NAME, COMINFO_HELP, COMINFO_SWITCH_ERROR, nullptr, false,
                                 RunCominfo,   true};
