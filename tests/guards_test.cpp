// The Ctrl-Break/Ctrl-C guards and the disk-cache suspension, seen from the
// machine: the INT 2Fh calls the cache receives, the vectors and BREAK state
// DOS is asked for and left with, and what a typed break does to a run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/sim_fixture.h"
#include "tests/trace_queries.h"
#include "utilities/programs.h"

namespace {

// Runs the BIOSXCHG program on a simulated machine and checks its Ctrl-Break/Ctrl-C guards and
// disk-cache suspension from the machine's trace. GuardCalls turns a run's trace into short words:
// CLI/STI, vector gets and sets, BREAK reads and writes, cache multiplex calls, the Windows check
// and the exit. The tests compare these words with expected strings through Join and Words.
// CacheMachine builds the starting machine. For the break-key tests, TimeOf first makes a probe
// run with no key typed to find a moment, and the real run then types the key at that simulated
// time.
const std::string SUCCESS_MESSAGE = "    The port assignments were successfully swapped for DOS use!\r\n";
// Twenty-six line feeds, the output of the screen clear that comes before the banner.
const std::string SCROLL(26, '\n');
const std::string CTRL_C_ECHO = "^C\r\n";

// Zero-padded uppercase hex of at least the given width; for example, Hex(0x1B, 2) gives "1B" and
// Hex(0x3E8, 4) gives "03E8". Longer values keep all their digits, and 16 bytes hold any unsigned
// value.
std::string Hex(unsigned value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

// Offset first, then segment, e.g. "0100 1234": the same order as the trace text, which the last
// test relies on when it matches a DosSetVector event by this string.
std::string VectorText(FarPointer v) {
    return Hex(v.offset, 4) + " " + Hex(v.segment, 4);
}

// The guard handler lives at a fixed offset inside the program's own segment, so its address
// depends on where the machine loaded the program.
FarPointer GuardVector(const sim::Machine& m) {
    return FarPointer{sim::BREAK_GUARD_HANDLER_OFFSET, m.ProgramSegment()};
}

// Splits on single spaces and keeps the empty fields between repeated spaces, so "a  b" gives "a",
// "", "b". A trailing space adds no empty last field, because the loop stops once at reaches the
// end.
std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    size_t at = 0;
    while (at < line.size()) {
        size_t end = line.find(' ', at);
        if (end == std::string::npos) end = line.size();
        fields.push_back(line.substr(at, end - at));
        at = end + 1;
    }
    return fields;
}

// One INT 2Fh AX=4A10h call as a short word: check, flush, reset, or the
// drive letter followed by ? (status), +r/-r (read caching), +w/-w (write).
std::string CacheToken(unsigned bx, unsigned cx, unsigned dl, unsigned bp) {
    // Dispatches on BX: 0 is the installation check, 1 is flush, 2 is reset. A check whose CX is
    // not EBABh keeps its value after a slash, so the difference shows in a failed comparison.
    if (bx == 0) return cx == 0xEBAB ? "check" : "check/" + Hex(cx, 4);
    if (bx == 1) return "flush";
    if (bx == 2) return "reset";
    // DL 0 to 4 indexes this table; for example, BP=3 with DL=2 gives "D-r". Other DL values print
    // as hex after a slash.
    static const char* const ACTIONS[] = {"?", "+r", "-r", "+w", "-w"};
    // BP counts drives from 0 for A:; values of 26 and above are printed as hex rather than as a
    // letter.
    const std::string drive = bp < 26 ? std::string(1, char('A' + bp)) : "drive" + Hex(bp, 4);
    return drive + (dl < 5 ? ACTIONS[dl] : "/" + Hex(dl, 2));
}

// A vector handed to DOS: the guard handler, the vector DOS had at start,
// or its segment:offset.
std::string VectorToken(const sim::Machine& m, uint8_t n, FarPointer v) {
    // INT 1Bh is compared with DOS's Ctrl-Break handler, and any other number with DOS's Ctrl-C
    // handler.
    const FarPointer dos = n == 0x1B ? sim::DOS_CTRL_BREAK_HANDLER : sim::DOS_CTRL_C_HANDLER;
    if (VectorText(v) == VectorText(GuardVector(m))) return "guard";
    if (VectorText(v) == VectorText(dos)) return "saved";
    return Hex(v.segment, 4) + ":" + Hex(v.offset, 4);
}

// The vector an event names after its interrupt (DosGetVector, DosSetVector, INT).
FarPointer VectorOf(const sim::TraceEvent& e) {
    // args[0] holds the interrupt number; args[1] is the offset and args[2] is the segment.
    return FarPointer{static_cast<uint16_t>(e.args[1]), static_cast<uint16_t>(e.args[2])};
}

// The guard-related calls of a run in order, as short words.
std::vector<std::string> GuardCalls(const SimRun& run, bool withCache = true) {
    using Kind = sim::TraceKind;
    // The AX values that pick the cache calls and the Windows check out of all the multiplex
    // events.
    constexpr uint32_t SMARTDRV = 0x4A10;
    constexpr uint32_t WINDOWS_CHECK = 0x1600;
    std::vector<std::string> tokens;
    for (const sim::TraceEvent& e : run.machine->TraceEvents()) {
        // Only the low byte of args[0] is used as an interrupt number or BREAK state; multiplex
        // events are matched on the full args[0], their AX.
        const uint8_t n = static_cast<uint8_t>(e.args[0]);
        if (e.kind == Kind::CLI || e.kind == Kind::STI) {
            tokens.push_back(sim::FormatTraceEvent(e));
        } else if (e.kind == Kind::DosGetVector) {
            tokens.push_back("get" + Hex(n, 2));
        } else if (e.kind == Kind::DosSetVector) {
            tokens.push_back("set" + Hex(n, 2) + "=" + VectorToken(*run.machine, n, VectorOf(e)));
        } else if (e.kind == Kind::DosGetBreak) {
            tokens.push_back("getBreak");
        } else if (e.kind == Kind::DosSetBreak) {
            // For a BREAK write, the low byte of args[0] is the state being set, e.g. "break=00"
            // for off.
            tokens.push_back("break=" + Hex(n, 2));
        } else if (e.kind == Kind::Multiplex && e.args[0] == SMARTDRV && withCache) {
            // AX, BX, CX, DX, BP as called
            tokens.push_back(CacheToken(e.args[1], e.args[2], e.args[3] & 0xFF, e.args[4]));
        } else if (e.kind == Kind::Multiplex && e.args[0] == WINDOWS_CHECK) {
            // Recorded whatever withCache says, so callers that drop the cache words still see
            // this check.
            tokens.push_back("windows");
        } else if (e.kind == Kind::DosExit) {
            tokens.push_back("exit");
        }
    }
    return tokens;
}

// Drops the empty fields, so expected strings may carry the trailing space that Queries leaves, or
// doubled spaces, without breaking the comparison.
std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    for (const std::string& w : Fields(text)) {
        if (!w.empty()) words.push_back(w);
    }
    return words;
}

