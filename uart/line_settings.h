// The data rate and character format of the current port.
#pragma once

#include <stdint.h>

constexpr uint8_t RATE_INDEX_COUNT = 14;
constexpr uint8_t MEASUREMENT_RATE_INDEX = 14;  // divisor 11, about 10473 bit/s
constexpr uint8_t FORMAT_INDEX_COUNT = 11;
constexpr uint8_t FORMAT_8N1 = 1;
constexpr uint8_t RATE_2400 = 5;

extern const uint16_t DivisorTable[RATE_INDEX_COUNT];
extern const uint8_t FormatTable[FORMAT_INDEX_COUNT];

// Loads the divisor of rate index 1 to 14; false (latch untouched) otherwise.
bool SetLineRate(uint8_t rateIndex);
// Loads LCR bits 0-5 from format index 1 to 11; break and DLAB stay.
void SetCharacterFormat(uint8_t formatIndex);
