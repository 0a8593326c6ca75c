#include "frame/switches.h"

#include "frame/console.h"
#include "frame/program.h"
#include "frame/text.h"
#include "pc/flags.h"
#include "uart/serial.h"

namespace {

constexpr uint8_t COMMAND_LINE = 0;
// The command line compares an address with entries 1 to 4; variable n with
// entries n to n + 3, never past entry 8.
constexpr uint8_t ADDRESS_COMPARE_SPAN = 4;
constexpr uint8_t MAX_HEX_DIGITS = 4;

constexpr Text CONFLICT_ALL_TEXT = MakeText(
    "\x07\r\nYou cannot use the \x22/0\x22 switch with the \x22/Aaaa\x22 switch. The \x22/0\x22\r\n"
    "switch is being ignored.\r\n\r\n");
constexpr Text CONFLICT_ADDRESS_TEXT = MakeText(
    "\x07\r\nYou cannot use the \x22/Aaaa\x22 switch with the \x22/0\x22 switch. The \x22/Aaaa\x22\r\n"
    "switch is being ignored.\r\n\r\n");

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Compares v with the entries that the context allows and returns the first
// matching port number, or 0.
uint8_t FindAddressInContext(uint16_t v) {
    uint8_t first = Frame.command.envIndex == COMMAND_LINE ? 1 : Frame.command.envIndex;
    for (uint8_t k = first; k < first + ADDRESS_COMPARE_SPAN && k <= PORT_COUNT; ++k) {
        const uint16_t base = Serial.ports[k - 1].baseAddress;
        // An entry without an address (0) is no port that /A0 could name.
        if (base == v && base != 0) return k;
    }
    return 0;
}

void TakeAddress(uint16_t v) {
    Frame.command.address = v;
    Frame.command.addressGiven = FLAG_SET;
}

void ForgetAddress() {
    Frame.command.address = 0;
    Frame.command.addressGiven = FLAG_CLEAR;
}

}  // namespace

char SwitchChar(uint16_t position) {
    return position < SWITCH_BUFFER_SIZE ? Frame.switchBuffer[position] : '\0';
}

int FindText(const char* pattern, const char* region, uint16_t regionLength) {
    uint16_t patternLength = 0;
    while (pattern[patternLength] != '\0') ++patternLength;
    if (patternLength > regionLength) return -1;
    for (uint16_t at = 0; at + patternLength <= regionLength; ++at) {
        uint16_t i = 0;
        while (i < patternLength && region[at + i] == pattern[i]) ++i;
        if (i == patternLength) return at;
    }
    return -1;
}

void ResetSelection() {
    Frame.command.envIndex = COMMAND_LINE;
    Frame.command.selectedPort = 0;
    Frame.command.secondPort = 0;
    ForgetAddress();
}

void ClearSwitchBuffer() {
    for (uint16_t i = 0; i < SWITCH_BUFFER_SIZE; ++i) Frame.switchBuffer[i] = '\0';
}

void ParseSwitches(const char* text, uint16_t length) {
    ClearSwitchBuffer();
    for (uint16_t i = 0; i < length && i < SWITCH_BUFFER_SIZE - 1; ++i) Frame.switchBuffer[i] = text[i];
    ParseSwitchBuffer(length);
}

void ParseSwitchBuffer(uint16_t length) {
    // The buffer must keep a NUL after the text; a longer text is refused
    // rather than cut, since a cut address would name another port.
    if (length >= SWITCH_BUFFER_SIZE) {
        Frame.command.switchError = FLAG_SET;
        return;
    }
    // An empty text, or one of a single character, asks for help; a program
    // that only looks then shows all ports.
    if (length <= 1 && Frame.program->looksOnly) return;
    if (length <= 1) {
        ClearSwitchBuffer();
        Frame.switchBuffer[0] = '/';
        Frame.switchBuffer[1] = '?';
    }
    for (uint16_t i = 0; i < SWITCH_BUFFER_SIZE; ++i) Frame.switchBuffer[i] = ToUpper(Frame.switchBuffer[i]);

    const bool lenient = Frame.program->lenientScan;
    bool seenSlash = false;
    for (uint16_t at = 0; at < SWITCH_BUFFER_SIZE; ++at) {
        char c = Frame.switchBuffer[at];
        if (c == '\0') break;
        if (c != '/') continue;
        seenSlash = true;
        ++at;  // the letter; the scan resumes right after it
        if (!DispatchSwitch(SwitchChar(at), static_cast<uint16_t>(at + 1))) {
            Frame.command.switchError = FLAG_SET;
            if (!lenient) return;
        }
        if (SwitchChar(at) == '\0') break;
    }
    if (!seenSlash && !lenient) Frame.command.switchError = FLAG_SET;
}

