// Paced access to the current port's UART registers, the save and restore of
// its state, and the timer-tick wait.
#pragma once

#include <stdint.h>

// Iterations of the empty counting loop in every access pause.
constexpr uint16_t IoDelayCount = 1;

void AccessPause();

// A register read or write followed by the full access pause.
uint8_t ReadPaced(uint16_t port);
void WritePaced(uint16_t port, uint8_t value);

void SaveUartState();
void RestoreUartState();
void ClearDlab();

// Returns when the BIOS tick word has moved on by n; interrupts must be on.
void WaitTicks(uint16_t n);
