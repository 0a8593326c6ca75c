#include "sim/pic.h"

namespace sim {

namespace {

constexpr uint8_t LINES = 8;
constexpr uint8_t OCW_SELECT = 0x18;  // command port bits 4-3: 00 OCW2, 01 OCW3, 1x ICW1
constexpr uint8_t OCW2_LEVEL = 0x07;
constexpr uint8_t ICW2_VECTOR = 0xF8;  // in x86 mode the low three bits come from the line
// As the AT BIOS leaves the masks: the timer, the keyboard and the cascade
// on the master (IRQ 3-7 masked until a driver unmasks its line), and on
// the slave the mouse, the coprocessor and the disk.
constexpr uint8_t BIOS_MASTER_MASK = 0xB8;
constexpr uint8_t BIOS_SLAVE_MASK = 0x8F;

uint8_t Bit(uint8_t line) {
    return static_cast<uint8_t>(1u << line);
}

// The highest-priority (lowest-numbered) set bit, or -1.
int Highest(uint8_t bits) {
    for (uint8_t line = 0; line < LINES; ++line) {
        if (bits & Bit(line)) return line;
    }
    return -1;
}

}  // namespace

Pic8259::Pic8259(uint8_t vectorBase, uint8_t mask) : vectorBase_(vectorBase), imr_(mask) {}

uint8_t Pic8259::Read(bool dataPort) const {
    if (dataPort) return imr_;
    return readIsr_ ? isr_ : irr_;
}

void Pic8259::Write(bool dataPort, uint8_t value) {
    if (!dataPort && (value & PIC_ICW1)) {
        // ICW1 clears the mask and what is in service, and reading goes
        // back to the IRR; ICW2 to ICW4 follow on the data port.
        levelTriggered_ = (value & PIC_ICW1_LEVEL) != 0;
        expectIcw4_ = (value & PIC_ICW1_ICW4) != 0;
        single_ = (value & PIC_ICW1_SINGLE) != 0;
        imr_ = 0;
        isr_ = 0;
        irr_ = levelTriggered_ ? lines_ : 0;
        readIsr_ = false;
        autoEoi_ = false;
        initStep_ = 2;
        return;
    }
    if (dataPort) {
        switch (initStep_) {
            case 0:
                imr_ = value;  // OCW1
                return;
            case 2:
                vectorBase_ = value & ICW2_VECTOR;
                initStep_ = single_ ? (expectIcw4_ ? 4 : 0) : 3;
                return;
            case 3:  // the cascade wiring: fixed on a PC
                initStep_ = expectIcw4_ ? 4 : 0;
                return;
            default:
                autoEoi_ = (value & PIC_ICW4_AUTO_EOI) != 0;
                initStep_ = 0;
                return;
        }
    }
    if ((value & OCW_SELECT) == PIC_OCW3) {
        if (value & PIC_OCW3_READ) readIsr_ = (value & PIC_OCW3_READ_ISR) != 0;
        return;
    }
    EndOfInterrupt(value);
}

// OCW2: a non-specific EOI ends the highest level in service, a specific
// one the level it names; the rotation commands are not used on a PC.
void Pic8259::EndOfInterrupt(uint8_t command) {
    if (!(command & PIC_OCW2_EOI)) return;
    if (command & PIC_OCW2_SPECIFIC) {
        isr_ = static_cast<uint8_t>(isr_ & ~Bit(command & OCW2_LEVEL));
        return;
    }
    const int line = HighestInService();
    if (line >= 0) isr_ = static_cast<uint8_t>(isr_ & ~Bit(static_cast<uint8_t>(line)));
}

void Pic8259::SetLine(uint8_t line, bool high) {
    const uint8_t bit = Bit(line);
    const bool wasHigh = (lines_ & bit) != 0;
    lines_ = static_cast<uint8_t>(high ? lines_ | bit : lines_ & ~bit);
    if (levelTriggered_) {
        irr_ = static_cast<uint8_t>(high ? irr_ | bit : irr_ & ~bit);
    } else if (high && !wasHigh) {
        irr_ |= bit;
    }
}

void Pic8259::Pulse(uint8_t line) {
    const uint8_t bit = Bit(line);
    // A level-triggered controller would lose a pulse: on a Micro Channel
    // board the timer's and the keyboard's outputs are latched and held
    // until their handler is under way, which the acknowledge stands for.
    if (levelTriggered_ || !(lines_ & bit)) irr_ |= bit;
}

int Pic8259::HighestInService() const {
    return Highest(isr_);
}

int Pic8259::PendingLine() const {
    const int line = Highest(static_cast<uint8_t>(irr_ & ~imr_));
    if (line < 0) return -1;
    const int inService = HighestInService();
    return inService >= 0 && inService <= line ? -1 : line;
}

void Pic8259::Acknowledge(uint8_t line) {
    const uint8_t bit = Bit(line);
    irr_ = static_cast<uint8_t>(irr_ & ~bit);
    if (levelTriggered_ && (lines_ & bit)) irr_ |= bit;  // the line still asks
    if (!autoEoi_) isr_ |= bit;
}

InterruptControllers::InterruptControllers()
    : master_(VECTOR_IRQ0, BIOS_MASTER_MASK), slave_(VECTOR_IRQ8, BIOS_SLAVE_MASK) {}

bool InterruptControllers::Claims(uint16_t port) const {
    return port == PIC_MASTER_COMMAND || port == PIC_MASTER_DATA || port == PIC_SLAVE_COMMAND ||
           port == PIC_SLAVE_DATA;
}

uint8_t InterruptControllers::Read8(uint16_t port) {
    const bool data = port == PIC_MASTER_DATA || port == PIC_SLAVE_DATA;
    const bool slave = port == PIC_SLAVE_COMMAND || port == PIC_SLAVE_DATA;
    return slave ? slave_.Read(data) : master_.Read(data);
}

void InterruptControllers::Write8(uint16_t port, uint8_t value) {
    const bool data = port == PIC_MASTER_DATA || port == PIC_SLAVE_DATA;
    if (port == PIC_SLAVE_COMMAND || port == PIC_SLAVE_DATA) {
        slave_.Write(data, value);
    } else {
        master_.Write(data, value);
    }
    Update();
}

// The slave's INT output is the master's IRQ 2 line.
void InterruptControllers::Update() {
    master_.SetLine(PIC_CASCADE_IRQ, slave_.PendingLine() >= 0);
    requesting_ = master_.PendingLine() >= 0;
}

void InterruptControllers::TriggerOnLevel() {
    master_.TriggerOnLevel();
    slave_.TriggerOnLevel();
    Update();
}

void InterruptControllers::SetLine(uint8_t irq, bool high) {
    if (irq < LINES) {
        master_.SetLine(irq, high);
    } else {
        slave_.SetLine(static_cast<uint8_t>(irq - LINES), high);
    }
    Update();
}

void InterruptControllers::Pulse(uint8_t irq) {
    if (irq < LINES) {
        master_.Pulse(irq);
    } else {
        slave_.Pulse(static_cast<uint8_t>(irq - LINES));
    }
    Update();
}

uint8_t InterruptControllers::Acknowledge() {
    // A request that went away before the acknowledge gives IRQ 7's vector
    // and puts nothing in service: a spurious interrupt.
    constexpr uint8_t SPURIOUS_LINE = 7;
    const int line = master_.PendingLine();
    if (line < 0) {
        Update();
        return static_cast<uint8_t>(master_.VectorBase() + SPURIOUS_LINE);
    }
    const uint8_t masterLine = static_cast<uint8_t>(line);
    master_.Acknowledge(masterLine);
    if (masterLine != PIC_CASCADE_IRQ) {
        Update();
        return static_cast<uint8_t>(master_.VectorBase() + masterLine);
    }
    const int slaveLine = slave_.PendingLine();
    if (slaveLine < 0) {
        Update();
        return static_cast<uint8_t>(slave_.VectorBase() + SPURIOUS_LINE);
    }
    slave_.Acknowledge(static_cast<uint8_t>(slaveLine));
    Update();
    return static_cast<uint8_t>(slave_.VectorBase() + slaveLine);
}

void InterruptControllers::MaskAndEndInService() {
    const int line = Highest(master_.Isr());
    if (line < 0) return;  // a spurious request: nothing in service
    if (line == PIC_CASCADE_IRQ) {
        const int slaveLine = Highest(slave_.Isr());
        if (slaveLine >= 0) {
            slave_.Write(true, static_cast<uint8_t>(slave_.Imr() | Bit(static_cast<uint8_t>(slaveLine))));
            slave_.Write(false, PIC_EOI);
            maskedAsUnexpected_ = static_cast<uint16_t>(maskedAsUnexpected_ | 1u << (LINES + slaveLine));
        }
    } else {
        master_.Write(true, static_cast<uint8_t>(master_.Imr() | Bit(static_cast<uint8_t>(line))));
        maskedAsUnexpected_ = static_cast<uint16_t>(maskedAsUnexpected_ | 1u << line);
    }
    master_.Write(false, PIC_EOI);
    Update();
}

int InterruptControllers::IrqOfVector(uint8_t vector) const {
    if (vector >= master_.VectorBase() && vector < master_.VectorBase() + LINES)
        return vector - master_.VectorBase();
    if (vector >= slave_.VectorBase() && vector < slave_.VectorBase() + LINES)
        return LINES + vector - slave_.VectorBase();
    return -1;
}

}  // namespace sim