bool DispatchSwitch(char letter, uint16_t position) {
    if (HandlePortSwitch(letter)) return true;
    if (HandleHelpSwitch(letter)) return true;
    if (HandleAddressSwitch(letter, position)) return true;
    SwitchHandler own = Frame.program->ownSwitch;
    return own != nullptr && own(letter, position);
}

bool HandlePortSwitch(char letter) {
    if (letter == '\0') return true;  // a trailing '/'
    if (letter == '0') {
        if (IsSet(Frame.command.addressGiven)) {
            ReportSwitchConflict(CONFLICT_ALL_AFTER_ADDRESS);
        } else {
            Frame.command.selectedPort = ALL_PORTS;
        }
        return true;
    }
    if (letter < '1' || letter > '8') return false;
    uint8_t port = static_cast<uint8_t>(letter - '0');
    if (Frame.command.selectedPort == 0) {
        Frame.command.selectedPort = port;
    } else if (Frame.command.secondPort == 0) {
        Frame.command.secondPort = port;
    } else {
        Frame.command.switchError = FLAG_SET;  // a third port number
        return false;
    }
    return true;
}

bool HandleHelpSwitch(char letter) {
    if (letter != '?') return false;
    Frame.command.helpRequested = FLAG_SET;
    return true;
}

bool HandleAddressSwitch(char letter, uint16_t position) {
    if (letter != 'A' || SwitchChar(position) == 'T') return false;
    if (Frame.command.selectedPort == ALL_PORTS) {
        ReportSwitchConflict(CONFLICT_ADDRESS_AFTER_ALL);
        return true;
    }
    uint16_t v = 0;
    if (!ParseHexAddress(position, v)) {
        Frame.command.switchError = FLAG_SET;
        return true;
    }
    TakeAddress(v);
    uint8_t found = FindAddressInContext(v);
    if (Frame.command.envIndex == COMMAND_LINE) {
        if (found != 0) {
            Frame.command.matchedAddress = v;
            HandlePortSwitch(static_cast<char>('0' + found));
            ForgetAddress();
        } else {
            Serial.ports[ADDRESS_PORT - 1].baseAddress = v;
        }
        return true;
    }
    uint8_t n = Frame.command.envIndex;
    if (found == 0) {
        Serial.ports[n - 1].baseAddress = v;
        return true;
    }
    // A standard address of entry n or of one of the entries after it:
    // the table stays, and the address acts as that entry's port number
    // counted from entry n, for the rest of the environment pass.
    Frame.command.matchedAddress = v;
    ForgetAddress();
    HandlePortSwitch(static_cast<char>('0' + (found - n + 1)));
    return true;
}

bool ParseHexAddress(uint16_t position, uint16_t& value) {
    char c = SwitchChar(position);
    if (static_cast<unsigned char>(c) < ' ') return false;
    if (c == ' ') ++position;
    uint16_t digits = 0;
    uint16_t result = 0;
    int d;
    while ((d = HexDigitValue(SwitchChar(static_cast<uint16_t>(position + digits)))) >= 0) {
        if (++digits > MAX_HEX_DIGITS) return false;
        result = static_cast<uint16_t>(result * 16 + d);
    }
    if (digits == 0) return false;
    value = result;
    return true;
}

void ReportSwitchConflict(SwitchConflict kind) {
    WriteText(kind == CONFLICT_ALL_AFTER_ADDRESS ? CONFLICT_ALL_TEXT : CONFLICT_ADDRESS_TEXT);
}
