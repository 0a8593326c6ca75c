#include "sim/uart_model.h"

#include <algorithm>

#include "sim/uart_registers.h"

namespace sim {

using namespace uart16550;

namespace {

constexpr uint64_t NS_PER_S = 1000000000;
constexpr uint8_t LSR_ERRORS = LSR_OE | LSR_PE | LSR_FE | LSR_BI;

// A divisor of 0 makes the baud-rate counter run through all 65536 states.
uint32_t EffectiveDivisor(uint16_t divisor) {
    return divisor == 0 ? 0x10000u : divisor;
}

// Start, data and parity bits, and the stop bits, in half bits.
unsigned FrameHalfBits(uint8_t lcr) {
    const unsigned parity = (lcr & LCR_PEN) ? 1 : 0;
    return 2 * (1 + DataBits(lcr) + parity) + StopHalfBits(lcr);
}

uint8_t TriggerBits(uint8_t level) {
    switch (level) {
        case 4:
            return FCR_RCVR_TRIGGER_4;
        case 8:
            return FCR_RCVR_TRIGGER_8;
        case 14:
            return FCR_RCVR_TRIGGER_14;
        default:
            return FCR_RCVR_TRIGGER_1;
    }
}

}  // namespace

unsigned DataBits(uint8_t lcr) {
    return 5u + (lcr & LCR_WLS);
}

unsigned StopHalfBits(uint8_t lcr) {
    if (!(lcr & LCR_STB)) return 2;
    return DataBits(lcr) == 5 ? 3 : 4;
}

uint64_t BitNs(uint16_t divisor) {
    return uint64_t(UART_CLOCKS_PER_BIT) * EffectiveDivisor(divisor) * NS_PER_S / UART_CLOCK_HZ;
}

uint64_t FrameNs(uint16_t divisor, uint8_t lcr) {
    return uint64_t(FrameHalfBits(lcr)) * UART_CLOCKS_PER_BIT * EffectiveDivisor(divisor) * NS_PER_S /
           (2 * uint64_t(UART_CLOCK_HZ));
}

// ---------------------------------------------------------------------------
// The UART record
// ---------------------------------------------------------------------------

Uart::Uart(const UartConfig& config, const sim::Chip& chip)
    : chip_(&chip),
      ier_(config.ier & IER_IMPLEMENTED),
      fcr_(TriggerBits(config.fifo.trigger)),
      lcr_(config.lcr),
      mcr_(config.mcr & MCR_IMPLEMENTED),
      scr_(config.scr),
      divisor_(config.divisor),
      latchReadback_(config.latchReadback.value_or(0x0000)),
      rbrScript_(config.rbrScript),
      inputs_(config.inputs & MSR_LINES),
      out2Wired_(config.out2Wired) {
    if (chip.fifo != FifoKind::NONE && config.fifo.enabled) fcr_ |= FCR_FIFO_ENABLE;
    msrDeltas_ = config.msrDeltas & MSR_DELTAS;
    // The holding register starts empty, so an enabled THR-empty interrupt is pending.
    thrPending_ = (ier_ & IER_ETBEI) != 0;
}

uint8_t Uart::Read(uint8_t offset, uint64_t nowNs) {
    CatchUp(nowNs);
    ReadEffect effect;
    const uint8_t value = Look(offset, effect);
    Apply(effect);
    return value;
}

// A polling loop may be accounted over reads that change nothing.
bool Uart::QuietRead(uint8_t offset, uint64_t nowNs, uint8_t& value, uint64_t& untilNs) {
    CatchUp(nowNs);
    ReadEffect effect;
    value = Look(offset, effect);
    if (effect != ReadEffect::NONE) return false;
    untilNs = NextEventNs();
    return true;
}

uint8_t Uart::Look(uint8_t offset, ReadEffect& effect) const {
    effect = ReadEffect::NONE;
    const bool dlab = (lcr_ & LCR_DLAB) != 0;
    switch (offset) {
        case RBR:
            if (dlab) return ReadLatch(0);
            effect = ReadEffect::TAKE_CHARACTER;
            return RbrNow();
        case IER:
            return dlab ? ReadLatch(1) : ier_;
        case IIR: {
            const uint8_t iir = Iir();
            if ((iir & (IIR_ID | IIR_NO_INTERRUPT_PENDING)) == IIR_ID_THR_EMPTY)
                effect = ReadEffect::CLEAR_THR_INTERRUPT;
            return iir;
        }
        case LCR:
            return lcr_;
        case MCR:
            return mcr_;
        case LSR:
            if (lsrErrors_ != 0) effect = ReadEffect::CLEAR_LINE_ERRORS;
            return Lsr();
        case MSR:
            if (msrDeltas_ != 0) effect = ReadEffect::CLEAR_MODEM_DELTAS;
            return Msr();
        default:
            return chip_->scratch ? scr_ : 0xFF;
    }
}

void Uart::Apply(ReadEffect effect) {
    switch (effect) {
        case ReadEffect::NONE:
            return;
        case ReadEffect::TAKE_CHARACTER:
            if (!rx_.empty()) {
                rbr_ = rx_.front();
                rx_.pop_front();
            }
            rxActivityNs_ = nowNs_;
            if (chip_->latchUnstable && scriptPosition_ < rbrScript_.size()) ++scriptPosition_;
            return;
        case ReadEffect::CLEAR_THR_INTERRUPT:
            thrPending_ = false;
            return;
        case ReadEffect::CLEAR_LINE_ERRORS:
            lsrErrors_ = 0;
            return;
        case ReadEffect::CLEAR_MODEM_DELTAS:
            msrDeltas_ = 0;
            return;
    }
}

void Uart::Write(uint8_t offset, uint8_t value, uint64_t nowNs) {
    CatchUp(nowNs);
    const bool dlab = (lcr_ & LCR_DLAB) != 0;
    switch (offset) {
        case THR:
            return dlab ? WriteLatch(0, value) : WriteThr(value);
        case IER:
            return dlab ? WriteLatch(1, value) : WriteIer(value);
        case FCR:
            return WriteFcr(value);
        case LCR:
            lcr_ = value;
            return;
        case MCR:
            return WriteMcr(value);
        case SCR:
            if (chip_->scratch) scr_ = value;
            return;
        default:
            return;  // LSR and MSR writes are for factory testing only
    }
}

// The one place that decides IIR, in the chip's priority order: receiver
// line status, received data available or character timeout, transmitter
// holding register empty, modem status.
uint8_t Uart::Iir() const {
    uint8_t id = IIR_NO_INTERRUPT_PENDING;
    if ((ier_ & IER_ELSI) && (lsrErrors_ & LSR_ERRORS)) {
        id = IIR_ID_RECEIVER_LINE_STATUS;
    } else if ((ier_ & IER_ERBFI) && RxTriggerReached()) {
        id = IIR_ID_RECEIVED_DATA;
    } else if ((ier_ & IER_ERBFI) && TimeoutDue()) {
        id = IIR_ID_CHARACTER_TIMEOUT;
    } else if ((ier_ & IER_ETBEI) && thrPending_) {
        id = IIR_ID_THR_EMPTY;
    } else if ((ier_ & IER_EDSSI) && msrDeltas_ != 0) {
        id = IIR_ID_MODEM_STATUS;
    }
    uint8_t fifoBits = 0;
    if (FifoEnabled()) fifoBits = chip_->fifo == FifoKind::WORKING ? IIR_FIFOS_ENABLED : IIR_FIFOS_UNUSABLE;
    return static_cast<uint8_t>(id | fifoBits);
}

uint8_t Uart::Lsr() const {
    uint8_t lsr = lsrErrors_;
    if (!rx_.empty()) lsr |= LSR_DR;
    if (tx_.empty()) lsr |= LSR_THRE;
    if (tx_.empty() && !tsrBusy_) lsr |= LSR_TEMT;
    return lsr;
}

uint8_t Uart::Msr() const {
    return static_cast<uint8_t>(ModemLines() | msrDeltas_);
}

bool Uart::FifoEnabled() const {
    return chip_->fifo != FifoKind::NONE && (fcr_ & FCR_FIFO_ENABLE) != 0;
}

uint8_t Uart::TriggerLevel() const {
    static const uint8_t LEVELS[] = {1, 4, 8, 14};
    return LEVELS[(fcr_ & FCR_RCVR_TRIGGER) >> 6];
}

// ---------------------------------------------------------------------------
// Register handlers
// ---------------------------------------------------------------------------

// The character a read of RBR gives: the oldest one received, or the last
// one handed over again; the unstable register set answers its script
// instead, the last value again once it is used up.
uint8_t Uart::RbrNow() const {
    if (chip_->latchUnstable && !rbrScript_.empty())
        return rbrScript_[std::min(scriptPosition_, rbrScript_.size() - 1)];
    return rx_.empty() ? rbr_ : rx_.front();
}

// The unstable register set reads back a written latch byte for a short
// while only, then the byte of its fixed read-back value.
uint8_t Uart::ReadLatch(int byte) const {
    const int shift = 8 * byte;
    if (chip_->latchUnstable &&
        (!latchWritten_[byte] || nowNs_ - latchWriteNs_[byte] >= UNSTABLE_LATCH_HOLD_NS))
        return static_cast<uint8_t>(latchReadback_ >> shift);
    return static_cast<uint8_t>(divisor_ >> shift);
}

// On the unstable register set every latch write also starts the scripted
// receive-buffer values from the beginning.
void Uart::WriteLatch(int byte, uint8_t value) {
    const int shift = 8 * byte;
    divisor_ = static_cast<uint16_t>((divisor_ & ~(0xFF << shift)) | (value << shift));
    latchWritten_[byte] = true;
    latchWriteNs_[byte] = nowNs_;
    scriptPosition_ = 0;
}

void Uart::WriteThr(uint8_t value) {
    thrPending_ = false;
    thrDue_ = false;
    if (FifoMode()) {
        if (tx_.size() < UART_FIFO_DEPTH) tx_.push_back(value);  // a full FIFO takes no more
        if (tx_.size() >= 2) txHeldTwo_ = true;
    } else if (tx_.empty()) {
        tx_.push_back(value);
    } else {
        tx_.back() = value;  // the holding register is overwritten
    }
    StartNextCharacter(nowNs_);
}

// Turning the THR-empty interrupt on while the holding register is empty
// raises it, even when an IIR read had cleared it before.
void Uart::WriteIer(uint8_t value) {
    const uint8_t changed = static_cast<uint8_t>((ier_ ^ value) & IER_ETBEI);
    ier_ = value & IER_IMPLEMENTED;
    if (changed) {
        thrPending_ = (ier_ & IER_ETBEI) && tx_.empty();
        if (thrPending_) thrDue_ = false;
    }
}

// FCR bits other than the enable bit are programmed only together with it.
// Changing the enable bit clears both FIFOs, and the THR-empty interrupt
// that follows comes at once.
void Uart::WriteFcr(uint8_t value) {
    if (chip_->fifo == FifoKind::NONE) return;
    const bool enable = (value & FCR_FIFO_ENABLE) != 0;
    const bool changed = enable != ((fcr_ & FCR_FIFO_ENABLE) != 0);
    fcr_ = enable ? static_cast<uint8_t>(value & (FCR_FIFO_ENABLE | FCR_RCVR_TRIGGER))
                  : static_cast<uint8_t>(fcr_ & FCR_RCVR_TRIGGER);
    if (chip_->fifo != FifoKind::WORKING) return;
    if (changed || (enable && (value & FCR_RCVR_FIFO_RESET))) rx_.clear();
    if (changed || (enable && (value & FCR_XMIT_FIFO_RESET))) {
        const bool held = !tx_.empty();
        tx_.clear();
        txHeldTwo_ = false;
        if (held || changed) {
            thrPending_ = true;
            thrDue_ = false;
        }
    }
}

// Modem status deltas: CTS, DSR and DCD on any change, RI on its trailing edge.
void Uart::WriteMcr(uint8_t value) {
    const uint8_t before = ModemLines();
    mcr_ = value & MCR_IMPLEMENTED;
    const uint8_t after = ModemLines();
    const uint8_t changed = static_cast<uint8_t>(before ^ after);
    if (changed & MSR_CTS) msrDeltas_ |= MSR_DCTS;
    if (changed & MSR_DSR) msrDeltas_ |= MSR_DDSR;
    if (changed & MSR_DCD) msrDeltas_ |= MSR_DDCD;
    if ((before & MSR_RI) && !(after & MSR_RI)) msrDeltas_ |= MSR_TERI;
}

// ---------------------------------------------------------------------------
// Receiver and transmitter
// ---------------------------------------------------------------------------

bool Uart::FifoMode() const {
    return chip_->fifo == FifoKind::WORKING && (fcr_ & FCR_FIFO_ENABLE);
}

bool Uart::Loopback() const {
    return (mcr_ & MCR_LOOP) != 0;
}

// In loopback the outputs drive the inputs: DTR->DSR, RTS->CTS, OUT1->RI,
// OUT2->DCD. Otherwise the inputs come from the connector: what the machine
// file attached there.
uint8_t Uart::ModemLines() const {
    if (!Loopback()) return inputs_;
    uint8_t lines = 0;
    if (mcr_ & MCR_DTR) lines |= MSR_DSR;
    if (mcr_ & MCR_RTS) lines |= MSR_CTS;
    if (mcr_ & MCR_OUT1) lines |= MSR_RI;
    if (mcr_ & MCR_OUT2) lines |= MSR_DCD;
    return lines & MSR_LINES;
}

// The chip's INTRPT output is high while an enabled interrupt is pending; on
// a PC card it reaches the bus through a gate that OUT2 opens. In loopback
// the OUT2 pin is held inactive (the bit goes to DCD instead), so the gate
// stays shut.
bool Uart::InterruptOutput() const {
    if (!out2Wired_ || Loopback() || !(mcr_ & MCR_OUT2)) return false;
    return (Iir() & IIR_NO_INTERRUPT_PENDING) == 0;
}

bool Uart::RxTriggerReached() const {
    if (!FifoMode()) return !rx_.empty();
    return rx_.size() >= TriggerLevel();
}

// FIFO mode only: characters wait and for four character times none was
// received and none read. (DOSBox raises it only when IER bit 0 was written
// after the FIFO was enabled; the 16550 data sheet knows no such condition.)
bool Uart::TimeoutDue() const {
    if (!FifoMode() || rx_.empty()) return false;
    return nowNs_ >= rxActivityNs_ + TIMEOUT_CHARACTERS * FrameNs(divisor_, lcr_);
}

void Uart::CatchUp(uint64_t nowNs) {
    for (;;) {
        uint64_t next = UINT64_MAX;
        if (tsrBusy_) next = tsrEndNs_;
        if (thrDue_ && thrDueNs_ < next) next = thrDueNs_;
        if (next > nowNs) break;
        if (thrDue_ && thrDueNs_ == next) {
            thrDue_ = false;
            thrPending_ = true;
        } else {
            FinishCharacter();
        }
    }
    nowNs_ = std::max(nowNs_, nowNs);
}

// The first time after now at which something changes by itself: a
// character ends, a delayed THR-empty indication comes, the receive FIFO's
// timeout falls due, an unstable latch forgets what was written.
uint64_t Uart::NextEventNs() const {
    uint64_t next = UINT64_MAX;
    const auto after = [&](uint64_t t) {
        if (t > nowNs_ && t < next) next = t;
    };
    if (tsrBusy_) after(tsrEndNs_);
    if (thrDue_) after(thrDueNs_);
    if (FifoMode() && !rx_.empty()) after(rxActivityNs_ + TIMEOUT_CHARACTERS * FrameNs(divisor_, lcr_));
    for (int byte = 0; byte < 2; ++byte) {
        if (chip_->latchUnstable && latchWritten_[byte]) after(latchWriteNs_[byte] + UNSTABLE_LATCH_HOLD_NS);
    }
    return next;
}

// The next character moves from the holding register or FIFO into the shift
// register; its frame is timed with the divisor and LCR of that moment.
void Uart::StartNextCharacter(uint64_t atNs) {
    if (tsrBusy_ || tx_.empty()) return;
    tsr_ = tx_.front();
    tx_.pop_front();
    tsrBusy_ = true;
    tsrLooped_ = Loopback();
    tsrEndNs_ = atNs + FrameNs(divisor_, lcr_);
    if (tx_.empty()) ThrEmptied(atNs);
}

// A character goes where its start bit went: switching loopback during its
// frame leaves the receiver or the line with a fragment only.
void Uart::FinishCharacter() {
    tsrBusy_ = false;
    if (tsrLooped_) {
        Receive(tsr_, tsrEndNs_);
    } else {
        ++lineCharacters_;
    }
    StartNextCharacter(tsrEndNs_);
}

// PC16550D: in FIFO mode the THR-empty indication is delayed by one
// character time less the last stop bit when the transmit FIFO has not held
// two characters at once since it was last empty. (DOSBox indicates at once.)
void Uart::ThrEmptied(uint64_t atNs) {
    if (FifoMode() && !txHeldTwo_) {
        thrDue_ = true;
        thrDueNs_ = atNs + FrameNs(divisor_, lcr_) - BitNs(divisor_);
    } else {
        thrPending_ = true;
    }
    txHeldTwo_ = false;
}

// A character arriving at a full receiver is an overrun: on the 16450 it
// overwrites the receive buffer, in FIFO mode it is lost and the FIFO kept.
void Uart::Receive(uint8_t value, uint64_t atNs) {
    const size_t capacity = FifoMode() ? UART_FIFO_DEPTH : 1;
    if (rx_.size() < capacity) {
        rx_.push_back(value);
    } else {
        lsrErrors_ |= LSR_OE;
        if (!FifoMode()) rx_.back() = value;
    }
    rxActivityNs_ = atNs;
}

// ---------------------------------------------------------------------------
// The device on the bus
// ---------------------------------------------------------------------------

UartDevice::UartDevice(Machine& machine, const UartConfig& config, const sim::Chip& chip)
    : machine_(machine), initial_(config), uart_(config, chip), irq_(WiredIrq(config)) {
    DriveLine();
}

bool UartDevice::Claims(uint16_t port) const {
    const uint32_t decoded = uart_.Chip().scratch ? REGISTER_COUNT : SCR;
    return port >= initial_.base && uint32_t(port) < uint32_t(initial_.base) + decoded;
}

uint8_t UartDevice::Read8(uint16_t port) {
    const uint8_t value = uart_.Read(static_cast<uint8_t>(port - initial_.base), machine_.NowNs());
    DriveLine();
    return value;
}

bool UartDevice::QuietRead(uint16_t port, uint8_t& value, uint64_t& untilNs) {
    return uart_.QuietRead(static_cast<uint8_t>(port - initial_.base), machine_.NowNs(), value, untilNs);
}

void UartDevice::Write8(uint16_t port, uint8_t value) {
    uart_.Write(static_cast<uint8_t>(port - initial_.base), value, machine_.NowNs());
    DriveLine();
}

// The output follows the UART's state as each access leaves it.
void UartDevice::DriveLine() {
    if (irq_ != IRQ_NONE) machine_.DriveIrq(irq_, this, uart_.InterruptOutput());
}

// The registers as they are now in the machine-file fields (the change bits
// no read has cleared yet among them), then what the status registers would
// read and what the buffers hold. What the UART was made with stays: its
// chip, the unstable register set's read-back value and script.
std::optional<DeviceState> UartDevice::State() const {
    Uart now = uart_;
    now.CatchUp(machine_.NowNs());
    DeviceState state{initial_, initial_, UartStatus{}};
    UartConfig& fields = state.now;
    fields.divisor = now.Divisor();
    fields.lcr = now.Lcr();
    fields.mcr = now.Mcr();
    fields.ier = now.Ier();
    fields.scr = now.Scr();
    fields.msrDeltas = now.Msr() & MSR_DELTAS;
    fields.fifo = FifoConfig{now.FifoEnabled(), now.TriggerLevel()};
    fields.script.clear();
    state.status =
        UartStatus{now.Iir(), now.Lsr(), now.Msr(), now.RxCount(), now.TxCount(), now.LineCharacters()};
    return state;
}

}  // namespace sim
