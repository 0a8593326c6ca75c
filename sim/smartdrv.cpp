/*
 * Keeps one status byte per named drive and answers INT 2Fh AX=4A10h calls from that table. Answer
 * sorts BX into install check, flush, reset or drive caching, and DriveFunction reads or changes a
 * drive's bits. Each claimed call is logged with its answer, and Drives() turns the table back
 * into letters.
 */
#include "sim/smartdrv.h"

namespace sim {

namespace {

constexpr uint16_t SMARTDRV_MULTIPLEX = 0x4A10;
constexpr uint16_t SMARTDRV_SIGNATURE = 0xBABE;
constexpr uint16_t INSTALL_CHECK = 0;
constexpr uint16_t INSTALL_CHECK_CX = 0xEBAB;
constexpr uint16_t FLUSH = 1;
constexpr uint16_t RESET = 2;
constexpr uint16_t DRIVE_CACHING = 3;

// DL of the drive caching function.
constexpr uint8_t GET_STATUS = 0;
constexpr uint8_t READ_ON = 1;
constexpr uint8_t READ_OFF = 2;
constexpr uint8_t WRITE_ON = 3;
constexpr uint8_t WRITE_OFF = 4;

constexpr uint8_t STATUS_READ_OFF = 0x80;
constexpr uint8_t STATUS_WRITE_OFF = 0x40;
constexpr uint8_t STATUS_NOT_CACHED = 0xFF;

}  // namespace

SmartdrvCache::SmartdrvCache(const std::map<char, uint8_t>& drives) {
    for (const auto& [letter, status] : drives) {
        // 'C' becomes drive number 2, the number DriveFunction looks up from BP. A drive named
        // with STATUS_NOT_CACHED is kept but marked uncached.
        drives_[static_cast<uint16_t>(letter - 'A')] = Drive{status, status != STATUS_NOT_CACHED};
    }
}

bool SmartdrvCache::Answer(uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx, uint16_t bp,
                           MultiplexResult& result) {
    if (ax != SMARTDRV_MULTIPLEX) return false;
    const uint8_t dl = static_cast<uint8_t>(dx);
    // The result starts as the caller's AX and DL. So a claimed call that goes unanswered, such as
    // an unknown BX, returns AX unchanged.
    result = MultiplexResult{ax, dl};
    bool answered = false;
    switch (bx) {
        case INSTALL_CHECK:
            answered = cx == INSTALL_CHECK_CX;
            break;
        case FLUSH:
        case RESET:
            answered = true;  // the cache holds no data: nothing to write back or drop
            break;
        case DRIVE_CACHING:
            answered = DriveFunction(dl, bp, result);
            break;
        default:
            break;
    }
    if (answered) result.ax = SMARTDRV_SIGNATURE;
    // Every call with AX=4A10h is logged and claimed, whether answered or not.
    calls_.push_back(SmartdrvCall{bx, cx, dl, bp, result.ax, result.dl});
    return true;
}

// Switches for a drive the cache does not handle are answered and ignored.
bool SmartdrvCache::DriveFunction(uint8_t action, uint16_t number, MultiplexResult& result) {
    auto it = drives_.find(number);
    // Example: C: with status 0, DL=2 (READ_OFF) and BP=2 sets bit 7, giving 80h. A drive not
    // named or uncached leaves setBit idle and reads back STATUS_NOT_CACHED.
    Drive* drive = it != drives_.end() && it->second.cached ? &it->second : nullptr;
    const auto setBit = [drive](uint8_t bit, bool set) {
        if (drive) drive->status = static_cast<uint8_t>(set ? drive->status | bit : drive->status & ~bit);
    };
    switch (action) {
        case GET_STATUS:
            result.dl = drive ? drive->status : STATUS_NOT_CACHED;
            return true;
        case READ_ON:
        case READ_OFF:
            setBit(STATUS_READ_OFF, action == READ_OFF);
            return true;
        case WRITE_ON:
        case WRITE_OFF:
            setBit(STATUS_WRITE_OFF, action == WRITE_OFF);
            return true;
        default:
            return false;
    }
}

std::map<char, uint8_t> SmartdrvCache::Drives() const {
    std::map<char, uint8_t> drives;
    for (const auto& [number, drive] : drives_) drives[static_cast<char>('A' + number)] = drive.status;
    return drives;
}

}  // namespace sim
