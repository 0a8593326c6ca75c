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
#include "sim/machine_config.h"

namespace sim::cpu {

// The processor the program finds: FLAGS bits 12-15 behave as on it. Only
// that is imitated; on an 8086 or 80286 reaching code that needs an 80386
// ends the run with a fault.
enum class CpuModel { I8086, I80286, I80386 };

// "8086", "286" or "386".
bool ParseCpuModel(const std::string& text, CpuModel& model);

// How untidy the DOS is that starts the program. DOS promises CS = DS = ES
// = SS = the PSP segment, IP = 100h, SP at the top of the memory it gave
// (FFFEh with 64 KB or more) with a zero word there, AX from the command
// tail's drive letters (0 here), the PSP and the environment; everything
// else is what the seed makes it: the memory above the image, the other
// registers and the upper halves of all of them, FS, GS, the arithmetic
// flags and the direction flag. Each DOS or BIOS call changes every
// register its interface lets it change and uses the stack below SS:SP as
// far as it may (sim/cpu/services.cpp), and so do the hardware interrupts
// (sim/cpu/rom.cpp). Clean: all of that zero or untouched, for debugging.
struct Untidiness {
    uint64_t seed = 1;
    bool clean = false;
};

// The stack below SS:SP that others may use while the program runs: a
// hardware interrupt with the resident programs chained to it, and the
// largest that a DOS or BIOS call may take (sim/cpu/rom.cpp and
// sim/cpu/services.cpp say why). A program's stack must hold its own
// deepest use and this.
extern const uint16_t HARDWARE_INTERRUPT_STACK;
extern const uint16_t LARGEST_CALL_STACK;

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

    // For the runs that follow.
    void SetUntidiness(const Untidiness& untidiness);
    // A break key typed after this many instructions of each run (0: none),
    // whatever the program is doing then.
    void SetBreakAtInstruction(uint64_t count, BreakKey key);
    // Keeps the lowest stack pointer that the program's own instructions
    // (not interrupt handlers) ran with; slower.
    void MeasureStack(bool on);
    // Bytes from the top of the program's stack down to that lowest SP, in
    // the last run.
    uint16_t DeepestStackUse() const;

    // Translated blocks and instructions run, as a measure of the work a
    // run took (and the bound on a run that never ends).
    uint64_t BlocksRun() const;
    uint64_t InstructionsRun() const;
    // The program's handlers run when an interrupt or DOS called them (the
    // break guard, with junk in every register it must keep).
    unsigned HandlerCalls() const;
    // Hardware interrupts taken between the program's instructions.
    unsigned HardwareInterrupts() const;

    bool TakesInterrupts() const override {
        return true;
    }

    // A packed file: what lay at 100h, the image's length, when its unpacker
    // jumped there in the last run (empty if it did not get there).
    const std::vector<uint8_t>& UnpackedImage() const;

    struct Engine;

private:
    std::unique_ptr<Engine> engine_;
};

}  // namespace sim::cpu
