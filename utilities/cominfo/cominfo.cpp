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

// COMINFO's words, each ended by a NUL.
constexpr char LINE_END[] = "\r\n";
constexpr char COM[] = "COM";
constexpr char ISA_TABLE[] = "ISA table";
constexpr char MCA_TABLE[] = "MCA table";
constexpr char FROM_VARIABLE[] = "XJVCOM";
constexpr char FROM_ADDRESS_SWITCH[] = "/A switch";
constexpr char FROM_BIOS_WORD[] = "BIOS word";
constexpr char NO_BIOS_WORD[] = "-";
constexpr char FIFO_UNKNOWN[] = "-";  // a register set that is no plain UART
constexpr char NOTHING_ANSWERS[] = "nothing answers";
constexpr char NO_ADDRESS[] = "no address";
constexpr char ON[] = "on";
constexpr char OFF[] = "off";
constexpr char NONE[] = "none";
constexpr char FIFO_UNUSABLE[] = "unusable";
constexpr char FIFO_ON[] = "on, ";
constexpr char UNKNOWN[] = "?";
constexpr char DIVISOR[] = "divisor ";
constexpr char BREAK[] = " break";
constexpr char ONE_AND_A_HALF[] = "1.5";
constexpr char IRQ_LABEL[] = "IRQ ";
constexpr char IN_USE[] = "in use";

// The connector's input lines, as MSR bits 4 to 7 carry them.
constexpr char INPUT_NAMES[] = "CTS\0DSR\0RI\0\0DCD";
constexpr uint8_t INPUT_NAME_SIZE = 4;
constexpr uint8_t INPUT_LINES = 4;

// Parity as LCR bits 5-3 (stick, even, enable) give it.
constexpr char PARITY_LETTERS[] = "NONENMNS";  // 000 N, 001 O, 010 N, 011 E, 100 N, 101 M, 110 N, 111 S
constexpr uint8_t PARITY_SHIFT = 3;
constexpr uint8_t WORD_LENGTH_BASE = 5;

constexpr char HEX_DIGITS[] = "0123456789ABCDEF";

enum class Source : uint8_t { TABLE, VARIABLE, ADDRESS_SWITCH, BIOS };

// Each line is composed in the frame's switch buffer, which is free once the
// switches are parsed (the banner is composed there too), and is kept ended
// by a NUL: no state beside the layers' records.
constexpr char* LINE = Frame.switchBuffer;

uint8_t LineLength() {
    uint8_t length = 0;
    while (LINE[length] != '\0') ++length;
    return length;
}

__attribute__((noinline)) void PutChar(char c) {
    char* end = LINE + LineLength();
    end[0] = c;
    end[1] = '\0';
}

// At most `size` characters of `name`, up to its NUL.
__attribute__((noinline)) void PutUpTo(const char* name, uint8_t size) {
    for (; size != 0 && *name != '\0'; --size) PutChar(*name++);
}

__attribute__((noinline)) void Put(const char* word) {
    PutUpTo(word, 0xFF);
}

// Blanks up to the column, and one at least: a field that runs into the
// next column ("5N1.5 break") stays apart from it.
__attribute__((noinline)) void PadTo(uint8_t column) {
    do {
        PutChar(' ');
    } while (LineLength() < column);
}

__attribute__((noinline)) void PutOnOff(bool on) {
    Put(on ? ON : OFF);
}

void PutPortName(uint8_t port) {
    Put(COM);
    PutChar(static_cast<char>('0' + port));
}

void PutDecimal(uint16_t value) {
    if (value >= 10) PutDecimal(static_cast<uint16_t>(value / 10));
    PutChar(static_cast<char>('0' + value % 10));
}

// Four hex digits, leading zeros included.
__attribute__((noinline)) void PutHex4(uint16_t value) {
    for (uint8_t shift = 16; shift != 0;) {
        shift = static_cast<uint8_t>(shift - 4);
        PutChar(HEX_DIGITS[value >> shift & 0xF]);
    }
}

void EndLine() {
    Put(LINE_END);
    WriteText(LINE, LineLength());
    LINE[0] = '\0';
}

Source SourceOf(uint8_t port) {
    if (port == ADDRESS_PORT && IsSet(Frame.command.addressGiven)) return Source::ADDRESS_SWITCH;
    return PortAddress(port) == StandardPortTable(Pc.busType)[port - 1].baseAddress ? Source::TABLE
                                                                                    : Source::VARIABLE;
}

void PutSource(Source source, uint8_t port) {
    switch (source) {
        case Source::TABLE:
            Put(Pc.busType == BUS_ISA ? ISA_TABLE : MCA_TABLE);
            break;
        case Source::VARIABLE:
            Put(FROM_VARIABLE);
            PutChar(static_cast<char>('0' + port));
            break;
        case Source::ADDRESS_SWITCH:
            Put(FROM_ADDRESS_SWITCH);
            break;
        case Source::BIOS:
            Put(FROM_BIOS_WORD);
            break;
    }
}

// The BIOS COM word that holds the address, if any; a word of 0 is an
// empty slot, whatever address /A0 gave.
void PutBiosSlot(uint16_t base) {
    for (uint8_t slot = 1; slot <= BIOS_COM_SLOTS && base != 0; ++slot) {
        if (ReadBiosWord(BiosComOffset(slot)) == base) return PutPortName(slot);
    }
    Put(NO_BIOS_WORD);
}

