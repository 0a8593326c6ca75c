/*
 * Reads and writes the machine file, a JSON object that describes a MachineConfig.
 * ParseMachineConfig parses the text with KeyPath, which refuses a key given twice, and reads the
 * smartdrv drive letters itself. ParseInto then checks each object's field names with CheckFields
 * and reads each value through Number, Bool or String. Each of these throws FieldError naming the
 * field's path, and the first error ends the parse. The parse works on a copy, so the caller's
 * config changes only when the whole file is good. MachineObject and DeviceObject go the other way
 * and write numbers as hex strings that Number reads back; a report, an object with "run", reads
 * as the machine it describes.
 */
#include "sim/machine_file.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <set>
#include <stdexcept>
#include <vector>

#include "sim/chips.h"
#include "sim/cp437.h"
#include "sim/hex.h"

namespace sim {

using json = nlohmann::ordered_json;

namespace {

// A field that is wrong: the message names it.
struct FieldError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Every error of the file goes through here, so each message starts with the quoted field path,
// such as "uarts[1].base": ...; callers rely on it never returning.
[[noreturn]] void Fail(const std::string& field, const std::string& what) {
    throw FieldError("\"" + field + "\": " + what);
}

// A number written as a JSON number or as a string, "0x3F8" or "1016".
uint64_t Number(const json& value, const std::string& field, uint64_t max) {
    uint64_t n = 0;
    // The JSON library stores a non-negative integer as unsigned, so an integer that is not
    // unsigned is negative.
    if (value.is_number_unsigned()) {
        n = value.get<uint64_t>();
    } else if (value.is_number_integer()) {
        Fail(field, "must not be negative");
    } else if (value.is_number_float()) {
        Fail(field, "must be an integer");
    } else if (value.is_string()) {
        const std::string text = value.get<std::string>();
        char* end = nullptr;
        errno = 0;
        // Base 0 lets strtoull take a 0x prefix as hex, a leading 0 as octal and anything else as
        // decimal: "0x3F8" and "1016" both give 1016, and "010" gives 8.
        n = std::strtoull(text.c_str(), &end, 0);
        // strtoull skips leading blanks and accepts a sign, turning "-1" into the largest value,
        // so those are refused by the first character; errno catches values past 64 bits, and *end
        // catches trailing text such as "12h".
        if (text.empty() || *end != '\0' || errno != 0 || text[0] == '-' || text[0] == '+' || text[0] == ' ')
            Fail(field, "\"" + text + "\" is not a number");
    } else {
        Fail(field, "must be a number or a string such as \"0x3F8\"");
    }
    // Limits are given in hex, as the README gives them.
    if (n > max) Fail(field, "must be at most " + Hex(max, 1));
    return n;
}

// Only JSON true and false pass; 0, 1 and "true" are refused.
bool Bool(const json& value, const std::string& field) {
    if (!value.is_boolean()) Fail(field, "must be true or false");
    return value.get<bool>();
}

std::string String(const json& value, const std::string& field) {
    if (!value.is_string()) Fail(field, "must be a string");
    return value.get<std::string>();
}

// What a report shows of a device after the run besides its machine-file
// fields: read from a report, these are passed over.
const std::set<std::string> UART_REPORT_FIELDS = {"iir",     "lsr",     "msr",
                                                  "rxCount", "txCount", "lineCharacters"};
// CheckFields uses both sets to tell a report's field in a plain machine file apart from a
// misspelt one.
const std::set<std::string> CHAOS_REPORT_FIELDS = {"reads", "writes"};

// `where` is empty for the whole file. `passOver` names fields a report
// may hold that are no part of the machine.
void CheckFields(const json& object, const std::string& where, const std::set<std::string>& known,
                 const std::set<std::string>& passOver = {}) {
    // The whole file gets its own message because it has no field name to put in front.
    if (!object.is_object()) {
        if (where.empty()) throw FieldError("the machine file must be one JSON object");
        Fail(where, "must be an object");
    }
    for (auto it = object.begin(); it != object.end(); ++it) {
        // Known and passed-over fields are accepted here and read, or ignored, by the caller.
        if (known.count(it.key()) || passOver.count(it.key())) continue;
        const std::string field = where.empty() ? it.key() : where + "." + it.key();
        if (UART_REPORT_FIELDS.count(it.key()) || CHAOS_REPORT_FIELDS.count(it.key()))
            Fail(field,
                 "is what a report shows after the run, read only from a report (a file with \"run\")");
        Fail(field, "is not a field of the machine file");
    }
}

// The connector's input lines by name, as MSR bits 7-4 carry them.
constexpr std::pair<const char*, uint8_t> INPUT_LINES[] = {
    {"CTS", 0x10}, {"DSR", 0x20}, {"RI", 0x40}, {"DCD", 0x80}};

// Each name is ORed into an MSR bit mask, so order and repeats do not matter: ["DCD", "CTS",
// "CTS"] gives 0x90. Names must match exactly, in capitals.
uint8_t ParseInputs(const json& list, const std::string& where) {
    if (!list.is_array()) Fail(where, "must be a list of the input lines that are on (CTS, DSR, RI, DCD)");
    uint8_t lines = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        const std::string name = String(list[i], where + "[" + std::to_string(i) + "]");
        uint8_t bit = 0;
        for (const auto& line : INPUT_LINES) {
            if (name == line.first) bit = line.second;
        }
        if (bit == 0)
            Fail(where + "[" + std::to_string(i) + "]", "\"" + name + "\" is not CTS, DSR, RI or DCD");
        lines |= bit;
    }
    return lines;
}

// The reverse of ParseInputs, listing the lines in table order (CTS, DSR, RI, DCD) whatever order
// the file gave; bits 3-0 are not written.
json InputsList(uint8_t lines) {
    json list = json::array();
    for (const auto& line : INPUT_LINES) {
        if (lines & line.second) list.push_back(line.first);
    }
    return list;
}

// Fields left out keep the UartConfig defaults. When `report` is true, the fields a report shows
// after the run are passed over instead of refused.
UartConfig ParseUart(const json& u, const std::string& where, bool report) {
    std::set<std::string> passOver;
    if (report) {
        passOver = UART_REPORT_FIELDS;
        passOver.insert(CHAOS_REPORT_FIELDS.begin(), CHAOS_REPORT_FIELDS.end());
    }
    CheckFields(u, where,
                {"base", "chip", "divisor", "lcr", "mcr", "ier", "scr", "msrDeltas", "fifo", "latchReadback",
                 "rbrScript", "script", "irq", "out2Wired", "inputs"},
                passOver);
    UartConfig c;
    // The base is the one field a device cannot do without, since CheckOverlaps and the port
    // decoding depend on it.
    if (!u.contains("base")) Fail(where + ".base", "is required");
    c.base = static_cast<uint16_t>(Number(u["base"], where + ".base", 0xFFFF));
    if (u.contains("chip")) {
        c.chip = String(u["chip"], where + ".chip");
        // The chip is checked here, so later lookups of a parsed device's chip find it.
        if (FindChip(c.chip) == nullptr) Fail(where + ".chip", "\"" + c.chip + "\" is not a known chip");
    }
    if (u.contains("divisor"))
        c.divisor = static_cast<uint16_t>(Number(u["divisor"], where + ".divisor", 0xFFFF));
    if (u.contains("lcr")) c.lcr = static_cast<uint8_t>(Number(u["lcr"], where + ".lcr", 0xFF));
    if (u.contains("mcr")) c.mcr = static_cast<uint8_t>(Number(u["mcr"], where + ".mcr", 0xFF));
    if (u.contains("ier")) c.ier = static_cast<uint8_t>(Number(u["ier"], where + ".ier", 0xFF));
    if (u.contains("scr")) c.scr = static_cast<uint8_t>(Number(u["scr"], where + ".scr", 0xFF));
    if (u.contains("msrDeltas"))
        c.msrDeltas = static_cast<uint8_t>(Number(u["msrDeltas"], where + ".msrDeltas", 0x0F));
    if (u.contains("fifo")) {
        const json& f = u["fifo"];
        CheckFields(f, where + ".fifo", {"enabled", "trigger"});
        if (f.contains("enabled")) c.fifo.enabled = Bool(f["enabled"], where + ".fifo.enabled");
        // Refused rather than left off: the machine would not be the one asked for.
        if (c.fifo.enabled && FindChip(c.chip)->fifo == FifoKind::NONE)
            Fail(where + ".fifo.enabled", "the chip \"" + c.chip + "\" has no FIFOs");
        if (f.contains("trigger")) {
            uint64_t t = Number(f["trigger"], where + ".fifo.trigger", 0xFF);
            // Only the four FIFO trigger levels are accepted; 2 or 16 is refused even though it is
            // under 0xFF.
            if (t != 1 && t != 4 && t != 8 && t != 14) Fail(where + ".fifo.trigger", "must be 1, 4, 8 or 14");
            c.fifo.trigger = static_cast<uint8_t>(t);
        }
    }
    if (u.contains("latchReadback"))
        c.latchReadback = static_cast<uint16_t>(Number(u["latchReadback"], where + ".latchReadback", 0xFFFF));
    if (u.contains("irq")) {
        // null means the device drives no IRQ line and is stored as IRQ_NONE; a number may be any
        // line from 0 to IRQ_LINES - 1.
        c.irq = u["irq"].is_null() ? IRQ_NONE
                                   : static_cast<uint8_t>(Number(u["irq"], where + ".irq", IRQ_LINES - 1));
    }
    if (u.contains("out2Wired")) c.out2Wired = Bool(u["out2Wired"], where + ".out2Wired");
    if (u.contains("inputs")) c.inputs = ParseInputs(u["inputs"], where + ".inputs");
    if (u.contains("rbrScript")) {
        const json& s = u["rbrScript"];
        // Each byte may be any form Number accepts, such as 65, "0x41" or "65".
        if (!s.is_array()) Fail(where + ".rbrScript", "must be a list of byte values");
        for (size_t i = 0; i < s.size(); ++i) {
            c.rbrScript.push_back(
                static_cast<uint8_t>(Number(s[i], where + ".rbrScript[" + std::to_string(i) + "]", 0xFF)));
        }
    }
    if (u.contains("script")) {
        const json& s = u["script"];
        if (!s.is_array()) Fail(where + ".script", "must be a list of byte values");
        for (size_t i = 0; i < s.size(); ++i) {
            c.script.push_back(
                static_cast<uint8_t>(Number(s[i], where + ".script[" + std::to_string(i) + "]", 0xFF)));
        }
    }
    return c;
}

// Each device decodes its base to base+7 (the 16-bit address wrapping round).
constexpr uint16_t DEVICE_ADDRESSES = 8;

// Each device is compared with every earlier one, so the message names the later of two
// overlapping devices.
void CheckOverlaps(const std::vector<UartConfig>& uarts) {
    for (size_t i = 0; i < uarts.size(); ++i) {
        for (size_t k = 0; k < i; ++k) {
            const uint16_t a = uarts[k].base;
            const uint16_t b = uarts[i].base;
            // Both differences wrap in 16 bits, which covers devices at the top of the port space:
            // with bases FFFEh and 0003h, 0003h - FFFEh is 5, under 8, so they overlap. 3F8h and
            // 3FCh differ by 4 and overlap; 3F8h and 2F8h differ by 100h each way and do not.
            if (static_cast<uint16_t>(b - a) < DEVICE_ADDRESSES ||
                static_cast<uint16_t>(a - b) < DEVICE_ADDRESSES) {
                Fail("uarts[" + std::to_string(i) + "].base",
                     Hex(b, 4) + " overlaps " + Hex(a, 4) + " of uarts[" + std::to_string(k) +
                         "] (each device decodes its base to base+7)");
            }
        }
    }
}

// "SSSS:OOOO", segment and offset in hex.
FarPointer Vector(const json& value, const std::string& field) {
    // A value that is not a string becomes empty text, which has no colon and so fails below.
    const std::string text = value.is_string() ? value.get<std::string>() : std::string();
    const auto word = [&text](size_t from, size_t to, uint16_t& w) {
        // Each half must be 1 to 4 hex digits; a second colon puts a non-digit in the offset, so
        // "0:0:0" fails.
        if (to <= from || to - from > 4) return false;
        for (size_t i = from; i < to; ++i) {
            if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
        }
        // Four hex digits at most, so the value fits in 16 bits and the cast loses nothing.
        w = static_cast<uint16_t>(std::strtoul(text.substr(from, to - from).c_str(), nullptr, 16));
        return true;
    };
    const size_t colon = text.find(':');
    FarPointer v{0, 0};
    if (colon == std::string::npos || !word(0, colon, v.segment) || !word(colon + 1, text.size(), v.offset))
        Fail(field, "must be a string \"SSSS:OOOO\", segment and offset in hex");
    return v;
}

// The keys are the interrupt numbers in hex: 1Bh is the Ctrl-Break vector and 23h the Ctrl-C
// vector. A key left out keeps the vector the config already held.
void ParseVectors(const json& v, MachineConfig& c) {
    CheckFields(v, "vectors", {"1B", "23"});
    if (v.contains("1B")) c.ctrlBreakVector = Vector(v["1B"], "vectors.1B");
    if (v.contains("23")) c.ctrlCVector = Vector(v["23"], "vectors.23");
}

// null turns the break off; an object must give both fields.
std::optional<CtrlBreakConfig> ParseCtrlBreak(const json& b) {
    if (b.is_null()) return std::nullopt;
    CheckFields(b, "ctrlBreak", {"atMicroseconds", "key"});
    if (!b.contains("atMicroseconds")) Fail("ctrlBreak.atMicroseconds", "is required");
    if (!b.contains("key")) Fail("ctrlBreak.key", "is required");
    CtrlBreakConfig c;
    // The cap keeps atMicroseconds times 1000 within 64 bits.
    c.atMicroseconds = Number(b["atMicroseconds"], "ctrlBreak.atMicroseconds", UINT64_MAX / 1000);
    const std::string key = String(b["key"], "ctrlBreak.key");
    if (key == "c") {
        c.key = BreakKey::CTRL_C;
    } else if (key == "break") {
        c.key = BreakKey::CTRL_BREAK;
    } else {
        Fail("ctrlBreak.key", "must be \"c\" or \"break\"");
    }
    return c;
}

// Choosing a bus also sets the model byte, configTable and rtcRunning. ParseInto calls this before
// reading those three fields, so values the file gives for them override these defaults.
void ApplyBus(const json& j, MachineConfig& c) {
    if (!j.contains("bus")) return;
    const std::string bus = String(j["bus"], "bus");
    if (bus == "isa") {
        c.featureByte1 = static_cast<uint8_t>(c.featureByte1 & ~FEATURE_BYTE_MICRO_CHANNEL);
    } else if (bus == "mca") {
        c.featureByte1 = static_cast<uint8_t>(c.featureByte1 | FEATURE_BYTE_MICRO_CHANNEL);
    } else {
        Fail("bus", "must be \"isa\" or \"mca\"");
    }
    c.bus = bus;
    c.modelByte = 0xFC;
    c.configTable = true;
    c.rtcRunning = true;
}

// Fields are read in a fixed order, not the file's order: "bus" comes first so that its defaults
// can be overridden, and the devices are checked for overlap only once all of them are read.
void ParseInto(const json& j, MachineConfig& c) {
    CheckFields(j, "",
                {"bus", "modelByte", "configTable", "featureByte1", "rtcRunning", "dosVersion", "memoryTop",
                 "windows", "breakState", "biosCom", "tickCount", "environment", "typeAhead", "uarts",
                 "smartdrv", "display8514", "ctrlBreak", "vectors", "run"});
    // A report: how the run went is no part of the machine.
    const bool report = j.contains("run");
    // A report's "run" is checked for shape only; nothing of it enters the config.
    if (report && !j["run"].is_object()) Fail("run", "must be an object (a report's outcome of the run)");
    ApplyBus(j, c);
    if (j.contains("modelByte"))
        c.modelByte = static_cast<uint8_t>(Number(j["modelByte"], "modelByte", 0xFF));
    if (j.contains("configTable")) c.configTable = Bool(j["configTable"], "configTable");
    if (j.contains("featureByte1"))
        c.featureByte1 = static_cast<uint8_t>(Number(j["featureByte1"], "featureByte1", 0xFF));
    if (j.contains("rtcRunning")) c.rtcRunning = Bool(j["rtcRunning"], "rtcRunning");
    if (j.contains("dosVersion"))
        c.dosVersion = static_cast<uint8_t>(Number(j["dosVersion"], "dosVersion", 0xFF));
    if (j.contains("memoryTop")) {
        c.memoryTop = static_cast<uint16_t>(Number(j["memoryTop"], "memoryTop", 0xFFFF));
        // The top of memory cannot lie below the segment the program is loaded at.
        if (c.memoryTop < PROGRAM_SEGMENT) Fail("memoryTop", "must be a segment above the program's (1000h)");
    }
    if (j.contains("windows")) c.windows = static_cast<uint8_t>(Number(j["windows"], "windows", 0xFF));
    if (j.contains("breakState")) {
        c.breakState = static_cast<uint8_t>(Number(j["breakState"], "breakState", 0xFF));
        if (c.breakState > 1) Fail("breakState", "must be 0 or 1");
    }
    if (j.contains("biosCom")) {
        const json& b = j["biosCom"];
        // Exactly four words, one for each of COM1 to COM4; three or five are refused as a whole.
        if (!b.is_array() || b.size() != 4) Fail("biosCom", "must be a list of four words, COM1 to COM4");
        for (size_t i = 0; i < 4; ++i)
            c.biosCom[i] = static_cast<uint16_t>(Number(b[i], "biosCom[" + std::to_string(i) + "]", 0xFFFF));
    }
    if (j.contains("tickCount"))
        c.tickCount = static_cast<uint32_t>(Number(j["tickCount"], "tickCount", 0x1800AF));
    if (j.contains("environment")) {
        const json& e = j["environment"];
        if (!e.is_array()) Fail("environment", "must be a list of strings");
        // The file's list replaces the config's environment instead of adding to it; an empty list
        // leaves no strings.
        c.environment.clear();
        for (size_t i = 0; i < e.size(); ++i) {
            const std::string field = "environment[" + std::to_string(i) + "]";
            std::string s;
            // The DOS environment holds code page 437 bytes; the file, UTF-8 text.
            if (!Utf8ToCp437(String(e[i], field), s)) Fail(field, "has a character that code page 437 lacks");
            // An empty string would end the block early, since the environment block ends with an
            // empty string, and a NUL would split a string in two.
            if (s.empty() || s.find('\0') != std::string::npos)
                Fail(field, "must be a non-empty string without NUL");
            c.environment.push_back(s);
        }
    }
    // The type-ahead count may be 0 to 15.
    if (j.contains("typeAhead")) c.typeAhead = static_cast<unsigned>(Number(j["typeAhead"], "typeAhead", 15));
    if (j.contains("uarts")) {
        const json& u = j["uarts"];
        if (!u.is_array()) Fail("uarts", "must be a list of objects");
        // As with environment, a "uarts" list replaces the config's devices; [] leaves the machine
        // with none.
        c.uarts.clear();
        for (size_t i = 0; i < u.size(); ++i)
            c.uarts.push_back(ParseUart(u[i], "uarts[" + std::to_string(i) + "]", report));
        CheckOverlaps(c.uarts);
    }
    if (j.contains("smartdrv")) {
        const json& s = j["smartdrv"];
        // null removes the cache. An object was already read into the copy by ParseMachineConfig,
        // so only its shape is checked here.
        if (s.is_null()) {
            c.smartdrv.reset();
        } else {
            // The drive letters were read by ParseMachineConfig.
            if (!s.is_object()) Fail("smartdrv", "must be null or an object of drive letter to status byte");
        }
    }
    if (j.contains("display8514")) c.display8514 = Bool(j["display8514"], "display8514");
    // ParseCtrlBreak returns nullopt for null, which turns off a break the config held.
    if (j.contains("ctrlBreak")) c.ctrlBreak = ParseCtrlBreak(j["ctrlBreak"]);
    if (j.contains("vectors")) ParseVectors(j["vectors"], c);
}

// Where the parser is in the file, as a field name ("uarts[1].base"), so
// that a key given twice in one object is refused (JSON would keep the last).
class KeyPath {
public:
    // The parser calls this for each event. It always returns true, so no value is dropped, and it
    // throws FieldError to stop the parse.
    bool operator()(int, json::parse_event_t event, json& parsed) {
        switch (event) {
            case json::parse_event_t::object_start:
            case json::parse_event_t::array_start:
                // A container inside an array is itself an element, so the enclosing array's index
                // moves on before the new level is pushed.
                NextElement();
                // The index starts at -1 so that the first element read makes it 0.
                levels_.push_back({event == json::parse_event_t::array_start, -1, "", {}});
                break;
            case json::parse_event_t::key: {
                Level& level = levels_.back();
                level.key = parsed.get<std::string>();
                // Each object level has its own key set, so the same key in two different objects
                // is fine, while {"a":1,"a":2} fails with "a": is given twice.
                if (!level.keys.insert(level.key).second) Fail(Field(), "is given twice");
                break;
            }
            // A value advances the index of an enclosing array; inside an object the key event
            // already named it.
            case json::parse_event_t::value:
                NextElement();
                break;
            case json::parse_event_t::object_end:
            case json::parse_event_t::array_end:
                levels_.pop_back();
                break;
        }
        return true;
    }

private:
    struct Level {
        bool array;
        // The key most recently read is kept even in an array level, where Field does not use it.
        long index;  // of the element being read
        std::string key;
        std::set<std::string> keys;
    };
    std::vector<Level> levels_;