// "E? F? ... " for the status queries of drives first to last.
std::string Queries(char first, char last) {
    std::string s;
    // For example, Queries('E', 'G') gives "E? F? G? ". It gives an empty string when first comes
    // after last, as with Queries('C', 'B').
    for (char d = first; d <= last; ++d) s += std::string(1, d) + "? ";
    return s;
}

std::string Join(const std::vector<std::string>& words) {
    std::string s;
    // Puts single spaces between words, with none at either end, so its output matches
    // Join(Words(...)) of an expected string.
    for (const std::string& w : words) s += (s.empty() ? "" : " ") + w;
    return s;
}

// The map gives each drive letter its cache status byte; std::nullopt means no cache answers at
// all. breakState is the DOS BREAK setting the program finds at start.
sim::MachineConfig CacheMachine(std::optional<std::map<char, uint8_t>> drives, uint8_t breakState = 0) {
    sim::MachineConfig config = BareMachine();
    config.smartdrv = drives;
    config.breakState = breakState;
    return config;
}

TEST(DiskCacheGuard, EachCachedDriveIsSwitchedOffAndBackOnAsFound) {
    // Drives C: to Z: are asked in ascending order; a drive's caching is
    // switched off write-behind first, and back on write first.
    static const struct {
        const char* name;
        std::map<char, uint8_t> drives;
        std::string calls;
    } CASES[] = {
        {"both on", {{'D', 0x00}}, "check flush reset C? D? D-w D-r " + Queries('E', 'Z') + "D+w D+r reset"},
        {"only write on", {{'D', 0x80}}, "check flush reset C? D? D-w " + Queries('E', 'Z') + "D+w reset"},
        {"only read on", {{'D', 0x40}}, "check flush reset C? D? D-r " + Queries('E', 'Z') + "D+r reset"},
        {"both off", {{'D', 0xC0}}, "check flush reset " + Queries('C', 'Z') + "reset"},
        {"other bits do not matter",
         {{'D', 0x3F}},
         "check flush reset C? D? D-w D-r " + Queries('E', 'Z') + "D+w D+r reset"},
        {"not handled by the cache", {{'D', 0xFF}}, "check flush reset " + Queries('C', 'Z') + "reset"},
        {"A: and B: are never asked",
         {{'A', 0x00}, {'B', 0x00}, {'D', 0x40}},
         "check flush reset C? D? D-r " + Queries('E', 'Z') + "D+r reset"},
        {"first and last drive",
         {{'C', 0x00}, {'Z', 0x80}},
         "check flush reset C? C-w C-r " + Queries('D', 'Y') + "Z? Z-w C+w C+r Z+w reset"},
    };
    // In the status byte, 40h set means write caching is already off and 80h set means read
    // caching is already off; FFh marks a drive the cache does not handle. For example, 80h alone
    // gives only D-w and, later, D+w.
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.name);
        SimRun run = RunProgramOn(BIOSXCHG_PROGRAM, CacheMachine(c.drives), " /1 /3", true);
        ASSERT_TRUE(run.result.exited);
        std::vector<std::string> calls;
        // Compares the calls the cache itself recorded, not the trace, so this test does not
        // depend on GuardCalls.
        for (const sim::SmartdrvCall& call : run.machine->Smartdrv()->Calls()) {
            calls.push_back(CacheToken(call.bx, call.cx, call.dl, call.bp));
        }
        EXPECT_EQ(Join(calls), Join(Words(c.calls)));
        // The drive map at the end must equal the starting map, so caching that was off stays off.
        EXPECT_EQ(run.machine->Smartdrv()->Drives(), c.drives) << "every drive's caching as it was";
    }
}

