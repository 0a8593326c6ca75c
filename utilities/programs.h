// The six programs. The DOS entry code runs one of them; the simulated PC
// can run any of those that are built.
#pragma once

#include "frame/program.h"

extern const Program BAUDSET_PROGRAM;
extern const Program UARTINIT_PROGRAM;
extern const Program DTR_PROGRAM;
extern const Program FRAMESET_PROGRAM;
extern const Program BIOSPORT_PROGRAM;
extern const Program BIOSXCHG_PROGRAM;
