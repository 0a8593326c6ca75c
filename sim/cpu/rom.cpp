// The simulated ROM's interrupt handlers, as a BIOS has them: they run on
// the interrupted program's stack, save what they use, and call into the
// simulator (INT F0h-F2h, which only the ROM executes) for the work that is
// the machine's: the tick count, the keyboard buffer and break key, the
// masking of an unexpected line. The end of interrupt and the user timer
// tick (INT 1Ch) are the handlers' own instructions.
#include <cstring>

#include "sim/cpu/engine.h"
#include "sim/pic.h"

namespace sim::cpu {

namespace {

constexpr uint8_t CALL_TIMER = 0xF0;
constexpr uint8_t CALL_KEYBOARD = 0xF1;
constexpr uint8_t CALL_UNEXPECTED = 0xF2;

struct RomCode {
    FarPointer at;
    std::vector<uint8_t> bytes;
};

// INT 08h as the AT BIOS has it: interrupts back on at once (the
// controller still holds off the timer and every lower line), the count,
// INT 1Ch, the end of interrupt.
const RomCode TIMER = {BIOS_TIMER_HANDLER,
                       {
                           0xFB,              // sti
                           0x1E, 0x50, 0x52,  // push ds; push ax; push dx
                           0xCD, CALL_TIMER,  // the tick count and the midnight flag
                           0xCD, 0x1C,        // int 1Ch
                           0xFA,              // cli
                           0xB0, 0x20,        // mov al,20h
                           0xE6, 0x20,        // out 20h,al: end of interrupt
                           0x5A, 0x58, 0x1F,  // pop dx; pop ax; pop ds
                           0xCF,              // iret
                       }};

// INT 09h: the key into the buffer, or INT 1Bh for Ctrl-Break.
const RomCode KEYBOARD = {BIOS_KEYBOARD_HANDLER,
                          {
                              0x50, 0x53, 0x1E,     // push ax; push bx; push ds
                              0xCD, CALL_KEYBOARD,  // the key, and INT 1Bh through the program's vector
                              0xFA,                 // cli
                              0xB0, 0x20,           // mov al,20h
                              0xE6, 0x20,           // out 20h,al
                              0x1F, 0x5B, 0x58,     // pop ds; pop bx; pop ax
                              0xCF,                 // iret
                          }};

// Every other hardware line: the line in service is masked and ended.
const RomCode UNEXPECTED = {BIOS_UNEXPECTED_HANDLER,
                            {
                                0x50,                   // push ax
                                0xCD, CALL_UNEXPECTED,  // mask the line in service, end of interrupt
                                0x58,                   // pop ax
                                0xCF,                   // iret
                            }};

const RomCode RETURN = {BIOS_IRET, {0xCF}};

}  // namespace

// A hardware interrupt, with the handlers chained to it by resident
// programs (a mouse driver, a network redirector, a screen saver), may use
// this much of the interrupted program's stack. The ROM's own handlers take
// 18 bytes (the interrupt's 6, 6 saved, INT 1Ch's 6); the rest is what a
// program must leave for others, as DOS programs always had to.
const uint16_t HARDWARE_INTERRUPT_STACK = 512;

void LoadRom(BinaryProgram::Engine& e) {
    for (const RomCode* code : {&TIMER, &KEYBOARD, &UNEXPECTED, &RETURN}) {
        std::memcpy(e.At(Linear(code->at.segment, code->at.offset)), code->bytes.data(), code->bytes.size());
    }
}

void ServeRomInterrupt(BinaryProgram::Engine& e, uint8_t number) {
    Machine& m = *e.machine;
    // The 16-bit registers each handler saved, which it may use as it likes.
    std::vector<int> saved;
    switch (number) {
        case CALL_TIMER:
            m.TimerTick();
            saved = {UC_X86_REG_AX, UC_X86_REG_DX, UC_X86_REG_DS};
            break;
        case CALL_KEYBOARD:
            m.KeyboardInterrupt();
            saved = {UC_X86_REG_AX, UC_X86_REG_BX, UC_X86_REG_DS};
            break;
        case CALL_UNEXPECTED:
            m.UnexpectedInterrupt();
            saved = {UC_X86_REG_AX};
            break;
        default:
            // INT 1Ch: through the vector table, to the ROM's IRET or to
            // whatever a program hooked there.
            e.EnterInterrupt(number);
            return;
    }
    if (e.untidiness.clean) return;
    for (int reg : saved) e.SetReg(reg, static_cast<uint16_t>(e.junk.Next()));
    e.ScribbleBelowStack(HARDWARE_INTERRUPT_STACK);
}

}  // namespace sim::cpu
