// A device on the simulated PC's I/O bus.
#pragma once

#include <stdint.h>

#include <optional>

#include "sim/device_state.h"

namespace sim {

// A device that decodes some addresses of the I/O space. Reads of addresses
// that no device claims give 0xFF; writes to them are swallowed.
class IoDevice {
public:
    virtual ~IoDevice() = default;
    virtual bool Claims(uint16_t port) const = 0;
    virtual uint8_t Read8(uint16_t port) = 0;
    virtual void Write8(uint16_t port, uint8_t value) = 0;
    // 16-bit accesses: by default two byte accesses, low address first.
    virtual uint16_t Read16(uint16_t port);
    virtual void Write16(uint16_t port, uint16_t value);
    // What the device shows of itself now, for the report and the summary;
    // nothing for a device that is no part of the machine file's "uarts".
    virtual std::optional<DeviceState> State() const {
        return std::nullopt;
    }
    // Whether a read of `port` now would change nothing in the device, and
    // what it would give: then reads give that value, changing nothing,
    // until `untilNs` (the device's next event of its own). A polling loop
    // over such reads may be accounted without making them (PollingSkip).
    virtual bool QuietRead(uint16_t port, uint8_t& value, uint64_t& untilNs) {
        (void)port;
        (void)value;
        (void)untilNs;
        return false;
    }
    // `count` reads of `port` were accounted without being made.
    virtual void SkippedReads(uint16_t port, uint64_t count) {
        (void)port;
        (void)count;
    }
};

}  // namespace sim
