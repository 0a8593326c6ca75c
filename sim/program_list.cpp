/*
 * Builds a table of every program from the PROGRAM lines of utilities/programs.def, once, on first
 * use. The lookups scan it in order, so the first entry whose id or name matches wins.
 */
#include "sim/program_list.h"

#include <strings.h>

#include "utilities/programs.h"

namespace sim {

const std::vector<ProgramListEntry>& Programs() {
    static const std::vector<ProgramListEntry> list = {
#define PROGRAM(name, upper, id, sample) {#name, &upper##_PROGRAM, id, sample},
#include "utilities/programs.def"
#undef PROGRAM
    };
    return list;
}

const ProgramListEntry* ProgramById(unsigned id) {
    for (const ProgramListEntry& e : Programs()) {
        if (e.id == id) return &e;
    }
    return nullptr;
}

const Program* FindProgram(const std::string& name) {
    for (const ProgramListEntry& e : Programs()) {
        if (strcasecmp(e.name, name.c_str()) == 0) return e.program;
    }
    return nullptr;
}

std::string ProgramNames() {
    std::string names;
    for (const ProgramListEntry& e : Programs()) names += (names.empty() ? "" : ", ") + std::string(e.name);
    return names;
}

}  // namespace sim
