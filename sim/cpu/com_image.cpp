/*
 * Loads a .COM program for the emulated processor: the file's bytes, then a layout text of keyed
 * hexadecimal addresses into the ComImage, then the unpacked image and a packing-facts text, each
 * checked against the others by size. LoadBuiltProgram only derives the four paths from a build
 * directory and a program name and hands them to LoadPackedCom. LoadPackedCom reads in a fixed
 * order and stops at the first failure with a one-line error, leaving the ComImage filled up to
 * that point.
 */
#include "sim/cpu/com_image.h"

#include <fstream>
#include <iterator>
#include <sstream>

namespace sim::cpu {

namespace {

// A .COM file is loaded at offset 100h of one 64 KB segment, so it may hold at most 10000h - 100h
// = FF00h (65280) bytes.
constexpr size_t COM_SIZE_MAX = 0x10000 - 0x100;

// Accepts one to four upper-case hexadecimal digits only, so the value never exceeds FFFFh: "1A0"
// gives 1*256 + 10*16 + 0 = 1A0h, while "1a0" and "0x100" are rejected. On failure `value` is left
// unchanged.
bool ParseHex(const std::string& word, uint16_t& value) {
    if (word.empty() || word.size() > 4) return false;
    unsigned v = 0;
    for (char c : word) {
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (digit < 0) return false;
        v = v * 16 + static_cast<unsigned>(digit);
    }
    value = static_cast<uint16_t>(v);
    return true;
}

// Each line is a key and then its addresses. A key in `singles` fills fixed fields: code takes a
// start and an end, so "code 0100 1F00" gives codeStart 100h and codeEnd 1F00h. A key in `lists`
// takes any number of addresses. A blank line is skipped. Every address is parsed before the key
// is looked up, so a bad address is reported even on an unknown line.
bool ParseLayout(std::istream& in, ComImage& image, std::string& error) {
    struct Single {
        const char* key;
        uint16_t* first;
        uint16_t* second;
    };
    const Single singles[] = {
        {"code", &image.codeStart, &image.codeEnd},
        {"image_end", &image.imageEnd, nullptr},
        {"bss_end", &image.bssEnd, nullptr},
        {"stack_top", &image.stackTop, nullptr},
        {"guard_handler", &image.guardHandler, nullptr},
        {"entry386", &image.entry386, nullptr},
    };
    struct List {
        const char* key;
        std::vector<uint16_t>* addresses;
    };
    const List lists[] = {{"cli", &image.cli},
                          {"sti", &image.sti},
                          {"delay", &image.delay},
                          {"loop", &image.loop},
                          {"pushf", &image.pushf}};
    // Counts lines with a single key; at the end the total must equal the six entries of
    // `singles`.
    unsigned seen = 0;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        std::vector<uint16_t> values;
        std::string word;
        while (words >> word) {
            uint16_t v = 0;
            if (!ParseHex(word, v)) {
                error = "bad address \"" + word + "\" in the line \"" + line + "\"";
                return false;
            }
            values.push_back(v);
        }
        bool known = false;
        for (const Single& s : singles) {
            if (key != s.key) continue;
            known = true;
            if (values.size() != (s.second ? 2u : 1u)) {
                error = "the line \"" + line + "\" has the wrong number of addresses";
                return false;
            }
            *s.first = values[0];
            if (s.second) *s.second = values[1];
            ++seen;
        }
        // A list line replaces whatever an earlier line of the same key set, and a list line with
        // no addresses leaves that list empty; a list key that never appears keeps what the
        // ComImage held.
        for (const List& l : lists) {
            if (key != l.key) continue;
            known = true;
            *l.addresses = values;
        }
        if (!known && !key.empty()) {
            error = "unknown line \"" + line + "\"";
            return false;
        }
    }
    if (seen != std::size(singles)) {
        error = "the layout lacks one of code, image_end, bss_end, stack_top, guard_handler, entry386";
        return false;
    }
    return true;
}

// OUT.pack of tools/compack.py: one fact a line, hexadecimal.
bool ParsePacking(std::istream& in, ComImage& image, uint16_t& fileSize, std::string& error) {
    uint16_t programNeed = 0;
    uint16_t memoryNeed = 0;
    struct Fact {
        const char* key;
        uint16_t* first;
        uint16_t* second;
    };
    const Fact facts[] = {
        {"file_size", &fileSize, nullptr},
        {"unpacker_need", &image.unpackerNeed, nullptr},
        {"program_need", &programNeed, nullptr},
        {"memory_need", &memoryNeed, nullptr},
        {"decoder", &image.decoderStart, &image.decoderEnd},
    };
    unsigned seen = 0;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string key, first, second, more;
        // Unlike the layout, every line here needs a known key, so a blank line is an error.
        // Reading up to three words after the key lets a stray fourth word, or a second value on a
        // one-value key, be caught.
        words >> key >> first >> second >> more;
        const Fact* fact = nullptr;
        for (const Fact& f : facts) fact = key == f.key ? &f : fact;
        if (fact == nullptr) {
            error = "unknown line \"" + line + "\"";
            return false;
        }
        if (!ParseHex(first, *fact->first) || (fact->second && !ParseHex(second, *fact->second)) ||
            (!fact->second && !second.empty()) || !more.empty()) {
            error = "bad line \"" + line + "\"";
            return false;
        }
        ++seen;
    }
    if (seen != std::size(facts)) {
        error = "the facts lack one of file_size, unpacker_need, program_need, memory_need, decoder";
        return false;
    }
    return true;
}

