// The serial hardware layer's record: every value the layer keeps during a
// run, 0 at program start (StartUp loads the port table of the bus and marks
// every FIFO record unmeasured before the first use).
#pragma once

#include <stdint.h>

constexpr uint8_t PORT_COUNT = 8;

struct PortTableEntry {
    uint16_t baseAddress;  // 0: no address known
};

// The I/O addresses of the current port's registers.
struct RegisterMapRecord {
    uint16_t receiveBufferPort;  // also the base address of the current port
    uint16_t transmitHoldingPort;
    uint16_t interruptEnablePort;
    uint16_t interruptIdPort;  // IIR when read, FCR when written
    uint16_t lineControlPort;
    uint16_t modemControlPort;
    uint16_t lineStatusPort;
    uint16_t modemStatusPort;
    uint16_t scratchPort;
    uint16_t divisorLowPort;
    uint16_t divisorHighPort;
};

// uartType codes.
constexpr uint8_t UART_NOT_FOUND = 0xFF;
constexpr uint8_t UART_NO_SCRATCH = 0;       // as on an 8250; also the value at program start
constexpr uint8_t UART_NO_FIFO = 1;          // as on a 16450 or 8250A
constexpr uint8_t UART_FIFO_UNUSABLE = 2;    // as on a 16550
constexpr uint8_t UART_FIFO_USABLE = 3;      // as on a 16550A
constexpr uint8_t UART_LATCH_UNSTABLE = 5;   // not a plain UART: access pauses skip their counting loop
constexpr uint8_t UART_LATCH_SIGNATURE = 6;  // the same kind, with a known answer

// The type of the port identified last, and the state saved of the port
// saved last: one record for the whole program, not one per port.
struct UartSnapshotRecord {
    uint8_t uartType;
    uint16_t divisor;
    uint8_t lineControl;  // DLAB as found
    uint8_t modemControl;
    uint8_t interruptEnable;
};

// A port's FIFO state as measured before detection first wrote its FIFO
// control register (which cannot be read back).
struct FifoRecord {
    uint8_t triggerClass;      // 1, 4, 8 or 14 bytes; 0 when no level was measured
    uint8_t iirAtMeasurement;  // IIR as read when the attempt began
};
// No attempt made for the port in this run.
constexpr FifoRecord FIFO_UNMEASURED = {0xFF, 0xFF};

struct SerialRecord {
    // The port table of the machine's bus: entry n - 1 belongs to port
    // number n. The /A switch, the XJVCOMn variables and the BIOS address
    // fallback write addresses into it for the rest of the run.
    PortTableEntry ports[PORT_COUNT];
    // The port the layer works on. Changed only by SelectPort: the port
    // loop and the programs that work on one port, the COM4 probe and the
    // FIFO restoration choose it.
    uint8_t currentPort;
    RegisterMapRecord registerMap;  // of currentPort, as LoadRegisterMap built it
    UartSnapshotRecord uartSnapshot;
    FifoRecord fifoRecords[PORT_COUNT];  // entry n - 1 belongs to port number n
};
extern SerialRecord Serial;
