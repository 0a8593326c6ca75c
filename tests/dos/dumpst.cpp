// DUMPST: prints machine state for the DOSBox runs, one line per item named
// on its command line, in the order given. Numbers are hexadecimal.
//
//   BIOS       "BIOS 03F8 02F8 0000 0000"  the four COM words at 0040:0000
//   UART bbbb  "UART 03F8 DIV 000C LCR 03 MCR 00 IER 00 IIR C1 SCR FF"
//   VEC nn     "VEC 23 F000:1234"          INT 21h AH=35h, segment:offset
//   BREAK      "BREAK 0"                   INT 21h AX=3300h, DL
//   SETBREAK n "BREAK 1"                   INT 21h AX=3301h with DL = n (0 or 1),
//                                          then the state read back as BREAK does
//   SETBIOS n w "BIOS 03F8 02F8 0000 0000" writes w into COM word n (1 to 4),
//                                          then the four words read back
//   FCR bbbb vv "FCR 03F8 C7"              writes vv to base+2 (FIFO control)
//   IER bbbb vv "IER 03F8 00"              writes vv to base+1 (DLAB as found)
//   LCR bbbb vv "LCR 03F8 1A"              writes vv to base+3
//   MCR bbbb vv "MCR 03F8 07"              writes vv to base+4
//   DIV bbbb dddd "DIV 03F8 0030"          LCR read, LCR with DLAB set, DLL,
//                                          DLM, LCR put back: 5 accesses
//
// The SET..., register and DIV items change the machine: they give a case
// its state before the run (DOSBox's shell has no BREAK command, and a
// dummy UART boots with its FIFOs off). A register item makes one access.
//
// A word that is not an item, or an item without its number, prints
// "ERROR word" and ends the run with exit code 1.
//
// UART reads the divisor latch with DLAB set and IER with DLAB clear, then
// puts LCR back as it found it. Reading IIR clears a pending
// transmitter-empty interrupt, which no test relies on; MSR and LSR are not
// read, since reading them clears their delta and error bits.
//
// The program stands apart from the project's DOS build on purpose: its own
// entry code and INT calls, so that a fault there does not hide itself.
#include <stddef.h>
#include <stdint.h>

extern "C" int DumpMain();

// A .COM starts with CS = DS = ES = SS = the PSP segment at IP 100h.
asm(R"(
    .pushsection .startup, "ax"
    .globl _start
_start:
    cli
    mov $__stack_top, %sp
    sti
    movzwl %sp, %esp
    cld
    mov $__bss_start, %di
    mov $__bss_end, %cx
    sub %di, %cx
    xor %al, %al
    rep stosb
    calll DumpMain
    mov $0x4C, %ah
    int $0x21
    .popsection
)");

extern "C" {
void* memset(void* destination, int value, size_t count) {
    void* d = destination;
    asm volatile("rep stosb" : "+D"(d), "+c"(count) : "a"(value) : "memory");
    return destination;
}

void* memcpy(void* destination, const void* source, size_t count) {
    void* d = destination;
    asm volatile("rep movsb" : "+D"(d), "+S"(source), "+c"(count) : : "memory");
    return destination;
}
}

namespace {

constexpr uint16_t BIOS_DATA_SEGMENT = 0x0040;
constexpr uint16_t BIOS_COM_WORDS = 4;
constexpr uint16_t PSP_TAIL_LENGTH = 0x80;
constexpr uint16_t PSP_TAIL = 0x81;
constexpr uint16_t DOS_WRITE = 0x4000;
constexpr uint16_t DOS_GET_VECTOR = 0x3500;
constexpr uint16_t DOS_GET_BREAK = 0x3300;
constexpr uint16_t DOS_SET_BREAK = 0x3301;
constexpr uint16_t STDOUT = 1;

constexpr uint16_t UART_DLL = 0;
constexpr uint16_t UART_DLM = 1;
constexpr uint16_t UART_IER = 1;
constexpr uint16_t UART_IIR = 2;
constexpr uint16_t UART_FCR = 2;
constexpr uint16_t UART_LCR = 3;
constexpr uint8_t UART_LCR_DLAB = 0x80;
constexpr uint16_t UART_MCR = 4;
constexpr uint16_t UART_SCR = 7;

uint8_t PortIn(uint16_t port) {
    uint8_t v;
    asm volatile("inb %w1, %0" : "=a"(v) : "Nd"(port) : "memory");
    return v;
}

void PortOut(uint16_t port, uint8_t value) {
    asm volatile("outb %0, %w1" : : "a"(value), "Nd"(port) : "memory");
}

uint16_t FarWord(uint16_t segment, uint16_t offset) {
    uint16_t v;
    asm volatile("pushw %%es\n\tmovw %w1, %%es\n\tmovw %%es:(%2), %0\n\tpopw %%es"
                 : "=r"(v)
                 : "r"(segment), "r"(static_cast<uint32_t>(offset))
                 : "memory");
    return v;
}

uint8_t NearByte(uint16_t offset) {
    uint8_t v;
    asm volatile("movb (%1), %0" : "=q"(v) : "r"(static_cast<uint32_t>(offset)) : "memory");
    return v;
}

// One output line, written with one DOS call.
char line[96];
uint16_t lineLength;

void Put(const char* text) {
    while (*text != '\0' && lineLength < sizeof line - 2) line[lineLength++] = *text++;
}

void PutHex(uint16_t value, int digits) {
    static const char HEX[] = "0123456789ABCDEF";
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) {
        char digit[2] = {HEX[(value >> shift) & 0xF], '\0'};
        Put(digit);
    }
}

