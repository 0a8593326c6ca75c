// The programs the simulated PC can run: every line of utilities/programs.def.
#pragma once

#include <string>
#include <vector>

#include "frame/program.h"

namespace sim {

struct ProgramListEntry {
    const char* name;  // as the user types it
    const Program* program;
};

// In the order of utilities/programs.def.
const std::vector<ProgramListEntry>& Programs();

// The program of that name in any letter case, or nullptr.
const Program* FindProgram(const std::string& name);

// The names, as the user types them, separated by ", ".
std::string ProgramNames();

}  // namespace sim
