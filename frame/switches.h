// The switch parser shared by all six utilities, and the command state it
// fills from the port variables and the command tail.
#pragma once

#include <stdint.h>

#include "frame/run_state.h"

// The port number whose table entry an /Aaaa address that matches no entry
// goes into, and that a program then works on.
constexpr uint8_t ADDRESS_PORT = 1;

// The character at `position` of the switch buffer; NUL past its end.
char SwitchChar(uint16_t position);

// Offset of the first occurrence of the NUL-terminated `pattern` lying wholly
// within the region, or -1.
int FindText(const char* pattern, const char* region, uint16_t regionLength);

// Sets the selection back to none (context, port numbers, address): what
// the port variables selected does not carry over into the command line.
void ResetSelection();

// Fills the switch buffer with NULs.
void ClearSwitchBuffer();
// Parses `length` characters of `text` in the context of the command state's envIndex.
void ParseSwitches(const char* text, uint16_t length);
// Parses a text of `length` characters that was copied into the cleared
// switch buffer. A text too long for the buffer is a switch error.
void ParseSwitchBuffer(uint16_t length);

bool DispatchSwitch(char letter, uint16_t position);
bool HandlePortSwitch(char letter);
bool HandleHelpSwitch(char letter);
bool HandleAddressSwitch(char letter, uint16_t position);

// Reads 1 to 4 hexadecimal digits at `position` (after at most one blank).
bool ParseHexAddress(uint16_t position, uint16_t& value);

enum SwitchConflict : uint8_t { CONFLICT_ALL_AFTER_ADDRESS = 1, CONFLICT_ADDRESS_AFTER_ALL = 2 };
void ReportSwitchConflict(SwitchConflict kind);
