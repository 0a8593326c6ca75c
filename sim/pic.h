// The two 8259A programmable interrupt controllers of an AT-class PC: the
// master at 20h/21h takes IRQ 0-7 and the slave's output on its IRQ 2; the
// slave at A0h/A1h takes IRQ 8-15. As the BIOS leaves them: vectors 08h-0Fh
// and 70h-77h, fully nested priority (IRQ 0 highest, the slave's lines in
// the place of IRQ 2), normal end of interrupt, edge-triggered requests.
#pragma once

#include <stdint.h>

#include "sim/io_device.h"

namespace sim {

// Ports and command bits, as the 8259A data sheet names them.
constexpr uint16_t PIC_MASTER_COMMAND = 0x20;
constexpr uint16_t PIC_MASTER_DATA = 0x21;
constexpr uint16_t PIC_SLAVE_COMMAND = 0xA0;
constexpr uint16_t PIC_SLAVE_DATA = 0xA1;
constexpr uint8_t PIC_ICW1 = 0x10;       // command port: initialisation begins
constexpr uint8_t PIC_ICW1_ICW4 = 0x01;  // an ICW4 follows
constexpr uint8_t PIC_ICW1_SINGLE = 0x02;
constexpr uint8_t PIC_ICW1_LEVEL = 0x08;  // LTIM: level-triggered requests
constexpr uint8_t PIC_ICW4_AUTO_EOI = 0x02;
constexpr uint8_t PIC_OCW3 = 0x08;  // command port, bits 4-3 = 01: OCW3; 00: OCW2
constexpr uint8_t PIC_OCW3_READ = 0x02;
constexpr uint8_t PIC_OCW3_READ_ISR = 0x01;  // with PIC_OCW3_READ: ISR, else IRR
constexpr uint8_t PIC_OCW2_EOI = 0x20;
constexpr uint8_t PIC_OCW2_SPECIFIC = 0x40;  // with EOI: the level in bits 2-0
constexpr uint8_t PIC_EOI = PIC_OCW2_EOI;    // non-specific end of interrupt
constexpr uint8_t PIC_CASCADE_IRQ = 2;       // the master's line that the slave drives

constexpr uint8_t IRQ_TIMER = 0;
constexpr uint8_t IRQ_KEYBOARD = 1;
constexpr uint8_t IRQ_COUNT = 16;
constexpr uint8_t VECTOR_IRQ0 = 0x08;  // the master's vector base as the BIOS sets it
constexpr uint8_t VECTOR_IRQ8 = 0x70;  // and the slave's

// One 8259A.
class Pic8259 {
public:
    Pic8259(uint8_t vectorBase, uint8_t mask);

    uint8_t Read(bool dataPort) const;
    void Write(bool dataPort, uint8_t value);

    // The level of request line `line` (0-7). Edge-triggered: a rising edge
    // sets its IRR bit, which stays until the request is acknowledged;
    // level-triggered: the IRR bit follows the line.
    void SetLine(uint8_t line, bool high);
    // A rising and falling edge on line `line`: a request either way.
    void Pulse(uint8_t line);
    // As a Micro Channel BIOS leaves it: ICW1's LTIM set.
    void TriggerOnLevel() {
        levelTriggered_ = true;
        irr_ = lines_;
    }
    // The line of the highest-priority request that may interrupt now
    // (unmasked, above everything in service), or -1.
    int PendingLine() const;
    // The processor's acknowledge: the line goes in service (unless in
    // automatic-EOI mode) and its request is taken.
    void Acknowledge(uint8_t line);
    uint8_t VectorBase() const {
        return vectorBase_;
    }
    uint8_t Irr() const {
        return irr_;
    }
    uint8_t Isr() const {
        return isr_;
    }
    uint8_t Imr() const {
        return imr_;
    }

private:
    void EndOfInterrupt(uint8_t command);
    int HighestInService() const;

    uint8_t vectorBase_;
    uint8_t irr_ = 0;
    uint8_t isr_ = 0;
    uint8_t imr_;
    uint8_t lines_ = 0;  // the request lines' levels
    bool levelTriggered_ = false;
    bool autoEoi_ = false;
    bool readIsr_ = false;  // OCW3: what the command port reads
    // Initialisation: the ICW expected next (2, 3, 4) or 0 when done.
    uint8_t initStep_ = 0;
    bool expectIcw4_ = false;
    bool single_ = false;
};

// Both controllers on the bus, the slave cascaded on the master's IRQ 2.
class InterruptControllers : public IoDevice {
public:
    InterruptControllers();

    bool Claims(uint16_t port) const override;
    uint8_t Read8(uint16_t port) override;
    void Write8(uint16_t port, uint8_t value) override;

    // An edge on IRQ `irq` (0-15): the line rises and falls again, as the
    // timer's output and the keyboard controller's do.
    void Pulse(uint8_t irq);
    void SetLine(uint8_t irq, bool high);
    // Both controllers level-triggered, as a Micro Channel BIOS programs them.
    void TriggerOnLevel();
    // Whether a request would interrupt a processor that has interrupts
    // enabled: the master's INT output.
    bool Requesting() const {
        return requesting_;
    }
    // The unexpected-interrupt handler's work: the line in service masked
    // and its interrupt ended (on the slave and the master for IRQ 8-15).
    void MaskAndEndInService();
    // The lines that handler masked since the machine was made (bit n = IRQ n).
    uint16_t LinesMaskedAsUnexpected() const {
        return maskedAsUnexpected_;
    }
    // The processor's interrupt acknowledge: the vector of the request that
    // Requesting() announced. Call only when Requesting().
    uint8_t Acknowledge();
    // The IRQ that a vector of either controller stands for, or -1.
    int IrqOfVector(uint8_t vector) const;

    const Pic8259& Master() const {
        return master_;
    }
    const Pic8259& Slave() const {
        return slave_;
    }

private:
    // After every change: the slave's output on IRQ 2, and the master's.
    void Update();

    Pic8259 master_;
    Pic8259 slave_;
    bool requesting_ = false;
    uint16_t maskedAsUnexpected_ = 0;
};

}  // namespace sim