void EndLine() {
    line[lineLength++] = '\r';
    line[lineLength++] = '\n';
    uint16_t ax = DOS_WRITE;
    asm volatile("int $0x21"
                 : "+a"(ax)
                 : "b"(STDOUT), "c"(lineLength), "d"(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(line)))
                 : "cc", "memory");
    lineLength = 0;
}

void DumpBiosWords() {
    Put("BIOS");
    for (uint16_t i = 0; i < BIOS_COM_WORDS; ++i) {
        Put(" ");
        PutHex(FarWord(BIOS_DATA_SEGMENT, static_cast<uint16_t>(2 * i)), 4);
    }
}

void DumpUart(uint16_t base) {
    const uint16_t lcrPort = static_cast<uint16_t>(base + UART_LCR);
    asm volatile("cli" : : : "memory");
    const uint8_t lcr = PortIn(lcrPort);
    PortOut(lcrPort, static_cast<uint8_t>(lcr | UART_LCR_DLAB));
    const uint8_t dll = PortIn(static_cast<uint16_t>(base + UART_DLL));
    const uint8_t dlm = PortIn(static_cast<uint16_t>(base + UART_DLM));
    PortOut(lcrPort, static_cast<uint8_t>(lcr & ~UART_LCR_DLAB));
    const uint8_t ier = PortIn(static_cast<uint16_t>(base + UART_IER));
    PortOut(lcrPort, lcr);
    asm volatile("sti" : : : "memory");
    Put("UART ");
    PutHex(base, 4);
    Put(" DIV ");
    PutHex(static_cast<uint16_t>(dlm << 8 | dll), 4);
    Put(" LCR ");
    PutHex(lcr, 2);
    Put(" MCR ");
    PutHex(PortIn(static_cast<uint16_t>(base + UART_MCR)), 2);
    Put(" IER ");
    PutHex(ier, 2);
    Put(" IIR ");
    PutHex(PortIn(static_cast<uint16_t>(base + UART_IIR)), 2);
    Put(" SCR ");
    PutHex(PortIn(static_cast<uint16_t>(base + UART_SCR)), 2);
}

void SetDivisor(uint16_t base, uint16_t divisor) {
    const uint16_t lcrPort = static_cast<uint16_t>(base + UART_LCR);
    asm volatile("cli" : : : "memory");
    const uint8_t lcr = PortIn(lcrPort);
    PortOut(lcrPort, static_cast<uint8_t>(lcr | UART_LCR_DLAB));
    PortOut(static_cast<uint16_t>(base + UART_DLL), static_cast<uint8_t>(divisor));
    PortOut(static_cast<uint16_t>(base + UART_DLM), static_cast<uint8_t>(divisor >> 8));
    PortOut(lcrPort, lcr);
    asm volatile("sti" : : : "memory");
    Put("DIV ");
    PutHex(base, 4);
    Put(" ");
    PutHex(divisor, 4);
}

void WriteRegister(const char* name, uint16_t base, uint16_t offset, uint8_t value) {
    PortOut(static_cast<uint16_t>(base + offset), value);
    Put(name);
    Put(" ");
    PutHex(base, 4);
    Put(" ");
    PutHex(value, 2);
}

void SetBiosWord(uint16_t slot, uint16_t value) {
    const uint16_t offset = static_cast<uint16_t>(2 * (slot - 1));
    asm volatile("pushw %%es\n\tmovw %w0, %%es\n\tmovw %w1, %%es:(%2)\n\tpopw %%es"
                 :
                 : "r"(BIOS_DATA_SEGMENT), "r"(value), "r"(static_cast<uint32_t>(offset))
                 : "memory");
    DumpBiosWords();
}

void DumpVector(uint8_t interrupt) {
    uint16_t ax = static_cast<uint16_t>(DOS_GET_VECTOR | interrupt);
    uint16_t offset;
    uint16_t segment;
    asm volatile("pushw %%es\n\tint $0x21\n\tmovw %%es, %w1\n\tpopw %%es"
                 : "=b"(offset), "=r"(segment), "+a"(ax)
                 :
                 : "cc", "memory");
    Put("VEC ");
    PutHex(interrupt, 2);
    Put(" ");
    PutHex(segment, 4);
    Put(":");
    PutHex(offset, 4);
}

