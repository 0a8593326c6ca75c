#pragma once

#include <string>
#include <vector>

#include "frame/program.h"

namespace sim {

struct ProgramListEntry {
    const char* name;  // as the user types it
    const Program* program;
};

// The programs that are built, in the order BAUDSET, UartInit, DTR,
// FRAMESET, BIOSPORT, BIOSXCHG.
const std::vector<ProgramListEntry>& BuiltPrograms();

// The built program of that name in any letter case, or nullptr.
const Program* FindProgram(const std::string& name);

}  // namespace sim
