// What every whole run must leave, whatever the command line, the
// environment and the machine: checked after each fuzzed run and in the
// regression tests. Each broken rule is one line of the result.
#pragma once

#include <stdint.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "frame/program.h"
#include "frame/run_state.h"
#include "frame/startup.h"
#include "frame/switches.h"
#include "pc/flags.h"
#include "pc/machine.h"
#include "sim/chips.h"
#include "sim/cpu/binary_program.h"
#include "sim/cpu/normalise.h"
#include "sim/interrupts.h"
#include "sim/machine.h"
#include "sim/pic.h"
#include "sim/program_list.h"
#include "sim/report.h"
#include "sim/run_bound.h"
#include "tests/fuzz/fuzz_case.h"
#include "uart/fifo.h"
#include "uart/port_table.h"
#include "uart/serial.h"

namespace fuzz {

// The longest legitimate run (its derivation is in sim/run_bound.h).
constexpr uint64_t MAX_RUN_NS = sim::MAX_RUN_NS;

constexpr uint16_t COM4_PROBE_PORTS[] = {0x2EE, 0x2EF, 0x42E8, 0x42E9, 0x92E8, 0x92E9};
constexpr uint16_t UART_PORTS = 8;

// The address check, written out on its own so that a fault in the
// program's copy is not carried into the check: bases below 100h (system
// board devices), the reserved blocks of 100h-3FFh, and bases whose eight
// registers would wrap past FFFFh are never probed.
inline bool BaseMayBeProbed(uint16_t base) {
    static const char MAP[] =
        "XTTTTTTTTTTTTTXTTTTTTTTTTTTTTTXTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTXXTTTTTTTTXTTTTTTTXXXXXXTTXT";
    if (base < 0x100 || base > 0xFFF8) return false;
    if (base > 0x3FF) return true;
    return MAP[(base - 0x100) / 8] != 'X';
}

struct PortTableCopy {
    uint16_t base[PORT_COUNT];
};

inline PortTableCopy CopyActiveTable() {
    PortTableCopy t{};
    for (int i = 0; i < PORT_COUNT; ++i) t.base[i] = Serial.ports[i].baseAddress;
    return t;
}

// The port table the run's probing starts from, and whether start-up ends
// the run before any port is probed: the environment pass and the
// command-line parse of start-up, made on their own on a copy of the machine.
struct ParseOutcome {
    PortTableCopy table;
    bool endsInStartUp;
};

inline ParseOutcome ParseLikeStartUp(const Program& program, const FuzzCase& fc) {
    sim::MachineConfig bare = fc.config;
    bare.uarts.clear();
    sim::Machine scratch(bare);
    sim::MachineScope scope(scratch);
    ResetProgramState();
    Frame.program = &program;
    DetectMachine();
    LoadPortTable(Pc.busType);
    ForgetFifoRecords();
    ScanPortVariables();
    ResetSelection();
    const CommandState& command = Frame.command;
    if (!IsSet(command.switchError)) {
        const size_t length = std::min<size_t>(fc.tail.size(), 127);
        ParseSwitches(fc.tail.data(), static_cast<uint16_t>(length));
    }
    ParseOutcome outcome{CopyActiveTable(), IsSet(command.switchError) || IsSet(command.helpRequested)};
    ResetProgramState();
    return outcome;
}

struct CheckedRun {
    sim::RunResult result;
    uint64_t elapsedNs = 0;
    std::vector<std::string> failures;
};

inline std::string HexWord(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "%04X", value);
    return text;
}

inline void CheckEnding(const sim::Machine& m, const sim::RunResult& r, std::vector<std::string>& failures) {
    if (r.timedOut) failures.push_back("ran past the time bound");
    if (r.crashed) failures.push_back("a break went through a vector that names no handler");
    if (r.endedByBreak) failures.push_back("ended by DOS on a break, not through its exit call");
    if (!r.exited) failures.push_back("did not end through its exit call");
    if (r.exited && r.exitCode != 0) failures.push_back("exit code " + std::to_string(r.exitCode));
    if (m.KeyWaits() != 1) failures.push_back("waited for a key " + std::to_string(m.KeyWaits()) + " times");
    static const std::string PROMPT = "Press a key to continue...";
    static const std::string ENDING = "\r\n" + PROMPT + "\r" + std::string(26, ' ');
    const std::string& out = r.output;
    size_t prompts = 0;
    for (size_t at = out.find(PROMPT); at != std::string::npos; at = out.find(PROMPT, at + 1)) ++prompts;
    if (prompts != 1) failures.push_back("showed the key prompt " + std::to_string(prompts) + " times");
    if (out.size() < ENDING.size() || out.compare(out.size() - ENDING.size(), ENDING.size(), ENDING) != 0)
        failures.push_back("output does not end with the prompt and its erase");
}

