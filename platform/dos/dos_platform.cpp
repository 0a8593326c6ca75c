// The real-DOS provider of the platform operations: port I/O, the interrupt
// flag, far memory through FS, and the DOS and BIOS software interrupts.
// The compiled code assumes DS = ES = SS = CS; every call that changes a
// segment register puts it back. Segment registers are saved with pushl and
// popl: four bytes on the stack, as every push of the compiled -m16 code
// around them.
#include "platform/platform.h"

// Only this symbol's address is used. Its low 16 bits are the handler's offset in the code
// segment, given by BreakGuardHandlerOffset.
extern "C" char BreakGuardHandler[];
// Bit n stands for IRQ n. It is set by the line recorders and emptied only through TakeLinesFired.
extern "C" uint16_t LinesFired;

namespace {

constexpr uint16_t BIOS_DATA_SEGMENT = 0x0040;
constexpr uint16_t ROM_SEGMENT = 0xF000;
constexpr uint16_t ROM_MODEL_OFFSET = 0xFFFE;
constexpr uint16_t PSP_ENVIRONMENT_SEGMENT = 0x2C;

// Each call number sits in AH, and a call that takes an argument in AL ORs it into the low byte.
// DOS_GET_VECTOR with interrupt 1Ch gives AX=351Ch; DOS_EXIT with code 3 gives AX=4C03h.
constexpr uint16_t DOS_WRITE = 0x4000;
constexpr uint16_t DOS_SET_VECTOR = 0x2500;
constexpr uint16_t DOS_GET_VECTOR = 0x3500;
constexpr uint16_t DOS_GET_BREAK = 0x3300;
constexpr uint16_t DOS_SET_BREAK = 0x3301;
constexpr uint16_t DOS_VERSION = 0x3000;
constexpr uint16_t DOS_EXIT = 0x4C00;
constexpr uint16_t BIOS_KEY_READ = 0x0000;
constexpr uint16_t BIOS_KEY_STATUS = 0x0100;
constexpr uint16_t BIOS_SYSTEM_CONFIGURATION = 0xC000;
constexpr uint16_t BIOS_READ_CLOCK_TIME = 0x0200;

// FS is loaded with the segment and read through, so DS, ES and SS stay as the compiled code
// expects. The offset is widened to 32 bits so that the address register carries no leftover upper
// bits. The "=q" constraint keeps the result in a register that has a low byte.
uint8_t FarRead8(uint16_t segment, uint16_t offset) {
    uint8_t v;
    asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%2), %0"
                 : "=q"(v)
                 : "r"(segment), "r"(static_cast<uint32_t>(offset))
                 : "memory");
    return v;
}

void FarWrite8(uint16_t segment, uint16_t offset, uint8_t value) {
    asm volatile("movw %w0, %%fs\n\tmovb %2, %%fs:(%1)"
                 :
                 : "r"(segment), "r"(static_cast<uint32_t>(offset)), "q"(value)
                 : "memory");
}

uint16_t FarRead16(uint16_t segment, uint16_t offset) {
    uint16_t v;
    asm volatile("movw %w1, %%fs\n\tmovw %%fs:(%2), %0"
                 : "=r"(v)
                 : "r"(segment), "r"(static_cast<uint32_t>(offset))
                 : "memory");
    return v;
}

void FarWrite16(uint16_t segment, uint16_t offset, uint16_t value) {
    asm volatile("movw %w0, %%fs\n\tmovw %2, %%fs:(%1)"
                 :
                 : "r"(segment), "r"(static_cast<uint32_t>(offset)), "r"(value)
                 : "memory");
}

// The word is read again at every call rather than kept, so each environment access uses PSP:2Ch
// as it stands at that moment.
uint16_t EnvironmentSegment() {
    return FarRead16(CodeSegment(), PSP_ENVIRONMENT_SEGMENT);
}

}  // namespace

uint8_t PortIn8(uint16_t port) {
    uint8_t v;
    asm volatile("inb %w1, %0" : "=a"(v) : "Nd"(port) : "memory");
    return v;
}

void PortOut8(uint16_t port, uint8_t value) {
    asm volatile("outb %0, %w1" : : "a"(value), "Nd"(port) : "memory");
}

uint16_t PortIn16(uint16_t port) {
    uint16_t v;
    asm volatile("inw %w1, %0" : "=a"(v) : "Nd"(port) : "memory");
    return v;
}