bool ReadBytes(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (bytes.empty() || bytes.size() > COM_SIZE_MAX) {
        error = path + " is not a .COM file of 1 to " + std::to_string(COM_SIZE_MAX) + " bytes";
        return false;
    }
    return true;
}

// The file and its layout, as they are: a packed file's layout describes
// the image it unpacks to, not the file.
bool ReadComAndLayout(const std::string& comPath, const std::string& layoutPath, ComImage& image,
                      std::string& error) {
    if (!ReadBytes(comPath, image.bytes, error)) return false;
    std::ifstream layout(layoutPath);
    if (!layout) {
        error = "cannot read " + layoutPath;
        return false;
    }
    if (!ParseLayout(layout, image, error)) {
        error = layoutPath + ": " + error;
        return false;
    }
    // Keeps only the part after the last '/', so "out/dos/BAUDSET.COM" becomes "BAUDSET.COM".
    const size_t slash = comPath.find_last_of('/');
    image.fileName = slash == std::string::npos ? comPath : comPath.substr(slash + 1);
    return true;
}

}  // namespace

bool LoadPackedCom(const std::string& comPath, const std::string& layoutPath, const std::string& imagePath,
                   const std::string& packPath, ComImage& image, std::string& error) {
    if (!ReadComAndLayout(comPath, layoutPath, image, error) || !ReadBytes(imagePath, image.image, error)) {
        return false;
    }
    // The image is placed at 100h, so a 1234h-byte image must have image_end 1334h.
    if (image.imageEnd != 0x100 + image.image.size()) {
        error = imagePath + " does not match its layout (rebuild)";
        return false;
    }
    std::ifstream pack(packPath);
    if (!pack) {
        error = "cannot read " + packPath;
        return false;
    }
    uint16_t fileSize = 0;
    if (!ParsePacking(pack, image, fileSize, error)) {
        error = packPath + ": " + error;
        return false;
    }
    if (fileSize != image.bytes.size()) {
        error = image.fileName + " does not match " + packPath + " (rebuild)";
        return false;
    }
    return true;
}

bool LoadBuiltProgram(const std::string& buildDir, const std::string& program, ComImage& image,
                      std::string& error) {
    std::string upper = program;
    // Only ASCII a-z are raised, so "baudset" in "out" names out/dos/BAUDSET.COM and
    // out/elf/BAUDSET.layout, .img and .pack.
    for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    const std::string elf = buildDir + "/elf/" + upper;
    return LoadPackedCom(buildDir + "/dos/" + upper + ".COM", elf + ".layout", elf + ".img", elf + ".pack",
                         image, error);
}

}  // namespace sim::cpu