// The FIFOs as found: from the record measured before detection wrote FCR.
void PutFifo(uint8_t port, uint8_t uartType) {
    if (uartType == UART_NO_SCRATCH || uartType == UART_NO_FIFO) return Put(NONE);
    if (uartType == UART_FIFO_UNUSABLE) return Put(FIFO_UNUSABLE);
    if (uartType != UART_FIFO_USABLE) return Put(FIFO_UNKNOWN);
    const FifoRecord record = Serial.fifoRecords[port - 1];
    if ((record.iirAtMeasurement & UART_IIR_FIFO_MASK) != UART_IIR_FIFO_MASK) return Put(OFF);
    Put(FIFO_ON);
    if (record.triggerClass == 0) return Put(UNKNOWN);
    PutDecimal(record.triggerClass);
}

// A rate BAUDSET can set by name, or the divisor itself.
void PutRate(uint16_t divisor) {
    for (uint8_t i = 0; i < RATE_COUNT; ++i) {
        if (DivisorTable[i] == divisor) return PutUpTo(RateNameTable + i * RATE_NAME_SIZE, RATE_NAME_SIZE);
    }
    Put(DIVISOR);
    PutDecimal(divisor);
}

// Data bits, parity and stop bits as FRAMESET names them (8N1, 7E1, ...);
// two stop bits with 5 data bits are one and a half.
void PutFormat(uint8_t lcr) {
    const uint8_t dataBits = static_cast<uint8_t>(WORD_LENGTH_BASE + (lcr & UART_LCR_WORD_LENGTH));
    PutChar(static_cast<char>('0' + dataBits));
    PutChar(PARITY_LETTERS[(lcr & (UART_LCR_PARITY | UART_LCR_EVEN_PARITY | UART_LCR_STICK_PARITY)) >>
                           PARITY_SHIFT]);
    if (!(lcr & UART_LCR_STOP_BITS)) {
        PutChar('1');
    } else if (dataBits == WORD_LENGTH_BASE) {
        Put(ONE_AND_A_HALF);
    } else {
        PutChar('2');
    }
    if (lcr & UART_LCR_BREAK) Put(BREAK);
}

// What detection found on the current port: the chip, and the settings its
// state was saved with before the tests.
void PutUart(uint8_t port) {
    const UartSnapshotRecord& found = Serial.uartSnapshot;
    PutUpTo(UartTypeNames + found.uartType * UART_TYPE_NAME_SIZE, UART_TYPE_NAME_SIZE);
    PadTo(COLUMN_FIFO);
    PutFifo(port, found.uartType);
    PadTo(COLUMN_RATE);
    PutRate(found.divisor);
    PadTo(COLUMN_FORMAT);
    PutFormat(found.lineControl);
    PadTo(COLUMN_DTR);
    PutOnOff(found.modemControl & UART_MCR_DTR);
    PadTo(COLUMN_RTS);
    PutOnOff(found.modemControl & UART_MCR_RTS);
    PadTo(COLUMN_OUT2);
    PutOnOff(found.modemControl & UART_MCR_OUT2);
}

// The second line of a detected port: its interrupt line, found by the
// probe, and the connector's input lines as MSR shows them.
void PutLinesLine(bool secondController) {
    const uint8_t msr = ReadPaced(Serial.registerMap.modemStatusPort);
    PadTo(COLUMN_IRQ);
    Put(IRQ_LABEL);
    const uint8_t irq = FindInterruptLine(secondController);
    if (irq == IRQ_LINE_NONE) {
        Put(NONE);
    } else if (irq == IRQ_LINE_IN_USE) {
        Put(IN_USE);
    } else if (irq == IRQ_LINE_UNCERTAIN) {
        Put(UNKNOWN);
    } else {
        PutDecimal(irq);
    }
    for (uint8_t i = 0; i < INPUT_LINES; ++i) {
        PadTo(static_cast<uint8_t>(COLUMN_INPUTS + i * INPUT_COLUMN_WIDTH));
        PutUpTo(INPUT_NAMES + i * INPUT_NAME_SIZE, INPUT_NAME_SIZE);
        PutChar(' ');
        PutOnOff(msr & (UART_MSR_CTS << i));
    }
    EndLine();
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
        if (allPorts) return;
        PutPortName(port);
        PadTo(COLUMN_ADDRESS);
        Put(NO_ADDRESS);
        return EndLine();
    }
    SelectPort(port);
    bool detected = DetectPortAsFound();
    if (!detected && fallback) {
        MovePort(port, bios);
        base = bios;
        source = Source::BIOS;
        detected = DetectPortAsFound();
    }
    PutPortName(port);
    PadTo(COLUMN_ADDRESS);
    PutHex4(base);
    PadTo(COLUMN_FOUND_IN);
    PutSource(source, port);
    PadTo(COLUMN_BIOS);
    PutBiosSlot(base);
    PadTo(COLUMN_UART);
    if (!detected) {
        Put(NOTHING_ANSWERS);
        return EndLine();
    }
    PutUart(port);
    EndLine();
    PutLinesLine(secondController);
}

void RunCominfo() {
    WriteText(COMINFO_HEADING);
    LINE[0] = '\0';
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