inline void CheckPorts(const sim::Machine& m, const std::string& program, const ParseOutcome& parsed,
                       const PortTableCopy& final, std::vector<std::string>& failures) {
    if (parsed.endsInStartUp) {
        if (m.IoAccesses() != 0) failures.push_back("I/O access on a run that start-up ends");
        return;
    }
    std::set<uint16_t> allowed(std::begin(COM4_PROBE_PORTS), std::end(COM4_PROBE_PORTS));
    // COMINFO's interrupt-line probe: both controllers' masks and EOIs.
    if (program == "COMINFO") {
        allowed.insert(
            {sim::PIC_MASTER_COMMAND, sim::PIC_MASTER_DATA, sim::PIC_SLAVE_COMMAND, sim::PIC_SLAVE_DATA});
    }
    std::set<uint16_t> bases;
    if (program == "BIOSXCHG") {
        bases.insert(parsed.table.base[3]);  // only the COM4 probe's port 4
    } else {
        for (int i = 0; i < PORT_COUNT; ++i) {
            bases.insert(parsed.table.base[i]);
            bases.insert(final.base[i]);
        }
    }
    for (uint16_t b : bases) {
        if (!BaseMayBeProbed(b)) continue;
        for (uint16_t k = 0; k < UART_PORTS; ++k) allowed.insert(static_cast<uint16_t>(b + k));
    }
    for (uint16_t port : m.PortsTouched()) {
        if (!allowed.count(port)) {
            failures.push_back("I/O access to " + HexWord(port) + ", outside the probed ports");
            break;
        }
    }
}

inline bool HasDeviceAt(const sim::MachineConfig& c, uint16_t base) {
    for (const sim::UartConfig& u : c.uarts) {
        if (static_cast<uint16_t>(base - u.base) < UART_PORTS ||
            static_cast<uint16_t>(u.base - base) < UART_PORTS)
            return true;
    }
    return false;
}

inline void CheckBiosData(const sim::Machine& m, const sim::Machine& before, const std::string& program,
                          const sim::MachineConfig& c, std::vector<std::string>& failures) {
    constexpr uint16_t TICK_LOW = 0x6C, TICK_HIGH = 0x6E, MIDNIGHT_FLAG = 0x70;
    for (uint16_t off = 8; off < 0xFE; off += 2) {
        if (off == TICK_LOW || off == TICK_HIGH || off == MIDNIGHT_FLAG) continue;
        if (m.BiosWord(off) != before.BiosWord(off))
            failures.push_back("BIOS data word 0040:" + HexWord(off) + " changed");
    }
    std::vector<int> changed;
    for (int slot = 0; slot < 4; ++slot) {
        if (m.BiosWord(static_cast<uint16_t>(2 * slot)) != c.biosCom[slot]) changed.push_back(slot);
    }
    if (changed.empty()) return;
    if (program == "BIOSXCHG" && changed.size() == 2 &&
        m.BiosWord(static_cast<uint16_t>(2 * changed[0])) == c.biosCom[changed[1]] &&
        m.BiosWord(static_cast<uint16_t>(2 * changed[1])) == c.biosCom[changed[0]])
        return;
    if (program == "BIOSPORT" && changed.size() == 1) {
        const uint16_t value = m.BiosWord(static_cast<uint16_t>(2 * changed[0]));
        if (BaseMayBeProbed(value) && HasDeviceAt(c, value)) return;
        failures.push_back("BIOSPORT installed " + HexWord(value) + ", where nothing was detected");
        return;
    }
    failures.push_back(program + " changed " + std::to_string(changed.size()) + " BIOS COM word(s)");
}