void DumpBreak() {
    uint16_t ax = DOS_GET_BREAK;
    uint16_t dx = 0;
    asm volatile("int $0x21" : "+a"(ax), "+d"(dx) : : "cc", "memory");
    Put("BREAK ");
    PutHex(static_cast<uint8_t>(dx), 1);
}

void SetBreak(uint8_t state) {
    uint16_t ax = DOS_SET_BREAK;
    uint16_t dx = state;
    asm volatile("int $0x21" : "+a"(ax), "+d"(dx) : : "cc", "memory");
}

// The command tail, split into upper-case words.
char tail[128];
uint16_t tailLength;
uint16_t position;

void ReadTail() {
    tailLength = NearByte(PSP_TAIL_LENGTH);
    if (tailLength > sizeof tail - 1) tailLength = sizeof tail - 1;
    for (uint16_t i = 0; i < tailLength; ++i) {
        char c = static_cast<char>(NearByte(static_cast<uint16_t>(PSP_TAIL + i)));
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        tail[i] = c == '\r' ? '\0' : c;
    }
    tail[tailLength] = '\0';
}

// The next word, NUL-terminated in place; nullptr at the end of the tail.
char* NextWord() {
    while (position < tailLength && (tail[position] == ' ' || tail[position] == '\t')) ++position;
    if (position >= tailLength || tail[position] == '\0') return nullptr;
    char* word = &tail[position];
    while (position < tailLength && tail[position] != ' ' && tail[position] != '\t' && tail[position] != '\0')
        ++position;
    tail[position] = '\0';
    if (position < tailLength) ++position;
    return word;
}

bool Same(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) ++a, ++b;
    return *a == *b;
}

// A hexadecimal number of 1 to 4 digits.
bool ParseHex(const char* word, uint16_t& value) {
    if (word == nullptr || *word == '\0') return false;
    value = 0;
    int digits = 0;
    for (; *word != '\0'; ++word, ++digits) {
        const char c = *word;
        uint16_t d;
        if (c >= '0' && c <= '9') {
            d = static_cast<uint16_t>(c - '0');
        } else if (c >= 'A' && c <= 'F') {
            d = static_cast<uint16_t>(c - 'A' + 10);
        } else {
            return false;
        }
        value = static_cast<uint16_t>(value << 4 | d);
    }
    return digits <= 4;
}

// The UART registers that a register item writes, by name.
struct RegisterItem {
    const char* name;
    uint16_t offset;
};
const RegisterItem REGISTER_ITEMS[] = {
    {"FCR", UART_FCR}, {"IER", UART_IER}, {"LCR", UART_LCR}, {"MCR", UART_MCR}};

const RegisterItem* FindRegisterItem(const char* word) {
    for (const RegisterItem& item : REGISTER_ITEMS) {
        if (Same(word, item.name)) return &item;
    }
    return nullptr;
}

// Prints one item; false when the word is not one.
bool DumpItem(const char* word) {
    uint16_t number = 0;
    uint16_t value = 0;
    if (const RegisterItem* item = FindRegisterItem(word)) {
        if (!ParseHex(NextWord(), number) || !ParseHex(NextWord(), value) || value > 0xFF) return false;
        WriteRegister(item->name, number, item->offset, static_cast<uint8_t>(value));
    } else if (Same(word, "BIOS")) {
        DumpBiosWords();
    } else if (Same(word, "BREAK")) {
        DumpBreak();
    } else if (Same(word, "SETBREAK")) {
        if (!ParseHex(NextWord(), number) || number > 1) return false;
        SetBreak(static_cast<uint8_t>(number));
        DumpBreak();
    } else if (Same(word, "SETBIOS")) {
        if (!ParseHex(NextWord(), number) || number < 1 || number > BIOS_COM_WORDS) return false;
        if (!ParseHex(NextWord(), value)) return false;
        SetBiosWord(number, value);
    } else if (Same(word, "DIV")) {
        if (!ParseHex(NextWord(), number) || !ParseHex(NextWord(), value)) return false;
        SetDivisor(number, value);
    } else if (Same(word, "UART")) {
        if (!ParseHex(NextWord(), number)) return false;
        DumpUart(number);
    } else if (Same(word, "VEC")) {
        if (!ParseHex(NextWord(), number) || number > 0xFF) return false;
        DumpVector(static_cast<uint8_t>(number));
    } else {
        return false;
    }
    EndLine();
    return true;
}

}  // namespace

extern "C" int DumpMain() {
    ReadTail();
    for (char* word = NextWord(); word != nullptr; word = NextWord()) {
        if (!DumpItem(word)) {
            lineLength = 0;
            Put("ERROR ");
            Put(word);
            EndLine();
            return 1;
        }
    }
    return 0;
}
