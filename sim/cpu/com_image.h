// A .COM file as the build wrote it, with the facts of its link that the
// emulated processor needs (tools/comlayout.py writes them next to the ELF
// file): where its code and handler lie and which instructions stand for
// the platform operations that have no I/O or interrupt of their own.
//
// The build ships each program packed (tools/compack.py): the file is an
// unpacker that rebuilds the linked image at 100h and jumps there. The
// layout describes that image, not the file.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace sim::cpu {

struct ComImage {
    std::string fileName;        // as DOS knows it, e.g. "BAUDSET.COM"
    std::vector<uint8_t> bytes;  // the file, loaded at offset 100h of the program's segment
    // A packed file: the linked image it unpacks to at 100h (empty: the file
    // is the image), the paragraphs from the PSP on that its unpacker checks
    // for, and where its decoder runs.
    std::vector<uint8_t> image;
    uint16_t unpackerNeed = 0;
    uint16_t decoderStart = 0;
    uint16_t decoderEnd = 0;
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

// Reads the packed .COM file `comPath`, the layout `layoutPath` of the
// image it unpacks to, that image `imagePath` and the packing facts
// `packPath` (tools/compack.py writes the last two). On failure returns
// false and sets `error` to one line.
bool LoadPackedCom(const std::string& comPath, const std::string& layoutPath, const std::string& imagePath,
                   const std::string& packPath, ComImage& image, std::string& error);

// The build's files of a program (in any letter case): BUILD/dos/NAME.COM,
// BUILD/elf/NAME.layout, and the image and packing facts of the packed file,
// BUILD/elf/NAME.img and BUILD/elf/NAME.pack. False with `error` set when
// one is missing.
bool LoadBuiltProgram(const std::string& buildDir, const std::string& program, ComImage& image,
                      std::string& error);

}  // namespace sim::cpu
