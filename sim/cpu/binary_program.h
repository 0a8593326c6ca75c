// Binary mode: the .COM file itself runs on an emulated processor (Unicorn)
// against the simulated PC. Its IN and OUT instructions reach the machine's
// devices, its INT instructions the machine's DOS and BIOS services, its
// reads and writes of the BIOS data area, the PSP and the environment block
// the machine's memory, and the few instructions that stand for a platform
// operation of their own (CLI, STI, the recovery delay's jump, the access
// pause's loop) are accounted as that operation: each costs the simulated
// time and leaves the trace line that the host build's call does. Ordinary
// instructions cost nothing.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sim/cpu/com_image.h"
#include "sim/executor.h"

namespace sim::cpu {

// The processor the program finds: FLAGS bits 12-15 behave as on it. Only
// that is imitated; on an 8086 or 80286 reaching code that needs an 80386
// ends the run with a fault.
enum class CpuModel { I8086, I80286, I80386 };

// "8086", "286" or "386".
bool ParseCpuModel(const std::string& text, CpuModel& model);

class BinaryProgram : public Executor {
public:
    explicit BinaryProgram(const ComImage& image, CpuModel cpu = CpuModel::I80386);
    ~BinaryProgram() override;
    BinaryProgram(const BinaryProgram&) = delete;
    BinaryProgram& operator=(const BinaryProgram&) = delete;

    std::string FileName() const override;
    void Execute(Machine& machine) override;
    bool HoldsHandler(FarPointer vector) const override;
    void CallHandler(uint8_t interrupt, FarPointer vector) override;

    // Instructions are not counted; translated blocks are, as a measure of
    // the work a run took (and the bound on a run that never ends).
    uint64_t BlocksRun() const;

    // A packed file: what lay at 100h, the image's length, when its unpacker
    // jumped there in the last run (empty if it did not get there).
    const std::vector<uint8_t>& UnpackedImage() const;

    struct Engine;

private:
    std::unique_ptr<Engine> engine_;
};

}  // namespace sim::cpu
