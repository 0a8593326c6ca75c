// The switch parser shared by all six utilities, and the command state it
// fills from the port variables and the command tail.
#pragma once

#include <stdint.h>

constexpr uint8_t ALL_PORTS = 0x55;
constexpr uint8_t FLAG_SET = 0xFF;
constexpr uint8_t FLAG_CLEAR = 0;

struct CommandState {
    uint8_t envIndex;         // 0 = command line, n = variable XJVCOMn
    uint8_t selectedPort;     // 0, 1 to 8, or ALL_PORTS
    uint8_t secondPort;       // 0 or 1 to 8
    uint16_t address;         // an /Aaaa address not found in the port table
    uint16_t matchedAddress;  // the last /Aaaa address found in the port table
    uint8_t helpRequested;
    uint8_t switchError;
    uint8_t rateIndex;    // BAUDSET: 0 none, 1 to 13
    uint8_t dtrOff;       // DTR: set by /OFF
    uint8_t formatIndex;  // FRAMESET: 0 none, 1 to 11
};

extern CommandState Command;

constexpr uint16_t SWITCH_BUFFER_SIZE = 256;
// The text being parsed, always followed by NULs. Also the banner's work area.
extern char SwitchBuffer[SWITCH_BUFFER_SIZE];

// The character at `position` of SwitchBuffer; NUL past its end.
char SwitchChar(uint16_t position);

// Offset of the first occurrence of the NUL-terminated `pattern` lying wholly
// within the region, or -1.
int FindText(const char* pattern, const char* region, uint16_t regionLength);

// Fills SwitchBuffer with NULs.
void ClearSwitchBuffer();
// Parses `length` characters of `text` in the context of Command.envIndex.
void ParseSwitches(const char* text, uint16_t length);
// Parses a text of `length` characters that was copied into the cleared
// SwitchBuffer. A text too long for the buffer is a switch error.
void ParseSwitchBuffer(uint16_t length);

bool DispatchSwitch(char letter, uint16_t position);
bool HandlePortSwitch(char letter);
bool HandleHelpSwitch(char letter);
bool HandleAddressSwitch(char letter, uint16_t position);

// Reads 1 to 4 hexadecimal digits at `position` (after at most one blank).
bool ParseHexAddress(uint16_t position, uint16_t& value);

enum SwitchConflict : uint8_t { CONFLICT_ALL_AFTER_ADDRESS = 1, CONFLICT_ADDRESS_AFTER_ALL = 2 };
void ReportSwitchConflict(SwitchConflict kind);
