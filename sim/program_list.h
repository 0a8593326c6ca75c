// The programs the simulated PC can run: every line of utilities/programs.def.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "frame/program.h"

namespace sim {

struct ProgramListEntry {
    const char* name;  // as the user types it
    const Program* program;
    uint8_t id;          // fixed for good: saved fuzz cases name the program by it
    const char* sample;  // a command tail as DOS passes it
};

// In the order of utilities/programs.def.
const std::vector<ProgramListEntry>& Programs();

// The entry of that id, or nullptr.
const ProgramListEntry* ProgramById(unsigned id);

// The program of that name in any letter case, or nullptr.
const Program* FindProgram(const std::string& name);

// The names, as the user types them, separated by ", ".
std::string ProgramNames();

}  // namespace sim