    void NextElement() {
        if (!levels_.empty() && levels_.back().array) ++levels_.back().index;
    }
    // Joins the levels into a path: an object level with key "uarts", an array level at index 1
    // and an object level with key "base" give "uarts[1].base".
    std::string Field() const {
        std::string field;
        for (const Level& level : levels_) {
            if (level.array) {
                field += "[" + std::to_string(level.index) + "]";
            } else {
                field += (field.empty() ? "" : ".") + level.key;
            }
        }
        return field;
    }
};

// The parser's message without the library's prefix: "line 3, column 10:
// syntax error while parsing value - invalid literal; last read: ...".
std::string ParseErrorText(const json::parse_error& e) {
    const std::string what = e.what();
    const std::string marker = "parse error at ";
    const size_t at = what.find(marker);
    // The message after "parse error at " keeps the line and column and drops the library's
    // prefix.
    if (at != std::string::npos) return what.substr(at + marker.size());
    const size_t bracket = what.find("] ");
    // Otherwise the bracketed exception id is dropped, or the message is used whole if it has
    // none.
    return bracket == std::string::npos ? what : what.substr(bracket + 2);
}

}  // namespace

bool ParseMachineConfig(const std::string& text, MachineConfig& config, std::string& error) {
    json j;
    try {
        // A duplicate key makes KeyPath throw FieldError from inside the parse, hence the second
        // catch.
        j = json::parse(text, KeyPath());
    } catch (const json::parse_error& e) {
        error = "the machine file is not JSON: " + ParseErrorText(e);
        return false;
    } catch (const FieldError& e) {
        error = e.what();
        return false;
    }
    try {
        // Work on a copy so that a failure part way through leaves `config` as it was.
        MachineConfig c = config;
        // The drive letters are read here, and ParseInto then only checks that "smartdrv" is null
        // or an object.
        if (j.contains("smartdrv") && j["smartdrv"].is_object()) {
            std::map<char, uint8_t> drives;
            for (auto it = j["smartdrv"].begin(); it != j["smartdrv"].end(); ++it) {
                const std::string& key = it.key();
                if (key.size() != 1 || !std::isalpha(static_cast<unsigned char>(key[0])))
                    Fail("smartdrv." + key, "must be a drive letter");
                // Letters are upper-cased, so "c" and "C" are the same drive; both may appear,
                // since KeyPath compares keys as written, and the later one wins.
                char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])));
                drives[letter] = static_cast<uint8_t>(Number(it.value(), "smartdrv." + key, 0xFF));
            }
            // The file's drives replace the config's map whole; drives not named are dropped.
            c.smartdrv = drives;
        }
        ParseInto(j, c);
        config = c;
        return true;
    } catch (const FieldError& e) {
        error = e.what();
        return false;
    }
}

