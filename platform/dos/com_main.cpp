// The C++ entry of a .COM: the build names the program this file runs.
#include "frame/program.h"
#include "utilities/programs.h"

extern "C" [[noreturn]] void ComMain() {
    RunProgram(PROGRAM_DESCRIPTOR);
}