TEST(DiskCacheGuard, WithoutACacheOnlyTheInstallationCheckIsMade) {
    SimRun run = RunProgramOn(BIOSXCHG_PROGRAM, CacheMachine(std::nullopt), " /1 /3", true);
    ASSERT_TRUE(run.result.exited);
    const Events& trace = run.machine->TraceEvents();
    // Exactly one 4A10h call is made: no flush, reset or drive query follows a check that gets no
    // answer.
    EXPECT_EQ(Count(trace, "Multiplex 4A10"), 1u);
    EXPECT_TRUE(Has(trace, "Multiplex 4A10 0000 EBAB 0000 0000 4A10 00"));  // nothing answered
}

TEST(BreakGuards, AWholeRunInstallsGuardsAndCacheSuspensionAndPutsThemBackInOrder) {
    // C: has both kinds of caching on, D: only read caching, E: neither; BREAK starts on.
    SimRun run = RunProgramOn(BIOSXCHG_PROGRAM,
                              CacheMachine(std::map<char, uint8_t>{{'C', 0x00}, {'D', 0x40}, {'E', 0xC0}}, 1),
                              " /1 /3", true);
    ASSERT_TRUE(run.result.exited);
    // The vectors are swapped with interrupts disabled, then BREAK is read and turned off, and
    // then the cache is suspended. At the end, BREAK is restored before the vectors are put back,
    // and caching is switched back on only after that, just before the exit. E: is only queried,
    // because both kinds of its caching are off.
    const std::string expected =
        "CLI get1B set1B=guard get23 set23=guard STI getBreak break=00 "
        "check flush reset C? C-w C-r D? D-r " +
        Queries('E', 'Z') +
        "windows "  // the main routine's DOS-box check
        "break=01 CLI set1B=saved set23=saved STI "
        "C+w C+r D+r reset exit";
    EXPECT_EQ(Join(GuardCalls(run)), Join(Words(expected)));
}

