// A .COM file as the build wrote it, with the facts of its link that the
// emulated processor needs (tools/comlayout.py writes them next to the ELF
// file): where its code and handler lie and which instructions stand for
// the platform operations that have no I/O or interrupt of their own.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace sim::cpu {

struct ComImage {
    std::string fileName;        // as DOS knows it, e.g. "BAUDSET.COM"
    std::vector<uint8_t> bytes;  // loaded at offset 100h of the program's segment
    uint16_t codeStart = 0;
    uint16_t codeEnd = 0;
    uint16_t imageEnd = 0;
    uint16_t bssEnd = 0;
    uint16_t stackTop = 0;
    uint16_t guardHandler = 0;
    uint16_t entry386 = 0;  // the first entry-code instruction that needs an 80386
    // Offsets of the instructions the simulated PC accounts for.
    std::vector<uint16_t> cli, sti, delay, loop, pushf;
};

// Reads `comPath` and the layout file `layoutPath`. On failure returns false
// and sets `error` to one line.
bool LoadComImage(const std::string& comPath, const std::string& layoutPath, ComImage& image,
                  std::string& error);

// The build's files of a program (in any letter case): BUILD/dos/NAME.COM
// and BUILD/elf/NAME.layout. False with `error` set when one is missing.
bool LoadBuiltProgram(const std::string& buildDir, const std::string& program, ComImage& image,
                      std::string& error);

}  // namespace sim::cpu
