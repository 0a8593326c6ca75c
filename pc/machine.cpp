#include "pc/machine.h"

#include "pc/flags.h"
#include "platform/platform.h"

PcRecord Pc;

namespace {

constexpr uint8_t CONFIG_MODEL_BYTE = 2;
constexpr uint8_t CONFIG_FEATURE_BYTE_1 = 5;
constexpr uint8_t FEATURE_MICRO_CHANNEL = 0x02;
constexpr uint8_t FEATURE_SECOND_PIC = 0x40;  // a second 8259 cascaded on IRQ 2

// Model bytes of the PC, PC/XT, PCjr and Convertible class: no real-time clock.
constexpr uint8_t MODEL_CONVERTIBLE = 0xF9;
constexpr uint8_t MODEL_XT_LATER = 0xFB;
constexpr uint8_t MODEL_AT = 0xFC;

// OS/2 DOS boxes report DOS 10 (OS/2 1.x) or 20 (OS/2 2.x and later).
constexpr uint8_t OS2_DOS_VERSION = 10;

constexpr uint16_t MULTIPLEX_WINDOWS_CHECK = 0x1600;
constexpr uint8_t WINDOWS_NONE = 0x00;
constexpr uint8_t WINDOWS_NONE_XMS = 0x80;

bool HasNoClock(uint8_t model) {
    return model == MODEL_CONVERTIBLE || model == MODEL_XT_LATER || model > MODEL_AT;
}

}  // namespace

void DetectMachine() {
    Pc.busType = BUS_ISA;
    SystemConfiguration table;
    const bool tablePresent = BiosSystemConfiguration(table);
    const uint8_t model = tablePresent ? table.bytes[CONFIG_MODEL_BYTE] : ReadRomModelByte();
    if (HasNoClock(model)) return;
    if (!BiosReadClockTime()) return;
    if (!tablePresent) return;
    if (table.bytes[CONFIG_FEATURE_BYTE_1] & FEATURE_MICRO_CHANNEL) Pc.busType = BUS_MICRO_CHANNEL;
}

bool HasSecondInterruptController() {
    SystemConfiguration table;
    if (BiosSystemConfiguration(table)) return (table.bytes[CONFIG_FEATURE_BYTE_1] & FEATURE_SECOND_PIC) != 0;
    // No table: the AT's model byte; the PC, XT, PCjr and Convertible have one.
    return ReadRomModelByte() == MODEL_AT;
}

void DetectHost() {
    if (DosVersion() >= OS2_DOS_VERSION) {
        Pc.multitasker = FLAG_SET;
        return;
    }
    const uint8_t al = static_cast<uint8_t>(Multiplex(MULTIPLEX_WINDOWS_CHECK, 0, 0, 0, 0).ax);
    if (al != WINDOWS_NONE && al != WINDOWS_NONE_XMS) Pc.multitasker = FLAG_SET;
}