// Numbers are written as hex strings, which Number reads back through strtoull, so the object
// parses to the same device.
json DeviceObject(const UartConfig& u) {
    json j;
    j["base"] = Hex(u.base, 4);
    j["chip"] = u.chip;
    const auto bytes = [](const std::vector<uint8_t>& values) {
        json list = json::array();
        for (uint8_t b : values) list.push_back(Hex(b, 2));
        return list;
    };
    // Its script is all a chaos device is made of.
    const Chip* chip = FindChip(u.chip);
    // A chaos device is written as base, chip and script only; its UART registers are left out.
    if (chip != nullptr && chip->kind == DeviceKind::CHAOS) {
        j["script"] = bytes(u.script);
        return j;
    }
    j["divisor"] = Hex(u.divisor, 4);
    j["lcr"] = Hex(u.lcr, 2);
    j["mcr"] = Hex(u.mcr, 2);
    j["ier"] = Hex(u.ier, 2);
    j["scr"] = Hex(u.scr, 2);
    // The optional fields are written only when they differ from the empty or zero value, which
    // keeps a printed file short.
    if (u.msrDeltas) j["msrDeltas"] = Hex(u.msrDeltas, 2);
    j["fifo"] = {{"enabled", u.fifo.enabled}, {"trigger", u.fifo.trigger}};
    if (u.latchReadback) j["latchReadback"] = Hex(*u.latchReadback, 4);
    // IRQ_NONE is written as null, which ParseUart reads back as IRQ_NONE.
    if (u.irq == IRQ_NONE) j["irq"] = nullptr;
    if (u.irq < IRQ_LINES) j["irq"] = u.irq;
    if (!u.out2Wired) j["out2Wired"] = false;
    if (u.inputs) j["inputs"] = InputsList(u.inputs);
    if (!u.rbrScript.empty()) j["rbrScript"] = bytes(u.rbrScript);
    if (!u.script.empty()) j["script"] = bytes(u.script);
    return j;
}

