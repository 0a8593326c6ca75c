// libFuzzer target: the switch parser with each program's handler chain, on
// arbitrary text, in command-line context and in every variable context.
// Input: a program byte, then pieces of [context byte, length byte, text].
// The pieces are parsed one after the other into the same command state, as
// the environment pass and the command line are.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "frame/run_state.h"
#include "frame/switches.h"
#include "pc/flags.h"
#include "pc/machine.h"
#include "sim/machine.h"
#include "sim/program_list.h"
#include "tests/fuzz/fuzz_case.h"
#include "uart/port_table.h"
#include "uart/serial.h"

namespace {

const std::string CONFLICT_ALL =
    "\x07\r\nYou cannot use the \x22/0\x22 switch with the \x22/Aaaa\x22 switch. The \x22/0\x22\r\n"
    "switch is being ignored.\r\n\r\n";
const std::string CONFLICT_ADDRESS =
    "\x07\r\nYou cannot use the \x22/Aaaa\x22 switch with the \x22/0\x22 switch. The \x22/Aaaa\x22\r\n"
    "switch is being ignored.\r\n\r\n";

[[noreturn]] void Broken(const char* what, const std::string& text, unsigned context) {
    std::fprintf(stderr, "== parser invariant broken: %s\ncontext %u, text %s\n", what, context,
                 fuzz::Quoted(text).c_str());
    std::abort();
}

bool OnlyConflictMessages(const std::string& out) {
    for (size_t at = 0; at < out.size();) {
        if (out.compare(at, CONFLICT_ALL.size(), CONFLICT_ALL) == 0) {
            at += CONFLICT_ALL.size();
        } else if (out.compare(at, CONFLICT_ADDRESS.size(), CONFLICT_ADDRESS) == 0) {
            at += CONFLICT_ADDRESS.size();
        } else {
            return false;
        }
    }
    return true;
}

bool IsFlag(uint8_t v) {
    return v == FLAG_SET || v == FLAG_CLEAR;
}

struct Table {
    PortTableEntry entry[PORT_COUNT];
};

Table CopyTable() {
    Table t{};
    for (uint8_t i = 0; i < PORT_COUNT; ++i) t.entry[i] = Serial.ports[i];
    return t;
}

// The program's own request: BAUDSET a rate index, FRAMESET a format index,
// DTR a flag, the others nothing.
bool RequestIsPlausible(const std::string& program, uint8_t request) {
    if (program == "BAUDSET") return request <= 13;
    if (program == "FRAMESET") return request <= 11;
    if (program == "DTR") return IsFlag(request);
    return request == 0;
}

struct AddressState {
    bool given;
    uint16_t address;
};

void CheckState(const std::string& program, const std::string& text, unsigned context, const Table& before,
                AddressState addressBefore) {
    const CommandState& c = Frame.command;
    if (c.selectedPort > PORT_COUNT && c.selectedPort != ALL_PORTS) Broken("selectedPort", text, context);
    if (c.secondPort > PORT_COUNT) Broken("secondPort", text, context);
    if (!RequestIsPlausible(program, c.request)) Broken("the program's request", text, context);
    if (!IsFlag(c.helpRequested) || !IsFlag(c.switchError)) Broken("flag", text, context);
    // Only the entry of the context may take an address: entry 1 on the
    // command line, entry n in variable n.
    const uint8_t own = context == 0 ? 1 : static_cast<uint8_t>(context);
    for (uint8_t n = 1; n <= PORT_COUNT; ++n) {
        if (n != own && Serial.ports[n - 1].baseAddress != before.entry[n - 1].baseAddress)
            Broken("an entry outside the context changed", text, context);
    }
    // A given address is an address whatever its value: 0 too.
    if (!IsSet(c.addressGiven) && c.address != 0) Broken("an address kept without the flag", text, context);
    const bool newAddress =
        IsSet(c.addressGiven) && (!addressBefore.given || c.address != addressBefore.address);
    if (newAddress && Serial.ports[own - 1].baseAddress != c.address)
        Broken("an address kept that its entry does not hold", text, context);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static sim::Machine machine([] {
        sim::MachineConfig c;
        c.uarts.clear();
        return c;
    }());
    static sim::MachineScope scope(machine);

    fuzz::ByteReader in(data, size);
    const auto& programs = sim::Programs();
    ResetProgramState();
    const sim::ProgramListEntry& chosen = programs[in.Pick(static_cast<unsigned>(programs.size()))];
    Frame.program = chosen.program;
    Pc.busType = in.Bit() ? BUS_MICRO_CHANNEL : BUS_ISA;
    LoadPortTable(Pc.busType);
    while (!in.Empty()) {
        const unsigned context = in.Pick(9);
        // A long variable text (past the 256-byte buffer) now and then.
        const size_t length = in.Pick(16) == 0 ? 200u + in.U8() : in.U8();
        std::string text;
        for (size_t i = 0; i < length && !in.Empty(); ++i) text += static_cast<char>(in.U8());
        const Table before = CopyTable();
        const AddressState addressBefore{IsSet(Frame.command.addressGiven), Frame.command.address};
        const uint64_t ioBefore = machine.IoAccesses();
        machine.Output().clear();
        Frame.command.envIndex = static_cast<uint8_t>(context);
        if (context == 0) {
            ParseSwitches(text.data(), static_cast<uint16_t>(std::min<size_t>(text.size(), 127)));
        } else {
            // As the environment pass hands a variable's text over.
            ClearSwitchBuffer();
            for (size_t i = 0; i < text.size() && i < SWITCH_BUFFER_SIZE - 1; ++i)
                Frame.switchBuffer[i] = text[i];
            ParseSwitchBuffer(static_cast<uint16_t>(text.size()));
        }
        if (machine.IoAccesses() != ioBefore) Broken("the parser touched the I/O space", text, context);
        if (!OnlyConflictMessages(machine.Output()))
            Broken("wrote something other than a conflict", text, context);
        CheckState(chosen.name, text, context, before, addressBefore);
        bool slash = false;
        for (char ch : text.substr(0, context == 0 ? 127 : 255)) {
            if (ch == '\0') break;
            slash = slash || ch == '/';
        }
        if (!slash && text.size() > 1 && !Frame.program->lenientScan && !IsSet(Frame.command.switchError))
            Broken("a text without '/' was accepted", text, context);
    }
    return 0;
}
