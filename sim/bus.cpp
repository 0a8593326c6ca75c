/*
 * Sends each 8- and 16-bit port access to the one device that decodes it, and counts it. The
 * constructor builds the motherboard's interrupt controllers and timer, and AddDevice adds the
 * cards. A port below 100h is offered to the board first, then to the cards in the order they were
 * added; the first device that claims it wins. With no device, a read gives FFh and a write is
 * dropped. Every access first passes NotePort, which adds to the access count and records each
 * port the first time it is seen.
 */
#include "sim/bus.h"

#include "sim/pic.h"
#include "sim/pit.h"

namespace sim {

namespace {

constexpr uint16_t BOARD_PORTS_END = 0x100;  // the motherboard's devices lie below 100h
constexpr uint8_t OPEN_BUS = 0xFF;           // what an address no device decodes reads

}  // namespace

uint16_t IoDevice::Read16(uint16_t port) {
    uint8_t low = Read8(port);
    // port + 1 is cut to 16 bits, so a word at FFFFh takes its high byte from port 0.
    uint8_t high = Read8(static_cast<uint16_t>(port + 1));
    return static_cast<uint16_t>(high << 8 | low);
}

void IoDevice::Write16(uint16_t port, uint16_t value) {
    Write8(port, static_cast<uint8_t>(value));
    Write8(static_cast<uint16_t>(port + 1), static_cast<uint8_t>(value >> 8));
}

// Sized to cover all 65536 port addresses, so any uint16_t port is a valid index.
Bus::Bus(const Clock& clock) : portSeen_(0x10000, false) {
    auto pic = std::make_unique<InterruptControllers>();
    // The raw pointer is taken before the move; moving the unique_ptr into board_ leaves the
    // object where it is, so the pointer stays valid.
    pic_ = pic.get();
    board_.push_back(std::move(pic));
    auto pit = std::make_unique<IntervalTimer>(clock);
    pit_ = pit.get();
    board_.push_back(std::move(pit));
}

Bus::~Bus() = default;

void Bus::AddDevice(std::unique_ptr<IoDevice> device) {
    cards_.push_back(std::move(device));
}

IoDevice* Bus::DeviceAt(uint16_t port) const {
    // A card at an address below 100h is reached only when no board device claims it.
    if (port < BOARD_PORTS_END) {
        for (const auto& d : board_) {
            if (d->Claims(port)) return d.get();
        }
    }
    for (const auto& d : cards_) {
        if (d->Claims(port)) return d.get();
    }
    return nullptr;
}

void Bus::NotePort(uint16_t port) {
    ++accesses_;
    if (!portSeen_[port]) {
        portSeen_[port] = true;
        portsTouched_.push_back(port);
    }
}

uint8_t Bus::Read8(uint16_t port) {
    NotePort(port);
    IoDevice* d = DeviceAt(port);
    return d ? d->Read8(port) : OPEN_BUS;
}

void Bus::Write8(uint16_t port, uint8_t value) {
    NotePort(port);
    if (IoDevice* d = DeviceAt(port)) d->Write8(port, value);
}

uint16_t Bus::Read16(uint16_t port) {
    NotePort(port);
    // Both byte addresses are noted, but only the low port's device is asked; its Read16 reads
    // both bytes itself.
    NotePort(static_cast<uint16_t>(port + 1));
    IoDevice* d = DeviceAt(port);
    // With no device, both bytes read as open bus: FFFFh.
    return d ? d->Read16(port) : static_cast<uint16_t>(OPEN_BUS << 8 | OPEN_BUS);
}

void Bus::Write16(uint16_t port, uint16_t value) {
    NotePort(port);
    NotePort(static_cast<uint16_t>(port + 1));
    if (IoDevice* d = DeviceAt(port)) d->Write16(port, value);
}

}  // namespace sim
