// Start-up and termination around every utility's main routine.
#pragma once

#include <stdint.h>

#include "frame/text.h"

// Returns only when the main routine is to run; ends the run itself on a
// switch error or a help request.
void StartUp();
void ScanPortVariables();
[[noreturn]] void Terminate();

// Length of the environment strings area: the bytes before the empty string
// that ends it. Bounded by the largest block DOS gives a program.
constexpr uint16_t ENVIRONMENT_MAX = 0x8000;
