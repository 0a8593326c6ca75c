#include "sim/cpu/com_image.h"

#include <fstream>
#include <iterator>
#include <sstream>

namespace sim::cpu {

namespace {

constexpr size_t COM_SIZE_MAX = 0x10000 - 0x100;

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

}  // namespace

bool LoadComImage(const std::string& comPath, const std::string& layoutPath, ComImage& image,
                  std::string& error) {
    std::ifstream com(comPath, std::ios::binary);
    if (!com) {
        error = "cannot read " + comPath;
        return false;
    }
    image.bytes.assign(std::istreambuf_iterator<char>(com), std::istreambuf_iterator<char>());
    if (image.bytes.empty() || image.bytes.size() > COM_SIZE_MAX) {
        error = comPath + " is not a .COM file of 1 to " + std::to_string(COM_SIZE_MAX) + " bytes";
        return false;
    }
    std::ifstream layout(layoutPath);
    if (!layout) {
        error = "cannot read " + layoutPath;
        return false;
    }
    if (!ParseLayout(layout, image, error)) {
        error = layoutPath + ": " + error;
        return false;
    }
    if (image.imageEnd != 0x100 + image.bytes.size()) {
        error = comPath + " does not match " + layoutPath + " (rebuild)";
        return false;
    }
    const size_t slash = comPath.find_last_of('/');
    image.fileName = slash == std::string::npos ? comPath : comPath.substr(slash + 1);
    return true;
}

bool LoadBuiltProgram(const std::string& buildDir, const std::string& program, ComImage& image,
                      std::string& error) {
    std::string upper = program;
    for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return LoadComImage(buildDir + "/dos/" + upper + ".COM", buildDir + "/elf/" + upper + ".layout", image,
                        error);
}

}  // namespace sim::cpu