namespace {

// The fields after the devices: the disk cache, the display adapter, the
// break key and the break vectors.
void AddCacheBreakAndVectors(const MachineConfig& c, json& j) {
    // Drive letters become one-character keys, which ParseMachineConfig accepts as drive letters.
    if (c.smartdrv) {
        json s = json::object();
        for (const auto& [drive, status] : *c.smartdrv) s[std::string(1, drive)] = Hex(status, 2);
        j["smartdrv"] = s;
    } else {
        j["smartdrv"] = nullptr;
    }
    j["display8514"] = c.display8514;
    if (c.ctrlBreak) {
        j["ctrlBreak"] = {{"atMicroseconds", c.ctrlBreak->atMicroseconds},
                          {"key", c.ctrlBreak->key == BreakKey::CTRL_C ? "c" : "break"}};
    } else {
        j["ctrlBreak"] = nullptr;
    }
    // Written as "SSSS:OOOO", the form Vector reads back.
    const auto vector = [](FarPointer v) { return HexDigits(v.segment, 4) + ":" + HexDigits(v.offset, 4); };
    j["vectors"] = {{"1B", vector(c.ctrlBreakVector)}, {"23", vector(c.ctrlCVector)}};
}

}  // namespace

// "bus" is written first, so on reading its defaults for the model byte, configTable and
// rtcRunning are overridden by the values written after it.
json MachineObject(const MachineConfig& c) {
    json j;
    j["bus"] = (c.featureByte1 & 0x02) ? "mca" : "isa";
    j["modelByte"] = Hex(c.modelByte, 2);
    j["configTable"] = c.configTable;
    j["featureByte1"] = Hex(c.featureByte1, 2);
    j["rtcRunning"] = c.rtcRunning;
    // dosVersion, breakState and typeAhead are written as plain numbers, which Number also
    // accepts.
    j["dosVersion"] = c.dosVersion;
    j["memoryTop"] = Hex(c.memoryTop, 4);
    j["windows"] = Hex(c.windows, 2);
    j["breakState"] = c.breakState;
    j["biosCom"] = json::array();
    for (uint16_t w : c.biosCom) j["biosCom"].push_back(Hex(w, 4));
    j["tickCount"] = Hex(c.tickCount, 4);
    j["environment"] = json::array();
    for (const std::string& e : c.environment) j["environment"].push_back(Cp437ToUtf8(e));
    j["typeAhead"] = c.typeAhead;
    j["uarts"] = json::array();
    for (const UartConfig& u : c.uarts) j["uarts"].push_back(DeviceObject(u));
    AddCacheBreakAndVectors(c, j);
    return j;
}

// Indented by two spaces, with the fields in the order MachineObject added them, since
// ordered_json keeps insertion order.
std::string MachineConfigJson(const MachineConfig& config) {
    return MachineObject(config).dump(2);
}

}  // namespace sim