TEST(BreakGuards, PutBackOnEveryPathThatInstalledThemAndUntouchedOnEarlyEnds) {
    static const struct {
        const char* name;
        const char* tail;
        const char* variable;
        bool installs;
    } CASES[] = {
        {"success", " /1 /3", nullptr, true},
        {"port number error", " /1", nullptr, true},
        {"ignored port variable", " /1 /3", "XJVCOM9=/A2E8", true},
        {"help screen", " /?", nullptr, false},
        {"command line switch error", " /Z", nullptr, false},
        {"bad port variable", " /1 /3", "XJVCOM1=/AZZZ", false},
    };
    for (const auto& c : CASES) {
        // Each case runs once with BREAK off and once with it on; the second break= word must
        // restore whichever state the run started with.
        for (uint8_t breakState : {uint8_t(0), uint8_t(1)}) {
            SCOPED_TRACE(std::string(c.name) + ", BREAK " + (breakState ? "on" : "off"));
            sim::MachineConfig config = CacheMachine(std::map<char, uint8_t>{{'C', 0x00}}, breakState);
            if (c.variable) config.environment.push_back(c.variable);
            SimRun run = RunProgramOn(BIOSXCHG_PROGRAM, config, c.tail, true);
            ASSERT_TRUE(run.result.exited);
            // DOS itself puts INT 23h back from the PSP at exit, so the
            // program's own restore shows only in its calls.
            const std::string expected =
                c.installs ? "CLI get1B set1B=guard get23 set23=guard STI getBreak break=00 break=0" +
                                 std::to_string(breakState) + " CLI set1B=saved set23=saved STI exit"
                           : "exit";
            std::vector<std::string> calls = GuardCalls(run, false);
            // The Windows check appears only on some of these paths, so it is removed before
            // comparing.
            calls.erase(std::remove(calls.begin(), calls.end(), "windows"), calls.end());
            EXPECT_EQ(Join(calls), expected);
            EXPECT_EQ(run.machine->BreakState(), breakState);
            EXPECT_EQ(VectorText(run.machine->Vector(0x1B)), VectorText(sim::DOS_CTRL_BREAK_HANDLER));
            EXPECT_EQ(VectorText(run.machine->Vector(0x23)), VectorText(sim::DOS_CTRL_C_HANDLER));
            // Early ends make no cache call at all, not even the installation check.
            EXPECT_EQ(run.machine->Smartdrv()->Calls().empty(), !c.installs);
            EXPECT_EQ(run.machine->Smartdrv()->Drives().at('C'), 0x00) << "C: caches again";
        }
    }
}

// The moments at which a break key is typed: during the help banner, during the vector swap with
// interrupts disabled, during the guarded work, and during the final key pause.
enum class Moment { HELP_BANNER, VECTOR_SWAP, GUARDED_WORK, KEY_PAUSE };

// The simulated time (microseconds) of a moment of the run, found on a run
// without a break: the key is typed just after the call named has ended.
uint64_t TimeOf(Moment moment, const sim::MachineConfig& config, const std::string& tail) {
    // A probe run with the same config and tail but no key, so its timing matches the run that
    // follows up to the moment the key arrives.
    SimRun probe = RunProgramOn(BIOSXCHG_PROGRAM, config, tail, true);
    static const std::map<Moment, std::pair<const char*, uint64_t>> MARKS = {
        {Moment::HELP_BANNER, {"DosWrite", 0}},           // the screen clear before the banner
        {Moment::VECTOR_SWAP, {"DosGetVector 1B", 0}},    // interrupts are disabled here
        {Moment::GUARDED_WORK, {"Multiplex 1600", 0}},    // the main routine's Windows check
        {Moment::KEY_PAUSE, {"BiosKeyAvailable", 1000}},  // a millisecond into the key pause
    };
    const auto& [event, extraUs] = MARKS.at(moment);
    const Events from = EventsFrom(probe.machine->TraceEvents(), event);
    if (from.empty()) {
        ADD_FAILURE() << "no " << event << " in the probe run";
        // Zero lets the test go on, with the key typed at the very start of the run.
        return 0;
    }
    // Trace times are in nanoseconds; for example, an event at 5,000,000 ns gives 5001 µs, and
    // 6001 µs for KEY_PAUSE.
    return from.front().ns / 1000 + 1 + extraUs;
}

