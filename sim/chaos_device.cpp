#include "sim/chaos_device.h"

namespace sim {

namespace {

constexpr uint8_t MODE_MASK = 0x03;
constexpr uint8_t EMPTY_STREAM = 0xFF;  // what an undriven data bus reads

}  // namespace

ChaosDevice::ChaosDevice(Machine& machine, const UartConfig& config) : machine_(machine), config_(config) {
    const std::vector<uint8_t>& script = config_.script;
    for (uint8_t r = 0; r < CHAOS_REGISTERS; ++r) {
        const size_t at = 2u * r;
        mode_[r] = at < script.size() ? static_cast<uint8_t>(script[at] & MODE_MASK) : uint8_t{CHAOS_FIXED};
        held_[r] = at + 1 < script.size() ? script[at + 1] : 0;
    }
}

bool ChaosDevice::Claims(uint16_t port) const {
    return static_cast<uint16_t>(port - config_.base) < CHAOS_REGISTERS;
}

uint8_t ChaosDevice::NextStreamByte() {
    if (config_.script.size() <= CHAOS_STREAM_START) return EMPTY_STREAM;
    const size_t length = config_.script.size() - CHAOS_STREAM_START;
    const uint8_t value = config_.script[CHAOS_STREAM_START + streamAt_];
    streamAt_ = (streamAt_ + 1) % length;
    return value;
}

uint8_t ChaosDevice::Read8(uint16_t port) {
    ++reads_;
    const uint8_t r = static_cast<uint8_t>(port - config_.base);
    uint8_t value = held_[r];  // FIXED keeps its value: writes to it are not stored
    if (mode_[r] == CHAOS_STREAM) value = NextStreamByte();
    if (mode_[r] == CHAOS_FLAKY) value = static_cast<uint8_t>(held_[r] ^ NextStreamByte());
    DriveLine();
    return value;
}

// A register that holds its byte, or reads an empty stream, gives the same
// value until it is written; a device wired to a line moves it at every read.
bool ChaosDevice::QuietRead(uint16_t port, uint8_t& value, uint64_t& untilNs) {
    if (config_.irq < IRQ_LINES) return false;
    const uint8_t r = static_cast<uint8_t>(port - config_.base);
    const bool stream = mode_[r] == CHAOS_STREAM || mode_[r] == CHAOS_FLAKY;
    if (stream && config_.script.size() > CHAOS_STREAM_START) return false;
    value = mode_[r] == CHAOS_STREAM  ? EMPTY_STREAM
            : mode_[r] == CHAOS_FLAKY ? static_cast<uint8_t>(held_[r] ^ EMPTY_STREAM)
                                      : held_[r];
    untilNs = UINT64_MAX;
    return true;
}

void ChaosDevice::SkippedReads(uint16_t, uint64_t count) {
    reads_ += count;
}

void ChaosDevice::Write8(uint16_t port, uint8_t value) {
    ++writes_;
    const uint8_t r = static_cast<uint8_t>(port - config_.base);
    if (mode_[r] != CHAOS_FIXED) held_[r] = value;
    DriveLine();
}

void ChaosDevice::DriveLine() {
    if (config_.irq >= IRQ_LINES) return;
    const uint8_t pattern = config_.script.empty() ? 0 : config_.script[0];
    machine_.DriveIrq(config_.irq, this, (pattern >> ((reads_ + writes_) % 8) & 1) != 0);
}

// Its base and script are all a chaos device is made of; neither changes.
std::optional<DeviceState> ChaosDevice::State() const {
    return DeviceState{config_, config_, ChaosActivity{reads_, writes_}};
}

}  // namespace sim
