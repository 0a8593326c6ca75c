// The flags of the programs' records: a byte that is FLAG_SET (FFh) or
// FLAG_CLEAR (0), always tested with IsSet.
#pragma once

#include <stdint.h>

constexpr uint8_t FLAG_SET = 0xFF;
constexpr uint8_t FLAG_CLEAR = 0;

constexpr bool IsSet(uint8_t flag) {
    return flag != FLAG_CLEAR;
}
