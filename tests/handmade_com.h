// Small hand-made .COM images for the binary-mode tests: the bytes at 100h,
// with a layout that names no instruction.
#pragma once

#include <stdint.h>

#include <vector>

#include "sim/cpu/com_image.h"

inline sim::cpu::ComImage Handmade(std::vector<uint8_t> bytes, uint16_t handler = 0) {
    sim::cpu::ComImage image;
    image.fileName = "TEST.COM";
    image.bytes = std::move(bytes);
    image.codeStart = 0x100;
    image.codeEnd = image.imageEnd = image.bssEnd = static_cast<uint16_t>(0x100 + image.bytes.size());
    image.stackTop = 0xFFFE;
    image.guardHandler = handler;
    image.entry386 = 0x100;
    return image;
}

// mov ah,4Ch; int 21h: ends with AL as the exit code.
inline const std::vector<uint8_t> EXIT_WITH_AL = {0xB4, 0x4C, 0xCD, 0x21};

inline std::vector<uint8_t> Then(std::vector<uint8_t> bytes, const std::vector<uint8_t>& more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
    return bytes;
}