inline void CheckRestoredState(const sim::Machine& m, const sim::MachineConfig& c,
                               std::vector<std::string>& failures) {
    if (m.Vector(0x1B).offset != c.ctrlBreakVector.offset ||
        m.Vector(0x1B).segment != c.ctrlBreakVector.segment)
        failures.push_back("INT 1Bh vector not put back");
    if (m.Vector(0x23).offset != c.ctrlCVector.offset || m.Vector(0x23).segment != c.ctrlCVector.segment)
        failures.push_back("INT 23h vector not put back");
    if (m.BreakState() != c.breakState) failures.push_back("DOS BREAK state not put back");
    if (c.smartdrv && m.Smartdrv() && m.Smartdrv()->Drives() != *c.smartdrv)
        failures.push_back("disk cache status not put back");
}

// A run with a break key typed at some instruction: the guard keeps the
// break out while the program works; before the guard is in place or after
// it is gone DOS may end the program (DOS puts INT 23h back itself). Either
// way the run ends properly and the break vectors are as found; a run that
// reached its exit call has also put back BREAK and the cache.
inline void CheckBreakRun(const sim::Machine& m, const sim::MachineConfig& c, const sim::RunResult& r,
                          std::vector<std::string>& failures) {
    if (r.timedOut) failures.push_back("ran past the time bound");
    if (r.crashed) failures.push_back("a break went through a vector that names no handler");
    if (!r.exited && !r.endedByBreak) failures.push_back("ended neither through its exit call nor by DOS");
    if (r.exited && r.exitCode != 0) failures.push_back("exit code " + std::to_string(r.exitCode));
    std::vector<std::string> restored;
    CheckRestoredState(m, c, restored);
    for (const std::string& f : restored) {
        const bool vector = f.rfind("INT ", 0) == 0;
        if (vector || r.exited) failures.push_back(f);
    }
}

// The device at exactly `base` with no other device sharing its addresses.
inline const sim::UartConfig* SoleUartAt(const sim::MachineConfig& c, uint16_t base) {
    const sim::UartConfig* found = nullptr;
    for (const sim::UartConfig& u : c.uarts) {
        const bool overlaps = static_cast<uint16_t>(base - u.base) < UART_PORTS ||
                              static_cast<uint16_t>(u.base - base) < UART_PORTS;
        if (!overlaps) continue;
        if (found || u.base != base) return nullptr;
        found = &u;
    }
    return found;
}

// The device that answers at all of `base` to base+7, as it is now.
inline std::optional<sim::DeviceState> DeviceStateAt(const sim::Machine& m, uint16_t base) {
    for (const auto& device : m.Devices()) {
        if (!device->Claims(base) || !device->Claims(static_cast<uint16_t>(base + 7))) continue;
        return device->State();
    }
    return std::nullopt;
}

