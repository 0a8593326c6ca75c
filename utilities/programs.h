// Every program's descriptor (utilities/programs.def). The DOS entry code
// runs the one its build names; the simulated PC can run any of them.
#pragma once

#include "frame/program.h"

#define PROGRAM(name, upper, id, sample) extern const Program upper##_PROGRAM;
#include "utilities/programs.def"
#undef PROGRAM
