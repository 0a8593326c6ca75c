#include "sim/chaos_device.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <memory>

namespace sim {

namespace {

constexpr uint8_t MODE_MASK = 0x03;
constexpr uint8_t EMPTY_STREAM = 0xFF;  // what an undriven data bus reads

std::string Hex(unsigned value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

}  // namespace

ChaosDevice::ChaosDevice(uint16_t base, const std::vector<uint8_t>& script) : base_(base), script_(script) {
    for (uint8_t r = 0; r < CHAOS_REGISTERS; ++r) {
        const size_t at = 2u * r;
        mode_[r] = at < script_.size() ? static_cast<uint8_t>(script_[at] & MODE_MASK) : uint8_t{CHAOS_FIXED};
        held_[r] = at + 1 < script_.size() ? script_[at + 1] : 0;
    }
}

bool ChaosDevice::Claims(uint16_t port) const {
    return static_cast<uint16_t>(port - base_) < CHAOS_REGISTERS;
}

uint8_t ChaosDevice::NextStreamByte() {
    if (script_.size() <= CHAOS_STREAM_START) return EMPTY_STREAM;
    const size_t length = script_.size() - CHAOS_STREAM_START;
    const uint8_t value = script_[CHAOS_STREAM_START + streamAt_];
    streamAt_ = (streamAt_ + 1) % length;
    return value;
}

uint8_t ChaosDevice::Read8(uint16_t port) {
    ++reads_;
    const uint8_t r = static_cast<uint8_t>(port - base_);
    switch (mode_[r]) {
        case CHAOS_STREAM:
            return NextStreamByte();
        case CHAOS_FLAKY:
            return static_cast<uint8_t>(held_[r] ^ NextStreamByte());
        default:  // FIXED keeps its value: writes to it are not stored
            return held_[r];
    }
}

// A register that holds its byte, or reads an empty stream, gives the same
// value until it is written.
bool ChaosDevice::QuietRead(uint16_t port, uint8_t& value, uint64_t& untilNs) {
    const uint8_t r = static_cast<uint8_t>(port - base_);
    const bool stream = mode_[r] == CHAOS_STREAM || mode_[r] == CHAOS_FLAKY;
    if (stream && script_.size() > CHAOS_STREAM_START) return false;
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
    const uint8_t r = static_cast<uint8_t>(port - base_);
    if (mode_[r] != CHAOS_FIXED) held_[r] = value;
}

void ChaosDevice::Report(std::string& json) const {
    nlohmann::ordered_json j;
    j["base"] = Hex(base_, 4);
    j["chip"] = "chaos";
    j["script"] = nlohmann::ordered_json::array();
    for (uint8_t b : script_) j["script"].push_back(Hex(b, 2));
    j["reads"] = reads_;
    j["writes"] = writes_;
    json = j.dump();
}

std::string ChaosDevice::Summary() const {
    char line[96];
    std::snprintf(line, sizeof line, "chaos device at %04X: %llu reads, %llu writes", base_,
                  static_cast<unsigned long long>(reads_), static_cast<unsigned long long>(writes_));
    return line;
}

void AddChaosDevices(Machine& machine) {
    for (const UartConfig& config : machine.Config().uarts) {
        if (config.chip == "chaos")
            machine.AddDevice(std::make_unique<ChaosDevice>(config.base, config.script));
    }
}

}  // namespace sim