TEST(BreakGuards, ABreakKeyEndsTheRunOnlyBeforeTheGuardsAreInstalled) {
    using sim::BreakKey;
    static const struct {
        const char* name;
        BreakKey key;
        Moment moment;
        const char* tail;
        bool endsRun;
        const char* interrupts;  // the break interrupts called: dos or guard
        int keyRead;             // a key other than Enter that the program read, or -1
    } CASES[] = {
        {"Ctrl-C during a help banner", BreakKey::CTRL_C, Moment::HELP_BANNER, " /?", true, "23=dos", -1},
        {"Ctrl-Break during a help banner", BreakKey::CTRL_BREAK, Moment::HELP_BANNER, " /?", true,
         "1B=dos 23=dos", -1},
        {"Ctrl-Break while the vectors change", BreakKey::CTRL_BREAK, Moment::VECTOR_SWAP, " /1 /3", false,
         "1B=guard", 0x0000},
        {"Ctrl-C during the work", BreakKey::CTRL_C, Moment::GUARDED_WORK, " /1 /3", false, "23=guard", -1},
        // The BIOS stores a zero key after INT 1Bh; the pause discards it as type-ahead.
        {"Ctrl-Break during the work", BreakKey::CTRL_BREAK, Moment::GUARDED_WORK, " /1 /3", false,
         "1B=guard", 0x0000},
        {"Ctrl-C in the key pause", BreakKey::CTRL_C, Moment::KEY_PAUSE, " /1 /3", false, "", 0x2E03},
        {"Ctrl-Break in the key pause", BreakKey::CTRL_BREAK, Moment::KEY_PAUSE, " /1 /3", false, "1B=guard",
         0x0000},
    };
    for (const auto& c : CASES) {
        for (uint8_t breakState : {uint8_t(0), uint8_t(1)}) {
            SCOPED_TRACE(std::string(c.name) + ", BREAK " + (breakState ? "on" : "off"));
            sim::MachineConfig config = CacheMachine(std::map<char, uint8_t>{{'C', 0x00}}, breakState);
            // Worked out again for each BREAK state, because the config, and so the run's timing,
            // differs between the two.
            const uint64_t at = TimeOf(c.moment, config, c.tail);
            config.ctrlBreak = sim::CtrlBreakConfig{at, c.key};
            SimRun run = RunProgramOn(BIOSXCHG_PROGRAM, config, c.tail, true);
            const sim::Machine& m = *run.machine;

            std::vector<std::string> interrupts;
            bool exitCalled = false;
            int keyRead = -1;
            for (const sim::TraceEvent& e : m.TraceEvents()) {
                // Each INT event is labelled by the vector it went through: the guard handler, or
                // anything else as dos.
                if (e.kind == sim::TraceKind::INT) {
                    interrupts.push_back(
                        Hex(e.args[0], 2) + "=" +
                        (VectorText(VectorOf(e)) == VectorText(GuardVector(m)) ? "guard" : "dos"));
                }
                if (e.kind == sim::TraceKind::DosExit) exitCalled = true;
                // Enter (1C0Dh) is the pause's normal answer and is ignored; keyRead keeps the
                // last other key read.
                if (e.kind == sim::TraceKind::BiosReadKey && e.args[0] != 0x1C0D) keyRead = int(e.args[0]);
            }
            EXPECT_EQ(Join(interrupts), c.interrupts);
            EXPECT_EQ(keyRead, c.keyRead);
            EXPECT_FALSE(run.result.crashed);
            // A run ended by a break makes no exit call and is not counted as exited; the exit
            // code is zero either way.
            EXPECT_EQ(run.result.endedByBreak, c.endsRun);
            EXPECT_EQ(exitCalled, !c.endsRun) << "the program's exit call";
            EXPECT_EQ(run.result.exited, !c.endsRun);
            EXPECT_EQ(run.result.exitCode, 0);
            if (c.endsRun) {
                // When DOS ends the run during the banner, only the screen clear and the ^C echo
                // are written.
                EXPECT_EQ(run.Output(), SCROLL + CTRL_C_ECHO) << "DOS ends the program at the banner";
                continue;
            }
            EXPECT_TRUE(EndsWith(run.Output(), Paused(SUCCESS_MESSAGE))) << "the result message still comes";
            EXPECT_EQ(m.BiosWord(0), 0x3E8) << "the exchange was done";
            // The ^C echo appears only when the guarded INT 23h ran. In the key pause, Ctrl-C
            // calls no interrupt and is read as the key 2E03h.
            EXPECT_EQ(run.Output().find(CTRL_C_ECHO) != std::string::npos,
                      c.interrupts == std::string("23=guard"));
            EXPECT_EQ(m.BreakState(), breakState);
            EXPECT_EQ(VectorText(m.Vector(0x1B)), VectorText(sim::DOS_CTRL_BREAK_HANDLER));
            EXPECT_EQ(m.Smartdrv()->Drives().at('C'), 0x00);
        }
    }
}

TEST(BreakGuards, AKeyTypedWhileInterruptsAreDisabledArrivesAtTheEnable) {
    sim::MachineConfig config = BareMachine();
    // The key is typed during the vector swap, while interrupts are disabled.
    config.ctrlBreak =
        sim::CtrlBreakConfig{TimeOf(Moment::VECTOR_SWAP, config, " /1 /3"), sim::BreakKey::CTRL_BREAK};
    SimRun run = RunProgramOn(BIOSXCHG_PROGRAM, config, " /1 /3", true);
    // The break's IRQ1 must not appear before INT 23h is pointed at the guard; it then comes after
    // the STI that follows.
    EXPECT_TRUE(InOrder(run.machine->TraceEvents(),
                        {Not("IRQ1 CTRL-BREAK"), "DosSetVector 23 " + VectorText(GuardVector(*run.machine)),
                         Next("STI"), Next("IRQ1 CTRL-BREAK")}));
}

}  // namespace
