// An 8514/A-compatible display adapter: the two registers start-up looks at.
#pragma once

#include <stdint.h>

#include "sim/machine.h"

namespace sim {

class Display8514 : public IoDevice {
public:
    static constexpr uint16_t SUBSYSTEM_CONTROL = 0x42E8;
    static constexpr uint16_t ERROR_TERM = 0x92E8;

    bool Claims(uint16_t port) const override;
    uint8_t Read8(uint16_t port) override;
    void Write8(uint16_t port, uint8_t value) override;
    uint16_t Read16(uint16_t port) override;
    void Write16(uint16_t port, uint16_t value) override;

private:
    uint16_t errorTerm_ = 0;
};

}  // namespace sim
