// Numbers as the machine file, the report and the fault messages write them.
#pragma once

#include <stdint.h>

#include <cstdio>
#include <string>

namespace sim {

// At least `digits` upper-case hex digits: "03F8".
inline std::string HexDigits(uint64_t value, int digits) {
    char text[24];
    std::snprintf(text, sizeof text, "%0*llX", digits, static_cast<unsigned long long>(value));
    return text;
}

// The same after "0x": "0x03F8".
inline std::string Hex(uint64_t value, int digits) {
    return "0x" + HexDigits(value, digits);
}

}  // namespace sim