// A program's output as its lines, without their CR LF.
inline std::vector<std::string> OutputLines(const std::string& output) {
    std::vector<std::string> lines;
    for (size_t at = 0; at < output.size();) {
        size_t end = output.find("\r\n", at);
        if (end == std::string::npos) end = output.size();
        lines.push_back(output.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

// The FIFO levels COMINFO's port lines show ("on, 8"), by address; a line
// whose level could not be measured shows "on, ?" and gives none.
inline std::map<uint16_t, int> ShownFifoLevels(const std::string& output) {
    constexpr size_t ADDRESS = 5, FIFO = 32;
    std::map<uint16_t, int> levels;
    for (const std::string& line : OutputLines(output)) {
        if (line.compare(0, 3, "COM") != 0 || line.size() < FIFO + 5 || line.compare(FIFO, 4, "on, ") != 0)
            continue;
        const int level = std::atoi(line.c_str() + FIFO + 4);
        if (level == 0) continue;
        levels[static_cast<uint16_t>(std::strtoul(line.substr(ADDRESS, 4).c_str(), nullptr, 16))] = level;
    }
    return levels;
}

// COMINFO only looks: every UART that sits alone at its addresses has the
// registers that read back as the machine had them before the run (a latch
// that does not hold reads back the same whatever was last written to it),
// and FIFOs found on are on again, at the level they had wherever COMINFO
// showed one, which must be that level. (Where it shows "?", an early
// 16550's level or one behind a divisor latch found open, they are on again
// at 14 bytes.) `before` is the machine as it was built, unrun: what a
// register can hold (IER's and MCR's unused bits read 0, a chip without
// FIFO has none on) is the model's, not the machine file's. A UART that
// shares addresses with another device, or that a port address looked at
// overlaps without being its base, has no promise: looking there writes
// its registers as other ones.
// Whatever a run did to the interrupt controllers and the hardware lines'
// vectors is undone by its end: both mask registers as found, nothing left
// in service, every vector of IRQ 3-15 as found.
inline void CheckInterruptControllers(const sim::Machine& m, const sim::Machine& before,
                                      std::vector<std::string>& failures) {
    const sim::InterruptControllers& is = m.Pic();
    const sim::InterruptControllers& was = before.Pic();
    // A line masked as found is masked at the end; one unmasked as found is
    // unmasked, unless the BIOS's handler of an unexpected interrupt masked
    // it (a device raised a line that no program serves).
    const uint16_t masks = static_cast<uint16_t>(is.Slave().Imr() << 8 | is.Master().Imr());
    const uint16_t found = static_cast<uint16_t>(was.Slave().Imr() << 8 | was.Master().Imr());
    if ((found & ~masks) != 0) failures.push_back("a line masked as found is left unmasked");
    if ((masks & ~found & ~is.LinesMaskedAsUnexpected()) != 0)
        failures.push_back("a line unmasked as found is left masked");
    if (is.Master().Isr() != 0 || is.Slave().Isr() != 0)
        failures.push_back("an interrupt is left in service");
    for (uint8_t irq = sim::FIRST_RECORDED_IRQ; irq < sim::IRQ_COUNT; ++irq) {
        const FarPointer v = m.Vector(sim::VectorOfIrq(irq));
        const FarPointer w = before.Vector(sim::VectorOfIrq(irq));
        if (v.offset != w.offset || v.segment != w.segment)
            failures.push_back("the vector of IRQ " + std::to_string(irq) + " is not as found");
    }
}

inline void CheckLeftAsFound(const sim::Machine& m, const sim::Machine& before, const std::string& program,
                             const sim::MachineConfig& c, const std::string& output,
                             const std::set<uint16_t>& basesLookedAt, std::vector<std::string>& failures) {
    if (program != "COMINFO") return;
    const std::map<uint16_t, int> shown = ShownFifoLevels(output);
    const auto& devices = m.Devices();
    const auto& found = before.Devices();
    for (size_t i = 0; i < devices.size() && i < found.size(); ++i) {
        const std::optional<sim::DeviceState> state = devices[i]->State();
        const std::optional<sim::DeviceState> was = found[i]->State();
        if (!state || !was || !std::holds_alternative<sim::UartStatus>(state->status)) continue;
        const sim::UartConfig& then = was->now;
        const sim::UartConfig& is = state->now;
        if (SoleUartAt(c, then.base) == nullptr) continue;
        const bool overlapped = std::any_of(basesLookedAt.begin(), basesLookedAt.end(), [&](uint16_t b) {
            return b != then.base && (static_cast<uint16_t>(b - then.base) < UART_PORTS ||
                                      static_cast<uint16_t>(then.base - b) < UART_PORTS);
        });
        if (overlapped) continue;
        const auto level = shown.find(then.base);
        const bool levelShown = level != shown.end();
        if (levelShown && (!then.fifo.enabled || level->second != then.fifo.trigger))
            failures.push_back("COMINFO showed FIFO level " + std::to_string(level->second) + " at " +
                               HexWord(then.base));
        const bool fifoAsFound = is.fifo.enabled == then.fifo.enabled &&
                                 (!levelShown || !then.fifo.enabled || is.fifo.trigger == then.fifo.trigger);
        const bool latchAsFound = is.divisor == then.divisor || then.chip == "latch-unstable";
        if (!latchAsFound || is.lcr != then.lcr || is.mcr != then.mcr || is.ier != then.ier ||
            is.scr != then.scr || !fifoAsFound)
            failures.push_back("COMINFO changed the UART at " + HexWord(then.base));
    }
}

// The interrupt line COMINFO shows under each port line, by the port's
// base: "4", "none", "in use", "?".
inline std::map<uint16_t, std::string> ShownInterruptLines(const std::string& output) {
    constexpr size_t ADDRESS = 5;
    const std::string LABEL = "     IRQ ";
    std::map<uint16_t, std::string> lines;
    uint16_t base = 0;
    bool portLine = false;
    for (const std::string& line : OutputLines(output)) {
        if (portLine && line.compare(0, LABEL.size(), LABEL) == 0) {
            const size_t field = line.find("  ", LABEL.size());
            lines[base] = line.substr(LABEL.size(),
                                      field == std::string::npos ? std::string::npos : field - LABEL.size());
        }
        portLine = line.compare(0, 3, "COM") == 0 && line.size() > ADDRESS + 4;
        if (portLine)
            base = static_cast<uint16_t>(std::strtoul(line.substr(ADDRESS, 4).c_str(), nullptr, 16));
    }
    return lines;
}

// What COMINFO says of a UART model that sits alone at its addresses: a
// line by number is the line its card is wired to (the bus's IRQ 2 reaching
// the slave as IRQ 9), through a wired OUT2
// gate (nothing else is accessed while the probe raises the UART's
// interrupt, and any other device's output stands still meanwhile); "in
// use" only for a UART whose interrupts were enabled (the fuzzed machines
// keep the BIOS's masks, so no usual line is unmasked).
inline void CheckShownInterruptLines(const std::string& program, const sim::MachineConfig& c,
                                     const std::string& output, std::vector<std::string>& failures) {
    if (program != "COMINFO") return;
    for (const auto& [base, shown] : ShownInterruptLines(output)) {
        const sim::UartConfig* u = SoleUartAt(c, base);
        const sim::Chip* chip = u ? sim::FindChip(u->chip) : nullptr;
        if (!chip || chip->kind != sim::DeviceKind::UART) continue;
        const bool number = !shown.empty() && std::isdigit(static_cast<unsigned char>(shown[0]));
        const uint8_t wired = sim::WiredIrq(*u);
        if (number && (wired == sim::IRQ_NONE || std::atoi(shown.c_str()) != sim::ControllerLine(wired) ||
                       !u->out2Wired))
            failures.push_back("COMINFO showed IRQ " + shown + " for the UART at " + HexWord(base));
        if (shown == "in use" && (u->ier & 0x0F) == 0)
            failures.push_back("COMINFO showed the UART at " + HexWord(base) + " in use, interrupts off");
    }
}

// Each port whose FIFO record is plausible gets its FIFO back at
// termination: on with the measured trigger level when the FIFOs were found
// on and a level was measured, off otherwise. A record belongs to the
// address the port has at the end: a port that moved (the BIOS address
// fallback) was measured afresh at its new address, so a working FIFO found
// on there has a record that saw it on, and measures as the level it had.
// UartInit forgets its records on purpose;
// COMINFO puts each port back itself and forgets its record
// (CheckLeftAsFound holds it to that).
inline void CheckFifos(const sim::Machine& m, const std::string& program, const sim::MachineConfig& c,
                       const PortTableCopy& final, std::vector<std::string>& failures) {
    if (program == "UartInit" || program == "COMINFO") return;
    std::map<uint16_t, int> lastPortAt;  // restoration runs 1 to 8: the last record wins
    for (int n = 0; n < PORT_COUNT; ++n) {
        if (IirIsPlausible(Serial.fifoRecords[n].iirAtMeasurement)) lastPortAt[final.base[n]] = n;
    }
    for (const auto& [base, n] : lastPortAt) {
        const sim::UartConfig* u = SoleUartAt(c, base);
        const sim::Chip* chip = u ? sim::FindChip(u->chip) : nullptr;
        if (!chip || chip->kind != sim::DeviceKind::UART || !BaseMayBeProbed(base)) continue;
        const FifoRecord record = Serial.fifoRecords[n];
        const bool fifoOn = (record.iirAtMeasurement & 0xC0) == 0xC0 && record.triggerClass != 0;
        const std::optional<sim::DeviceState> state = DeviceStateAt(m, base);
        if (!state || !std::holds_alternative<sim::UartStatus>(state->status)) continue;
        const bool enabled = state->now.fifo.enabled;
        const int trigger = state->now.fifo.trigger;
        const std::string where = "port " + std::to_string(n + 1) + " at " + HexWord(base);
        if (enabled != fifoOn || (fifoOn && trigger != record.triggerClass)) {
            failures.push_back(where + ": FIFO left " +
                               (enabled ? "on, trigger " + std::to_string(trigger) : "off") +
                               ", its record says " + (fifoOn ? std::to_string(record.triggerClass) : "off"));
        }
        const bool foundOn = chip->fifo == sim::FifoKind::WORKING && u->fifo.enabled;
        if (foundOn && (record.iirAtMeasurement & 0xC0) != 0xC0)
            failures.push_back(where + ": FIFOs found on, its record says off (measured elsewhere?)");
        const bool foundWorking = foundOn && record.triggerClass != 0;
        if (foundWorking && record.triggerClass != u->fifo.trigger)
            failures.push_back(where + ": trigger " + std::to_string(u->fifo.trigger) + " measured as " +
                               std::to_string(record.triggerClass));
    }
}

// The .COM file of a program from the build tree, on an emulated processor
// that is started once and kept for the whole process.
// Where the .COM files come from: this build's, or a build of the same
// sources with a fault planted (tests/mutants).
inline std::string& ComBuildDirectory() {
    static std::string directory = BUILD_DIRECTORY;
    return directory;
}

inline sim::cpu::BinaryProgram* ComFile(const std::string& program, uint16_t& guardHandler) {
    struct Loaded {
        std::unique_ptr<sim::cpu::BinaryProgram> program;
        uint16_t guardHandler = 0;
    };
    static std::map<std::string, Loaded> loaded;
    auto it = loaded.find(program);
    if (it == loaded.end()) {
        sim::cpu::ComImage image;
        std::string error;
        if (!sim::cpu::LoadBuiltProgram(ComBuildDirectory(), program, image, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            std::abort();
        }
        Loaded l{std::make_unique<sim::cpu::BinaryProgram>(image), image.guardHandler};
        it = loaded.emplace(program, std::move(l)).first;
    }
    guardHandler = it->second.guardHandler;
    return it->second.program.get();
}

// The first trace line where the .COM's run parts from the host build's,
// from both runs made again with their whole traces.
inline std::string FirstTraceDifference(const FuzzCase& fc, const Program& program,
                                        sim::cpu::BinaryProgram& binary, uint16_t guardHandler) {
    sim::Machine host(fc.config);
    sim::Machine com(fc.config);
    host.SetTraceFilter(sim::cpu::HostTraceFilter());
    com.SetTraceFilter(sim::cpu::BinaryTraceFilter(guardHandler, com.ProgramSegment()));
    for (sim::Machine* m : {&host, &com}) {
        m->SetTimeLimitNs(MAX_RUN_NS);
        m->EnableTrace(true);
    }
    host.Run(program, fc.tail);
    com.Run(binary, fc.tail);
    const auto& h = host.TraceLines();
    const auto& b = com.TraceLines();
    for (size_t i = 0; i < std::max(h.size(), b.size()); ++i) {
        const bool same =
            i < h.size() && i < b.size() && h[i] == b[i] && host.TraceTimesNs()[i] == com.TraceTimesNs()[i];
        if (same) continue;
        return "line " + std::to_string(i + 1) + ": " + (i < b.size() ? b[i] : "(end)") + " / " +
               (i < h.size() ? h[i] : "(end)");
    }
    return "a line's time";
}

// Where the .COM's run parts from the host build's run of the same case:
// output, report, and the trace (by its digest; made again in full to show
// the first difference).
inline void CompareWithHost(const FuzzCase& fc, const Program& program, const sim::Machine& host,
                            const sim::RunResult& hostResult, sim::cpu::BinaryProgram& binary,
                            const sim::Machine& com, const sim::RunResult& comResult, uint16_t guardHandler,
                            std::vector<std::string>& failures) {
    const uint16_t segment = com.ProgramSegment();
    if (comResult.output != hostResult.output)
        failures.push_back("the .COM wrote other bytes than the host build");
    if (sim::cpu::NormaliseBinaryReport(sim::ReportJson(com, comResult), guardHandler, segment) !=
        sim::ReportJson(host, hostResult))
        failures.push_back("the .COM left another machine than the host build");
    if (com.TraceDigest() != host.TraceDigest()) {
        failures.push_back("the .COM's trace parts from the host build's at " +
                           FirstTraceDifference(fc, program, binary, guardHandler));
    }
}

// Runs the case on its machine and checks every rule: as the host build,
// or (`comFile`) as the .COM on the emulated processor, which must then also
// do exactly what the host build does. `skipPolls` off runs every round of
// the polling loops (to measure what the skipping saves); `cleanStart` runs
// the .COM on a spotless machine (to show what the untidy one catches).
inline CheckedRun RunAndCheck(const FuzzCase& fc, bool comFile = false, bool skipPolls = true,
                              bool cleanStart = false) {
    CheckedRun run;
    const Program* program = sim::FindProgram(fc.program);
    if (!program) {
        run.failures.push_back("no program " + fc.program);
        return run;
    }
    const ParseOutcome parsed = ParseLikeStartUp(*program, fc);
    const sim::Machine before(fc.config);
    sim::Machine host(fc.config);
    host.SetTimeLimitNs(MAX_RUN_NS);
    host.SetPollSkipping(skipPolls);
    if (comFile) {
        host.SetTraceFilter(sim::cpu::HostTraceFilter());
        host.EnableTraceDigest(true);
    }
    const sim::RunResult hostResult = host.Run(*program, fc.tail);
    // The program's own records after the host run: what the checks below
    // expect of the machine.
    const PortTableCopy final = CopyActiveTable();
    std::unique_ptr<sim::Machine> com;
    if (comFile) {
        uint16_t guardHandler = 0;
        sim::cpu::BinaryProgram* binary = ComFile(fc.program, guardHandler);
        binary->SetUntidiness(sim::cpu::Untidiness{fc.seed, cleanStart});
        binary->SetBreakAtInstruction(fc.breakAtInstruction, fc.breakKey);
        com = std::make_unique<sim::Machine>(fc.config);
        com->SetTimeLimitNs(MAX_RUN_NS);
        com->SetPollSkipping(skipPolls);
        com->SetTraceFilter(sim::cpu::BinaryTraceFilter(guardHandler, com->ProgramSegment()));
        com->EnableTraceDigest(true);
        run.result = com->Run(*binary, fc.tail);
        if (!run.result.fault.empty()) run.failures.push_back("the .COM faulted: " + run.result.fault);
        if (fc.breakAtInstruction == 0) {
            CompareWithHost(fc, *program, host, hostResult, *binary, *com, run.result, guardHandler,
                            run.failures);
        }
    } else {
        run.result = hostResult;
    }
    const sim::Machine& m = comFile ? *com : host;
    run.elapsedNs = m.NowNs();
    if (comFile && fc.breakAtInstruction != 0) {
        CheckBreakRun(m, fc.config, run.result, run.failures);
        return run;
    }
    CheckEnding(m, run.result, run.failures);
    CheckPorts(m, fc.program, parsed, final, run.failures);
    CheckBiosData(m, before, fc.program, fc.config, run.failures);
    CheckRestoredState(m, fc.config, run.failures);
    if (run.result.exited) CheckInterruptControllers(m, before, run.failures);
    std::set<uint16_t> basesLookedAt;
    for (int i = 0; i < PORT_COUNT; ++i) {
        basesLookedAt.insert(parsed.table.base[i]);
        basesLookedAt.insert(final.base[i]);
    }
    CheckLeftAsFound(m, before, fc.program, fc.config, run.result.output, basesLookedAt, run.failures);
    CheckShownInterruptLines(fc.program, fc.config, run.result.output, run.failures);
    if (run.result.exited) CheckFifos(m, fc.program, fc.config, final, run.failures);
    return run;
}

}  // namespace fuzz