void PortOut16(uint16_t port, uint16_t value) {
    asm volatile("outw %0, %w1" : : "a"(value), "Nd"(port) : "memory");
}

void DisableInterrupts() {
    asm volatile("cli" : : : "memory");
}

void EnableInterrupts() {
    asm volatile("sti" : : : "memory");
}

// LOOP decrements CX before testing it, so a count of 0 would run 65536 times; it returns at once
// instead. A count of 3 runs the loop instruction three times and leaves CX at 0, hence "+c".
void CountingLoop(uint16_t count) {
    if (count == 0) return;
    asm volatile("1: loop 1b" : "+c"(count) : : "memory");
}

void RecoveryDelay() {
    asm volatile("jmp 1f\n1:" : : : "memory");
}

// Kept out of line: one call is smaller than the far access or the INT
// sequence repeated at every caller.
__attribute__((noinline)) uint16_t ReadBiosWord(uint16_t offset) {
    return FarRead16(BIOS_DATA_SEGMENT, offset);
}

void WriteBiosWord(uint16_t offset, uint16_t value) {
    FarWrite16(BIOS_DATA_SEGMENT, offset, value);
}

// In a .COM the PSP starts the code segment, so CS names it.
uint8_t ReadPspByte(uint16_t offset) {
    return FarRead8(CodeSegment(), offset);
}

uint8_t ReadEnvironmentByte(uint16_t offset) {
    return FarRead8(EnvironmentSegment(), offset);
}

void WriteEnvironmentByte(uint16_t offset, uint8_t value) {
    FarWrite8(EnvironmentSegment(), offset, value);
}

// Out of line, as ReadBiosWord.
__attribute__((noinline)) void DosWrite(uint16_t handle, const char* text, uint16_t length) {
    // DS already equals the program's segment, so the near pointer is enough for DS:DX. The byte
    // count DOS returns in AX is dropped.
    uint16_t ax = DOS_WRITE;
    asm volatile("int $0x21" : "+a"(ax) : "b"(handle), "c"(length), "d"(text) : "cc", "memory");
}

void DosWriteEnvironment(uint16_t handle, uint16_t offset, uint16_t length) {
    uint16_t ax = DOS_WRITE;
    const uint16_t segment = EnvironmentSegment();
    // DS points at the environment block only for the INT, so that DS:DX addresses the offset
    // there. The segment goes in through SI because a segment register takes no operand directly,
    // and DS is restored before compiled code runs again.
    asm volatile("pushl %%ds\n\tmovw %w4, %%ds\n\tint $0x21\n\tpopl %%ds"
                 : "+a"(ax)
                 : "b"(handle), "c"(length), "d"(static_cast<uint32_t>(offset)), "S"(segment)
                 : "cc", "memory");
}

FarPointer DosGetVector(uint8_t interrupt) {
    uint16_t ax = static_cast<uint16_t>(DOS_GET_VECTOR | interrupt);
    uint16_t offset;
    uint16_t segment;
    // The vector comes back in ES:BX. ES is copied out before popl restores it.
    asm volatile("pushl %%es\n\tint $0x21\n\tmovw %%es, %w1\n\tpopl %%es"
                 : "=b"(offset), "=d"(segment), "+a"(ax)
                 :
                 : "cc", "memory");
    return FarPointer{offset, segment};
}

void DosSetVector(uint8_t interrupt, FarPointer handler) {
    uint16_t ax = static_cast<uint16_t>(DOS_SET_VECTOR | interrupt);
    // DS:DX is the new handler; DS is set and restored as in DosWriteEnvironment.
    asm volatile("pushl %%ds\n\tmovw %w2, %%ds\n\tint $0x21\n\tpopl %%ds"
                 : "+a"(ax)
                 : "d"(static_cast<uint32_t>(handler.offset)), "S"(handler.segment)
                 : "cc", "memory");
}

uint16_t CodeSegment() {
    uint16_t cs;
    asm("movw %%cs, %0" : "=r"(cs));
    return cs;
}

uint16_t BreakGuardHandlerOffset() {
    // The symbol's address, cut to 16 bits, is its offset in CS. Paired with CodeSegment(), it
    // forms the FarPointer that DosSetVector takes.
    return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(BreakGuardHandler));
}

// WatchLines and UnwatchLines are in line_recorders.S with the recorders.

