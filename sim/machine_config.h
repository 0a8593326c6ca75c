// The description of a simulated PC: what a machine file holds
// (sim/machine_file.h), and what the machine is built from.
#pragma once

#include <stdint.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace sim {

// Where the simulated DOS loads the program: its PSP and code segment.
constexpr uint16_t PROGRAM_SEGMENT = 0x1000;
// The break interrupts: the BIOS calls INT 1Bh on Ctrl-Break, DOS calls
// INT 23h on a Ctrl-C or Ctrl-Break it sees.
constexpr uint8_t INT_CTRL_BREAK = 0x1B;
constexpr uint8_t INT_CTRL_C = 0x23;
// DOS's console driver hooks INT 1Bh at boot; its handler makes DOS see a
// Ctrl-C at its next check. The INT 23h vector at program start is DOS's
// default, which ends the program.
constexpr FarPointer DOS_CTRL_BREAK_HANDLER = {0x01D4, 0x0070};
constexpr FarPointer DOS_CTRL_C_HANDLER = {0x0110, 0x0070};
// The BIOS's handlers in ROM, where its vectors point at start: the timer
// (INT 08h), the keyboard (INT 09h), the unexpected-interrupt handler of
// every other hardware line, and the IRET that INT 1Ch, the user timer
// tick, names until a program hooks it.
constexpr uint16_t ROM_SEGMENT = 0xF000;
constexpr FarPointer BIOS_TIMER_HANDLER = {0xFEA5, ROM_SEGMENT};
constexpr FarPointer BIOS_KEYBOARD_HANDLER = {0xE987, ROM_SEGMENT};
constexpr FarPointer BIOS_UNEXPECTED_HANDLER = {0xFF23, ROM_SEGMENT};
constexpr FarPointer BIOS_IRET = {0xFF53, ROM_SEGMENT};
constexpr uint8_t INT_USER_TICK = 0x1C;

// Feature byte 1 of the BIOS's system configuration table: bit 1, a Micro
// Channel bus; bit 6, a second interrupt controller.
constexpr uint8_t FEATURE_BYTE_MICRO_CHANNEL = 0x02;
constexpr uint8_t FEATURE_BYTE_SECOND_PIC = 0x40;

constexpr uint8_t IRQ_USUAL = 0xFF;
constexpr uint8_t IRQ_NONE = 0xFE;
constexpr uint8_t IRQ_LINES = 16;

struct FifoConfig {
    bool enabled = false;
    uint8_t trigger = 1;  // receive trigger level in bytes: 1, 4, 8 or 14
};

struct UartConfig {
    uint16_t base = 0x3F8;
    std::string chip = "16550A";  // a name of the chip table, sim/chips.h
    uint16_t divisor = 12;
    uint8_t lcr = 0x03;
    uint8_t mcr = 0x00;
    uint8_t ier = 0x00;
    uint8_t scr = 0x00;
    // MSR change bits (3-0) standing when the run begins, e.g. from the
    // lines settling at power-on; the first MSR read clears them.
    uint8_t msrDeltas = 0x00;
    FifoConfig fifo;
    // The card's interrupt wiring: the line its output drives (IRQ_USUAL:
    // the line of its base address, IRQ 4 at 3F8h and 3E8h, IRQ 3 at 2F8h
    // and 2E8h, none elsewhere; IRQ_NONE: none), and whether MCR's OUT2
    // gates the output onto that line, as on a PC card (false: the gate is
    // not wired and the output never reaches the bus).
    uint8_t irq = IRQ_USUAL;
    bool out2Wired = true;
    // The connector's input lines, as MSR bits 7-4 show them outside
    // loopback: DCD, RI, DSR, CTS. 0: nothing attached.
    uint8_t inputs = 0x00;
    // Register sets that are not plain UARTs: the value the divisor latch
    // reads back whatever was written, and scripted receive-buffer values.
    std::optional<uint16_t> latchReadback;
    std::vector<uint8_t> rbrScript;
    // A "chaos" device: how its registers answer (sim/chaos_device.h).
    std::vector<uint8_t> script;
};

// A Ctrl-C or Ctrl-Break typed at a given simulated time.
enum class BreakKey : uint8_t { CTRL_C, CTRL_BREAK };
struct CtrlBreakConfig {
    uint64_t atMicroseconds = 0;
    BreakKey key = BreakKey::CTRL_C;
};

struct MachineConfig {
    std::string bus = "isa";
    uint8_t modelByte = 0xFC;
    bool configTable = true;
    uint8_t featureByte1 = 0x70;
    bool rtcRunning = true;
    uint8_t dosVersion = 6;
    // The segment after the memory DOS gives the program (PSP:0002h); the
    // program is loaded at PROGRAM_SEGMENT.
    uint16_t memoryTop = 0xA000;
    uint8_t windows = 0;
    uint8_t breakState = 0;
    uint16_t biosCom[4] = {0x3F8, 0x2F8, 0x3E8, 0x000};
    // The 32-bit tick count at 0040:006C: ticks since midnight, below 0x1800B0.
    uint32_t tickCount = 0x1000;
    std::vector<std::string> environment = {"COMSPEC=C:\\COMMAND.COM", "PATH=C:\\DOS"};
    unsigned typeAhead = 0;
    std::vector<UartConfig> uarts;
    std::optional<std::map<char, uint8_t>> smartdrv;
    std::optional<CtrlBreakConfig> ctrlBreak;
    bool display8514 = false;
    // The INT 1Bh and 23h vectors when the program starts.
    FarPointer ctrlBreakVector = DOS_CTRL_BREAK_HANDLER;
    FarPointer ctrlCVector = DOS_CTRL_C_HANDLER;
};

// The line a UART's output drives (0-15), or IRQ_NONE.
uint8_t WiredIrq(const UartConfig& uart);

// The controller input a card's bus line reaches: the master's input 2
// takes the slave's output, so the bus's IRQ 2 is wired to the slave's
// input 1, IRQ 9, as on every AT-class board.
constexpr uint8_t ControllerLine(uint8_t busIrq) {
    return busIrq == 2 ? 9 : busIrq;
}

// The built-in default machine.
MachineConfig DefaultMachine();

}  // namespace sim
