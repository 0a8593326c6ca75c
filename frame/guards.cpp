/*
 * Keeps the machine still while a program works on the serial hardware, and puts it back
 * afterwards, with everything it found kept in Frame.guards. InstallBreakGuards saves INT 1Bh and
 * INT 23h, points both at the break guard handler in this code segment and turns DOS BREAK off.
 * RemoveBreakGuards undoes this only if guardsInstalled is set. SuspendDiskCache finds SMARTDRV
 * through multiplex 4A10h, flushes and resets it, then records and switches off caching for each
 * drive C: to Z:. ResumeDiskCache acts only when cacheSuspended is set and switches back on just
 * what had been on.
 */
#include "frame/guards.h"

#include "pc/flags.h"
#include "platform/platform.h"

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
    // Drive 2 (C:) is entry 0 and drive 25 (Z:) is entry 23.
    return Frame.guards.driveCacheStates[drive - FIRST_CACHED_DRIVE];
}

void SuspendDrive(uint8_t drive) {
    const MultiplexResult status = DriveCall(drive, CACHE_GET_STATUS);
    // If the cache gives no answer or the drive is not cached (FFh), the entry stays
    // DRIVE_NOT_SAVED, so ResumeDrive leaves that drive alone.
    if (status.ax != SMARTDRV_SIGNATURE || status.dl == STATUS_NOT_CACHED) return;
    DriveEntry(drive) = status.dl;
    // Write-behind is stopped before read caching.
    if (!(status.dl & STATUS_WRITE_OFF)) DriveCall(drive, CACHE_WRITE_OFF);
    // A set bit means that kind of caching was already off when found, so only what was on is
    // switched off.
    if (!(status.dl & STATUS_READ_OFF)) DriveCall(drive, CACHE_READ_OFF);
}

void ResumeDrive(uint8_t drive) {
    const uint8_t saved = DriveEntry(drive);
    if (saved == DRIVE_NOT_SAVED) return;
    // Only the kinds that were on are switched back on; a saved status of 80h (read off) turns on
    // write caching alone.
    if (!(saved & STATUS_WRITE_OFF)) DriveCall(drive, CACHE_WRITE_ON);
    if (!(saved & STATUS_READ_OFF)) DriveCall(drive, CACHE_READ_ON);
}

}  // namespace

void InstallBreakGuards() {
    GuardRecord& g = Frame.guards;
    const uint16_t codeSegment = CodeSegment();
    const FarPointer handler{BreakGuardHandlerOffset(), codeSegment};
    // No Ctrl-Break may arrive while a vector is half changed.
    DisableInterrupts();
    for (uint8_t i = 0; i < GUARDED_VECTOR_COUNT; ++i) {
        g.savedVectors[i] = DosGetVector(GUARDED_INTERRUPTS[i]);
        DosSetVector(GUARDED_INTERRUPTS[i], handler);
    }
    EnableInterrupts();
    g.savedBreakState = DosGetBreak();
    DosSetBreak(BREAK_OFF);
    g.guardsInstalled = FLAG_SET;
}

void RemoveBreakGuards() {
    const GuardRecord& g = Frame.guards;
    // Before install, savedVectors hold nothing worth restoring.
    if (!IsSet(g.guardsInstalled)) return;
    DosSetBreak(g.savedBreakState);
    DisableInterrupts();
    for (uint8_t i = 0; i < GUARDED_VECTOR_COUNT; ++i) DosSetVector(GUARDED_INTERRUPTS[i], g.savedVectors[i]);
    EnableInterrupts();
}

void SuspendDiskCache() {
    const MultiplexResult check =
        Multiplex(SMARTDRV_MULTIPLEX, SMARTDRV_INSTALL_CHECK, SMARTDRV_INSTALL_CHECK_CX, 0, 0);
    if (check.ax != SMARTDRV_SIGNATURE) return;
    SmartdrvCall(SMARTDRV_FLUSH);
    SmartdrvCall(SMARTDRV_RESET);
    // Clearing every entry first means drives that SuspendDrive skips are skipped by ResumeDrive
    // too.
    for (uint8_t& status : Frame.guards.driveCacheStates) status = DRIVE_NOT_SAVED;
    for (uint8_t drive = FIRST_CACHED_DRIVE; drive <= LAST_CACHED_DRIVE; ++drive) SuspendDrive(drive);
    Frame.guards.cacheSuspended = FLAG_SET;
}

void ResumeDiskCache() {
    if (!IsSet(Frame.guards.cacheSuspended)) return;
    for (uint8_t drive = FIRST_CACHED_DRIVE; drive <= LAST_CACHED_DRIVE; ++drive) ResumeDrive(drive);
    SmartdrvCall(SMARTDRV_RESET);
}