uint16_t TakeLinesFired() {
    // One instruction reads and clears: no recorder can run in between.
    uint16_t fired = 0;
    asm volatile("xchgw %0, %1" : "+r"(fired), "+m"(LinesFired) : : "memory");
    return fired;
}

uint8_t DosGetBreak() {
    uint16_t ax = DOS_GET_BREAK;
    uint16_t dx = 0;
    asm volatile("int $0x21" : "+a"(ax), "+d"(dx) : : "cc", "memory");
    // The state comes back in DL; the high byte is dropped.
    return static_cast<uint8_t>(dx);
}

void DosSetBreak(uint8_t state) {
    uint16_t ax = DOS_SET_BREAK;
    uint16_t dx = state;
    asm volatile("int $0x21" : "+a"(ax), "+d"(dx) : : "cc", "memory");
}

uint8_t DosVersion() {
    uint16_t ax = DOS_VERSION;
    // The call also writes BX and CX, so they are declared changed. Only AL, the major version, is
    // returned.
    asm volatile("int $0x21" : "+a"(ax) : : "ebx", "ecx", "cc", "memory");
    return static_cast<uint8_t>(ax);
}

void DosExit(uint8_t code) {
    uint16_t ax = static_cast<uint16_t>(DOS_EXIT | code);
    asm volatile("int $0x21" : : "a"(ax) : "memory");
    // AH=4Ch does not come back, so the compiler is told that no code follows.
    __builtin_unreachable();
}

bool BiosKeyAvailable() {
    uint16_t ax = BIOS_KEY_STATUS;
    uint8_t waiting;
    // AH=01h only peeks, leaving the key in the buffer for BiosReadKey. ZF is clear when a
    // keystroke waits, and setnz captures it before any other instruction touches the flags.
    asm volatile("int $0x16\n\tsetnz %1" : "+a"(ax), "=qm"(waiting) : : "cc", "memory");
    return waiting != 0;
}

uint16_t BiosReadKey() {
    uint16_t ax = BIOS_KEY_READ;
    asm volatile("int $0x16" : "+a"(ax) : : "cc", "memory");
    return ax;
}

bool BiosSystemConfiguration(SystemConfiguration& table) {
    uint16_t ax = BIOS_SYSTEM_CONFIGURATION;
    uint16_t offset = 0;
    uint16_t segment = 0;
    uint8_t failed;
    // Carry is set first: a BIOS without the call may return without
    // touching the flags.
    asm volatile("pushl %%es\n\tstc\n\tint $0x15\n\tsetc %3\n\tmovw %%es, %w1\n\tpopl %%es"
                 : "+a"(ax), "=d"(segment), "+b"(offset), "=qm"(failed)
                 :
                 : "cc", "memory");
    // The call fails on carry set or on a nonzero status in AH. On success ES:BX points at the
    // table and 8 bytes are copied. offset + i is cut to 16 bits, so a table at FFFCh continues
    // from 0000h of the same segment.
    if (failed || (ax >> 8) != 0) return false;
    for (uint8_t i = 0; i < sizeof table.bytes; ++i) {
        table.bytes[i] = FarRead8(segment, static_cast<uint16_t>(offset + i));
    }
    return true;
}

uint8_t ReadRomModelByte() {
    return FarRead8(ROM_SEGMENT, ROM_MODEL_OFFSET);
}

bool BiosReadClockTime() {
    uint16_t ax = BIOS_READ_CLOCK_TIME;
    uint8_t failed;
    // Carry is set first, as in BiosSystemConfiguration. The time comes back in CX and DX, which
    // are declared changed and not returned; only carry is used.
    asm volatile("stc\n\tint $0x1A\n\tsetc %1" : "+a"(ax), "=qm"(failed) : : "ecx", "edx", "cc", "memory");
    return failed == 0;
}

MultiplexResult Multiplex(uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx, uint16_t bp) {
    // A multiplex handler may change any register; BP, DS and ES are saved
    // here, the others are declared changed.
    uint32_t si = bp;
    asm volatile(
        "pushl %%ebp\n\tpushl %%ds\n\tpushl %%es\n\t"
        "movw %%si, %%bp\n\tint $0x2F\n\t"
        "popl %%es\n\tpopl %%ds\n\tpopl %%ebp"
        : "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx), "+S"(si)
        :
        : "edi", "cc", "memory");
    return MultiplexResult{ax, static_cast<uint8_t>(dx)};
}
