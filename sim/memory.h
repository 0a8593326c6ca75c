// The memory of the simulated PC that the programs reach through platform
// operations: the interrupt vector table at 0000:0000, the BIOS data area at
// 0040:0000, and the program's PSP and environment block as DOS loaded them.
#pragma once

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "sim/machine_config.h"

namespace sim {

// The BIOS data area at 0040:0000 and the fields of it the machine keeps.
constexpr uint16_t BIOS_DATA_SIZE = 0x100;
constexpr uint16_t BIOS_TICK_OFFSET = 0x6C;       // low word of the 32-bit tick count
constexpr uint16_t BIOS_TICK_HIGH_OFFSET = 0x6E;  // and its high word
constexpr uint16_t BIOS_MIDNIGHT_FLAG = 0x70;     // byte; set when the count passed midnight
// The tick count of a whole day: the BIOS sets the count back to 0 when it
// reaches this value, so 0x1800AF is followed by 0.
constexpr uint32_t TICKS_PER_DAY = 0x1800B0;
// The program's PSP: the segment after its memory block, the segment of its
// environment block, and where DOS keeps the INT 23h vector of its start.
constexpr uint16_t PSP_SIZE = 0x100;
constexpr uint16_t PSP_MEMORY_TOP = 0x02;
constexpr uint16_t PSP_ENVIRONMENT_SEGMENT = 0x2C;
constexpr uint16_t PSP_SAVED_CTRL_C = 0x0E;

class Memory {
public:
    explicit Memory(const MachineConfig& config);

    // What DOS sets up when it loads a program: the command tail in the
    // PSP, and the environment block, its strings followed by the program's
    // path. Before that, the block holds the strings alone, for code that
    // calls the frame or the hardware layer outside a run.
    void LoadProcess(const std::string& fileName, const std::string& commandTail);

    uint16_t BiosWord(uint16_t offset) const;
    void SetBiosWord(uint16_t offset, uint16_t value);
    void SetBiosByte(uint16_t offset, uint8_t value);
    // The 32-bit timer tick count at 0040:006C (low word) and 006E.
    uint32_t TickCount() const;
    void SetTickCount(uint32_t count);

    FarPointer Vector(uint8_t n) const;
    void SetVector(uint8_t n, FarPointer value);

    const std::vector<uint8_t>& Psp() const {
        return psp_;
    }
    // The INT 23h vector that DOS saved in the PSP at the program's start.
    FarPointer SavedCtrlCVector() const;
    std::vector<uint8_t>& Environment() {
        return environment_;
    }
    // The segment of the environment block that PSP:2Ch names.
    uint16_t EnvironmentSegment() const;

private:
    void BuildEnvironment(const std::string& fileName);
    uint16_t PspWord(uint16_t at) const;
    void SetPspWord(uint16_t at, uint16_t value);

    const MachineConfig& config_;
    std::map<uint8_t, FarPointer> vectors_;
    uint8_t biosData_[BIOS_DATA_SIZE] = {};
    std::vector<uint8_t> psp_;
    std::vector<uint8_t> environment_;
};

}  // namespace sim
