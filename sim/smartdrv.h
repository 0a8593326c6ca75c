// A disk cache that answers the SMARTDRV multiplex interface (INT 2Fh
// AX=4A10h) with one caching status byte per drive.
#pragma once

#include <stdint.h>

#include <map>
#include <vector>

#include "platform/platform.h"

namespace sim {

// One INT 2Fh AX=4A10h call as the cache saw it, with its answer.
struct SmartdrvCall {
    uint16_t bx;
    uint16_t cx;
    uint8_t dl;
    uint16_t bp;
    uint16_t axOut;
    uint8_t dlOut;
};

class SmartdrvCache {
public:
    // Drive letter ('A' to 'Z') to status byte: bit 7 set = read caching
    // off, bit 6 set = write caching off. Drives not named are not cached.
    explicit SmartdrvCache(const std::map<char, uint8_t>& drives);

    // Answers an INT 2Fh call; false when the call is not for the cache.
    bool Answer(uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx, uint16_t bp, MultiplexResult& result);

    // The status of every cached drive by letter, as it is now.
    std::map<char, uint8_t> Drives() const;
    const std::vector<SmartdrvCall>& Calls() const {
        return calls_;
    }

private:
    bool DriveFunction(uint8_t action, uint16_t number, MultiplexResult& result);

    struct Drive {
        uint8_t status;
        bool cached;  // named with a status other than 0xFF
    };
    std::map<uint16_t, Drive> drives_;  // by drive number, 0 = A:
    std::vector<SmartdrvCall> calls_;
};

}  // namespace sim
