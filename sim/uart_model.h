// The UARTs of the simulated PC: the 8250/16450/16550/16550A family and a
// register set that only looks like one. Each UART is one record with a
// field per register and the receiver and transmitter state behind them; it
// catches up with simulated time whenever it is accessed.
#pragma once

#include <stdint.h>

#include <deque>
#include <optional>
#include <vector>

#include "sim/chips.h"
#include "sim/machine.h"
#include "sim/machine_config.h"

namespace sim {

constexpr uint32_t UART_CLOCK_HZ = 1843200;  // the PC's 1.8432 MHz UART crystal
constexpr uint32_t UART_CLOCKS_PER_BIT = 16;
constexpr size_t UART_FIFO_DEPTH = 16;
constexpr unsigned TIMEOUT_CHARACTERS = 4;  // receive FIFO timeout, in character times
// How long the unstable register set's divisor latch reads back a written byte.
constexpr uint64_t UNSTABLE_LATCH_HOLD_NS = 10 * 1000 * 1000;

// The character format LCR sets: 5 to 8 data bits, and 1, 1.5 (5 data
// bits) or 2 stop bits, in half bits.
unsigned DataBits(uint8_t lcr);
unsigned StopHalfBits(uint8_t lcr);
// The time one bit and one whole character frame (start, data, parity, stop
// bits as LCR sets them) take on the line at this divisor.
uint64_t BitNs(uint16_t divisor);
uint64_t FrameNs(uint16_t divisor, uint8_t lcr);

// One UART. Time is passed in by the caller; nothing here knows the machine.
class Uart {
public:
    Uart(const UartConfig& config, const sim::Chip& chip);

    // The processor's accesses; `offset` is 0 to 7 from the base address.
    uint8_t Read(uint8_t offset, uint64_t nowNs);
    void Write(uint8_t offset, uint8_t value, uint64_t nowNs);

    // Runs the transmitter and receiver up to `nowNs`.
    void CatchUp(uint64_t nowNs);
    // Whether a read of the register at `nowNs` would change nothing, its
    // value, and until when reads keep giving it (the next event).
    bool QuietRead(uint8_t offset, uint64_t nowNs, uint8_t& value, uint64_t& untilNs);

    // Registers as a read would give them at the time caught up to, without
    // the side effects of the read.
    uint8_t Iir() const;
    uint8_t Lsr() const;
    uint8_t Msr() const;
    // The interrupt output as it reaches the bus: an enabled interrupt is
    // pending and OUT2 opens the card's gate.
    bool InterruptOutput() const;

    const sim::Chip& Chip() const {
        return *chip_;
    }
    uint16_t Divisor() const {
        return divisor_;
    }
    uint8_t Lcr() const {
        return lcr_;
    }
    uint8_t Mcr() const {
        return mcr_;
    }
    uint8_t Ier() const {
        return ier_;
    }
    uint8_t Scr() const {
        return scr_;
    }
    bool FifoEnabled() const;
    uint8_t TriggerLevel() const;
    size_t RxCount() const {
        return rx_.size();
    }
    // Characters not yet sent: holding register or transmit FIFO, and shift register.
    size_t TxCount() const {
        return tx_.size() + (tsrBusy_ ? 1 : 0);
    }
    // Characters that went out on the line (not looped back).
    uint64_t LineCharacters() const {
        return lineCharacters_;
    }

private:
    // What a read changes besides giving its value: RBR takes the received
    // character, IIR naming the THR-empty interrupt clears it, LSR clears
    // its error bits and MSR its change bits when any are set.
    enum class ReadEffect : uint8_t {
        NONE,
        TAKE_CHARACTER,
        CLEAR_THR_INTERRUPT,
        CLEAR_LINE_ERRORS,
        CLEAR_MODEM_DELTAS,
    };
    // The register dispatch of every read: the value a read of the register
    // gives now, and what it would change; changes nothing itself.
    uint8_t Look(uint8_t offset, ReadEffect& effect) const;
    void Apply(ReadEffect effect);
    uint8_t RbrNow() const;
    uint8_t ReadLatch(int byte) const;
    void WriteLatch(int byte, uint8_t value);
    void WriteThr(uint8_t value);
    void WriteIer(uint8_t value);
    void WriteFcr(uint8_t value);
    void WriteMcr(uint8_t value);

    uint64_t NextEventNs() const;
    bool FifoMode() const;
    bool Loopback() const;
    uint8_t ModemLines() const;
    bool RxTriggerReached() const;
    bool TimeoutDue() const;
    void StartNextCharacter(uint64_t atNs);
    void FinishCharacter();
    void ThrEmptied(uint64_t atNs);
    void Receive(uint8_t value, uint64_t atNs);

    const sim::Chip* chip_;

    // The registers the processor sees (IIR, LSR and MSR are computed).
    uint8_t rbr_ = 0;  // the last character handed to the processor
    uint8_t ier_;
    uint8_t fcr_;  // the enable bit and trigger field as programmed
    uint8_t lcr_;
    uint8_t mcr_;
    uint8_t scr_;
    uint16_t divisor_;
    uint8_t lsrErrors_ = 0;  // overrun; no parity, framing or break errors arise
    uint8_t msrDeltas_ = 0;

    // Receiver: the receive buffer register, or the receive FIFO.
    std::deque<uint8_t> rx_;
    uint64_t rxActivityNs_ = 0;  // last character received or read: the timeout timer

    // Transmitter: the holding register or transmit FIFO, then the shift register.
    std::deque<uint8_t> tx_;
    bool tsrBusy_ = false;
    uint8_t tsr_ = 0;
    bool tsrLooped_ = false;  // loopback was on when the character's frame began
    uint64_t tsrEndNs_ = 0;
    bool thrPending_ = false;  // the THR-empty interrupt source
    bool thrDue_ = false;      // a delayed THR-empty indication is on its way
    uint64_t thrDueNs_ = 0;
    bool txHeldTwo_ = false;  // the transmit FIFO held two characters since it was last empty
    uint64_t lineCharacters_ = 0;

    // The unstable register set.
    uint64_t latchWriteNs_[2] = {0, 0};
    bool latchWritten_[2] = {false, false};
    uint16_t latchReadback_;
    std::vector<uint8_t> rbrScript_;
    size_t scriptPosition_ = 0;

    uint8_t inputs_;  // the connector's input lines, MSR bits 7-4
    bool out2Wired_;

    uint64_t nowNs_ = 0;
};

// A UART on the I/O bus of a machine.
class UartDevice : public IoDevice {
public:
    UartDevice(Machine& machine, const UartConfig& config, const sim::Chip& chip);
    bool Claims(uint16_t port) const override;
    uint8_t Read8(uint16_t port) override;
    void Write8(uint16_t port, uint8_t value) override;
    std::optional<DeviceState> State() const override;
    bool QuietRead(uint16_t port, uint8_t& value, uint64_t& untilNs) override;

private:
    void DriveLine();

    Machine& machine_;
    UartConfig initial_;
    Uart uart_;
    uint8_t irq_;  // the line the output drives, or IRQ_NONE
};

}  // namespace sim
