// Words of the BIOS data area (segment 0040h) that the programs use.
#pragma once

#include <stdint.h>

// The COM address words of slots 1 to 4 (COM1 to COM4), 0040:0000 to
// 0040:0006: a port's base address, 0 for none.
constexpr uint8_t BIOS_COM_SLOTS = 4;
constexpr uint16_t BiosComOffset(uint8_t slot) {
    return static_cast<uint16_t>(2 * (slot - 1));
}

// The low word of the timer tick count, 0040:006C; the BIOS timer interrupt
// adds one about 18.2 times a second.
constexpr uint16_t BIOS_TICK_OFFSET = 0x6C;
