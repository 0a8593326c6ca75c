#include "sim/memory.h"

#include "sim/pic.h"

namespace sim {

namespace {

constexpr uint8_t INT_20H[] = {0xCD, 0x20};  // PSP:0000, the DOS 1 way to end
constexpr uint16_t PSP_TAIL_LENGTH = 0x80;
constexpr uint16_t PSP_TAIL = 0x81;
constexpr size_t TAIL_MAX = 127;
constexpr uint8_t TAIL_CR = 0x0D;

// The environment block ends below the program's PSP, in 4 KB or more.
constexpr uint16_t ENVIRONMENT_PARAGRAPHS_MIN = 0x100;
constexpr uint16_t ENVIRONMENT_SEGMENT_MIN = 0x0100;
// After the environment's strings, DOS 3 and later put a word count (1) and
// the program's path.
constexpr uint8_t ENVIRONMENT_PATH_COUNT[] = {0x01, 0x00};
constexpr char PROGRAM_DIRECTORY[] = "C:\\";

}  // namespace

Memory::Memory(const MachineConfig& config) : config_(config), psp_(PSP_SIZE, 0) {
    for (int i = 0; i < 4; ++i) SetBiosWord(static_cast<uint16_t>(2 * i), config.biosCom[i]);
    SetTickCount(config.tickCount);
    psp_[0] = INT_20H[0];
    psp_[1] = INT_20H[1];
    SetPspWord(PSP_MEMORY_TOP, config.memoryTop);
    vectors_[INT_CTRL_BREAK] = config.ctrlBreakVector;
    vectors_[INT_CTRL_C] = config.ctrlCVector;
    // DOS keeps the Ctrl-C vector of the program's start in its PSP and puts
    // it back when the program ends.
    SetPspWord(PSP_SAVED_CTRL_C, config.ctrlCVector.offset);
    SetPspWord(PSP_SAVED_CTRL_C + 2, config.ctrlCVector.segment);
    // The BIOS's interrupt handlers, and the unexpected-interrupt handler
    // on every other hardware line.
    for (uint8_t irq = 0; irq < IRQ_COUNT; ++irq) {
        const uint8_t base = irq < 8 ? VECTOR_IRQ0 : VECTOR_IRQ8;
        vectors_[static_cast<uint8_t>(base + irq % 8)] = BIOS_UNEXPECTED_HANDLER;
    }
    vectors_[VECTOR_IRQ0 + IRQ_TIMER] = BIOS_TIMER_HANDLER;
    vectors_[VECTOR_IRQ0 + IRQ_KEYBOARD] = BIOS_KEYBOARD_HANDLER;
    vectors_[INT_USER_TICK] = BIOS_IRET;
    BuildEnvironment("");
}

void Memory::LoadProcess(const std::string& fileName, const std::string& commandTail) {
    const size_t length = commandTail.size() < TAIL_MAX ? commandTail.size() : TAIL_MAX;
    psp_[PSP_TAIL_LENGTH] = static_cast<uint8_t>(length);
    for (size_t i = 0; i < length; ++i) psp_[PSP_TAIL + i] = static_cast<uint8_t>(commandTail[i]);
    if (PSP_TAIL + length < PSP_SIZE) psp_[PSP_TAIL + length] = TAIL_CR;
    BuildEnvironment(fileName);
}

// The environment block: its strings, the empty string that ends them and,
// for a program being loaded, its path.
void Memory::BuildEnvironment(const std::string& fileName) {
    environment_.clear();
    for (const std::string& s : config_.environment) {
        environment_.insert(environment_.end(), s.begin(), s.end());
        environment_.push_back(0);
    }
    environment_.push_back(0);
    if (!fileName.empty()) {
        environment_.insert(environment_.end(), std::begin(ENVIRONMENT_PATH_COUNT),
                            std::end(ENVIRONMENT_PATH_COUNT));
        const std::string path = PROGRAM_DIRECTORY + fileName;
        environment_.insert(environment_.end(), path.begin(), path.end());
        environment_.push_back(0);
    }
    SetPspWord(PSP_ENVIRONMENT_SEGMENT, EnvironmentSegment());
}

uint16_t Memory::EnvironmentSegment() const {
    size_t paragraphs = (environment_.size() + 15) / 16;
    if (paragraphs < ENVIRONMENT_PARAGRAPHS_MIN) paragraphs = ENVIRONMENT_PARAGRAPHS_MIN;
    if (paragraphs > PROGRAM_SEGMENT - ENVIRONMENT_SEGMENT_MIN) return ENVIRONMENT_SEGMENT_MIN;
    return static_cast<uint16_t>(PROGRAM_SEGMENT - paragraphs);
}

uint16_t Memory::PspWord(uint16_t at) const {
    return static_cast<uint16_t>(psp_[at] | psp_[at + 1] << 8);
}

void Memory::SetPspWord(uint16_t at, uint16_t value) {
    psp_[at] = static_cast<uint8_t>(value);
    psp_[at + 1] = static_cast<uint8_t>(value >> 8);
}

FarPointer Memory::SavedCtrlCVector() const {
    return FarPointer{PspWord(PSP_SAVED_CTRL_C), PspWord(PSP_SAVED_CTRL_C + 2)};
}

uint16_t Memory::BiosWord(uint16_t offset) const {
    if (offset + 1 >= BIOS_DATA_SIZE) return 0;
    return static_cast<uint16_t>(biosData_[offset] | biosData_[offset + 1] << 8);
}

void Memory::SetBiosWord(uint16_t offset, uint16_t value) {
    if (offset + 1 >= BIOS_DATA_SIZE) return;
    biosData_[offset] = static_cast<uint8_t>(value);
    biosData_[offset + 1] = static_cast<uint8_t>(value >> 8);
}

void Memory::SetBiosByte(uint16_t offset, uint8_t value) {
    if (offset < BIOS_DATA_SIZE) biosData_[offset] = value;
}

uint32_t Memory::TickCount() const {
    return static_cast<uint32_t>(BiosWord(BIOS_TICK_HIGH_OFFSET)) << 16 | BiosWord(BIOS_TICK_OFFSET);
}

void Memory::SetTickCount(uint32_t count) {
    SetBiosWord(BIOS_TICK_OFFSET, static_cast<uint16_t>(count));
    SetBiosWord(BIOS_TICK_HIGH_OFFSET, static_cast<uint16_t>(count >> 16));
}

FarPointer Memory::Vector(uint8_t n) const {
    auto it = vectors_.find(n);
    return it == vectors_.end() ? FarPointer{0, 0} : it->second;
}

void Memory::SetVector(uint8_t n, FarPointer value) {
    vectors_[n] = value;
}

}  // namespace sim
