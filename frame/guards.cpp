#include "frame/guards.h"

#include "frame/switches.h"

GuardedVectorTable GuardedVectors = GUARDED_VECTORS_DEFAULT;
uint8_t savedBreakState = 0;
uint8_t guardsInstalled = FLAG_CLEAR;
uint8_t DriveCacheStates[CACHED_DRIVE_COUNT] = {
    DRIVE_NOT_SAVED, DRIVE_NOT_SAVED, DRIVE_NOT_SAVED, DRIVE_NOT_SAVED, DRIVE_NOT_SAVED, DRIVE_NOT_SAVED,
    DRIVE_NOT_SAVED, DRIVE_NOT_SAVED, DRIVE_NOT_SAVED, DRIVE_NOT_SAVED, DRIVE_NOT_SAVED, DRIVE_NOT_SAVED,
    DRIVE_NOT_SAVED, DRIVE_NOT_SAVED, DRIVE_NOT_SAVED, DRIVE_NOT_SAVED, DRIVE_NOT_SAVED, DRIVE_NOT_SAVED,
    DRIVE_NOT_SAVED, DRIVE_NOT_SAVED, DRIVE_NOT_SAVED, DRIVE_NOT_SAVED, DRIVE_NOT_SAVED, DRIVE_NOT_SAVED,
};
uint8_t cacheSuspended = FLAG_CLEAR;

namespace {

constexpr uint8_t BREAK_OFF = 0;

// The SMARTDRV multiplex interface: AX = 4A10h in every call, BX selects.
constexpr uint16_t SMARTDRV_MULTIPLEX = 0x4A10;
constexpr uint16_t SMARTDRV_INSTALL_CHECK = 0;
constexpr uint16_t SMARTDRV_INSTALL_CHECK_CX = 0xEBAB;
constexpr uint16_t SMARTDRV_SIGNATURE = 0xBABE;  // AX of a cache that answers
constexpr uint16_t SMARTDRV_FLUSH = 1;           // write all dirty buffers to disk
constexpr uint16_t SMARTDRV_RESET = 2;
constexpr uint16_t SMARTDRV_DRIVE_CACHING = 3;  // BP = drive (0 = A:), DL = one of these:
constexpr uint16_t CACHE_GET_STATUS = 0;
constexpr uint16_t CACHE_READ_ON = 1;
constexpr uint16_t CACHE_READ_OFF = 2;
constexpr uint16_t CACHE_WRITE_ON = 3;
constexpr uint16_t CACHE_WRITE_OFF = 4;

// Bits of a drive's status byte; 0xFF says the cache does not handle it.
constexpr uint8_t STATUS_READ_OFF = 0x80;
constexpr uint8_t STATUS_WRITE_OFF = 0x40;
constexpr uint8_t STATUS_NOT_CACHED = 0xFF;

MultiplexResult SmartdrvCall(uint16_t function) {
    return Multiplex(SMARTDRV_MULTIPLEX, function, 0, 0, 0);
}

MultiplexResult DriveCall(uint8_t drive, uint16_t action) {
    return Multiplex(SMARTDRV_MULTIPLEX, SMARTDRV_DRIVE_CACHING, 0, action, drive);
}

uint8_t& DriveEntry(uint8_t drive) {
    return DriveCacheStates[drive - FIRST_CACHED_DRIVE];
}

void SuspendDrive(uint8_t drive) {
    const MultiplexResult status = DriveCall(drive, CACHE_GET_STATUS);
    if (status.ax != SMARTDRV_SIGNATURE || status.dl == STATUS_NOT_CACHED) return;
    DriveEntry(drive) = status.dl;
    // Write-behind is stopped before read caching.
    if (!(status.dl & STATUS_WRITE_OFF)) DriveCall(drive, CACHE_WRITE_OFF);
    if (!(status.dl & STATUS_READ_OFF)) DriveCall(drive, CACHE_READ_OFF);
}

void ResumeDrive(uint8_t drive) {
    const uint8_t saved = DriveEntry(drive);
    if (saved == DRIVE_NOT_SAVED) return;
    if (!(saved & STATUS_WRITE_OFF)) DriveCall(drive, CACHE_WRITE_ON);
    if (!(saved & STATUS_READ_OFF)) DriveCall(drive, CACHE_READ_ON);
}

}  // namespace

void InstallBreakGuards() {
    const uint16_t codeSegment = CodeSegment();
    const uint16_t handler = BreakGuardHandlerOffset();
    // No Ctrl-Break may arrive while a vector is half changed.
    DisableInterrupts();
    for (uint16_t i = 0; i < GuardedVectors.count; ++i) {
        GuardedVector& entry = GuardedVectors.entries[i];
        entry.handler = handler;
        entry.saved = DosGetVector(entry.interrupt);
        DosSetVector(entry.interrupt, FarPointer{entry.handler, codeSegment});
    }
    EnableInterrupts();
    savedBreakState = DosGetBreak();
    DosSetBreak(BREAK_OFF);
    guardsInstalled = FLAG_SET;
}

void RemoveBreakGuards() {
    if (guardsInstalled != FLAG_SET) return;
    DosSetBreak(savedBreakState);
    DisableInterrupts();
    for (uint16_t i = 0; i < GuardedVectors.count; ++i) {
        const GuardedVector& entry = GuardedVectors.entries[i];
        DosSetVector(entry.interrupt, entry.saved);
    }
    EnableInterrupts();
}

void SuspendDiskCache() {
    const MultiplexResult check =
        Multiplex(SMARTDRV_MULTIPLEX, SMARTDRV_INSTALL_CHECK, SMARTDRV_INSTALL_CHECK_CX, 0, 0);
    if (check.ax != SMARTDRV_SIGNATURE) return;
    SmartdrvCall(SMARTDRV_FLUSH);
    SmartdrvCall(SMARTDRV_RESET);
    for (uint8_t drive = FIRST_CACHED_DRIVE; drive <= LAST_CACHED_DRIVE; ++drive) SuspendDrive(drive);
    cacheSuspended = FLAG_SET;
}

void ResumeDiskCache() {
    if (cacheSuspended != FLAG_SET) return;
    for (uint8_t drive = FIRST_CACHED_DRIVE; drive <= LAST_CACHED_DRIVE; ++drive) ResumeDrive(drive);
    SmartdrvCall(SMARTDRV_RESET);
}
