// Console output: the banner box, the key pause, and writes of nothing.
#include <gtest/gtest.h>

#include <algorithm>

#include "frame/console.h"
#include "tests/frame_fixture.h"
#include "tests/trace_queries.h"

namespace {

using namespace frametest;

// Splits on CRLF only and always keeps the text after the last CRLF as a final element. Text
// ending in CRLF therefore yields a trailing empty string, and empty text yields one empty string;
// CheckBanner's count of eight includes that trailing element.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t from = 0;
    for (size_t at; (at = text.find("\r\n", from)) != std::string::npos; from = at + 2) {
        lines.push_back(text.substr(from, at - from));
    }
    lines.push_back(text.substr(from));
    return lines;
}

// Keeps only the DOS write events, in trace order, so a check can match the whole sequence of
// writes without the other platform calls in the way.
Events DosWrites(const FrameRun& run) {
    Events writes;
    for (const sim::TraceEvent& e : run.Trace()) {
        if (e.kind == sim::TraceKind::DosWrite) writes.push_back(e);
    }
    return writes;
}

// Where the box's left edge stands and its width including both edge bytes, as CheckBanner
// measured them; {0, 0} when the line count was wrong.
struct BoxGeometry {
    size_t lead;
    size_t width;
};

// Checks the three box lines and the notice line of a clean start-up and
// returns where the box stands.
BoxGeometry CheckBanner(const FrameRun& run, const std::string& name) {
    const std::string& out = run.Output();
    EXPECT_EQ(out.substr(0, SCROLL.size()), SCROLL);
    const std::vector<std::string> lines = Lines(out.substr(SCROLL.size()));
    EXPECT_EQ(lines.size(), 8u);
    if (lines.size() != 8u) return {0, 0};
    const std::string& top = lines[1];
    const std::string& middle = lines[2];
    const std::string& bottom = lines[3];
    const size_t lead = top.find_first_not_of(' ');
    // Width runs from the first non-blank byte to the end of the top line, so both corner bytes
    // are counted.
    const size_t width = top.size() - lead;
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(top, std::string(lead, ' ') + '\xC9' + std::string(width - 2, '\xCD') + '\xBB');
    EXPECT_EQ(bottom, std::string(lead, ' ') + '\xC8' + std::string(width - 2, '\xCD') + '\xBC');
    EXPECT_EQ(middle.size(), top.size());
    // The middle line must open with the edge byte and five blanks before the name, and close with
    // five blanks and the edge byte; the version text between is checked only through the width.
    EXPECT_EQ(middle.substr(0, lead + 6 + name.size() + 5),
              std::string(lead, ' ') + '\xBA' + "     " + name + "     ");
    EXPECT_EQ(middle.substr(middle.size() - 6), std::string("     ") + '\xBA');
    EXPECT_EQ(lead, (80 - width) / 2);  // centred, an odd column dropped
    EXPECT_EQ(lines[4], "");
    EXPECT_EQ(lines[5], NOTICE_LINE);  // column 0, not centred
    EXPECT_EQ(lines[6], "");
    EXPECT_EQ(lines[7], "");

    // The box goes out in one write, the notice in a second.
    char box[32];
    // The box write is a leading CRLF plus three lines of lead + width bytes and a CRLF each: for
    // BAUDSET, lead 22 and width 35 give 2 + 3 × 59 = 179, hex 00B3.
    snprintf(box, sizeof box, "DosWrite 0001 %04zX", 2 + 3 * (lead + width + 2));
    char notice[32];
    snprintf(notice, sizeof notice, "DosWrite 0001 %04zX", 2 + NOTICE_LINE.size() + 4);
    // The first write is 0x1A = 26 bytes, as many as the newlines that precede the box in the byte
    // test below.
    EXPECT_TRUE(Exactly(DosWrites(run), {"DosWrite 0001 001A", box, notice}));
    return {lead, width};
}

TEST(Console, BannerBoxGrowsWithTheNameAndStaysCentred) {
    const BoxGeometry dtr = CheckBanner(RunFrame(DTR_FRAME, BareMachine(), " /1", true), "DTR");
    const BoxGeometry baudset = CheckBanner(RunFrame(BAUDSET_FRAME, BareMachine(), " /1", true), "BAUDSET");
    const BoxGeometry uartinit =
        CheckBanner(RunFrame(UARTINIT_FRAME, BareMachine(), " /1", true), "UartInit");
    // Each letter of the name widens the box by one: BAUDSET is four letters longer than DTR, so
    // its box is four wider and its lead, (80 − w) / 2, two smaller.
    EXPECT_EQ(baudset.width - dtr.width, 4u);
    EXPECT_EQ(dtr.lead - baudset.lead, 2u);
    EXPECT_EQ(uartinit.width - baudset.width, 1u);
    // w = n + v + 17 with the same version text in every program.
    EXPECT_EQ(baudset.width, 7 + VERSION_TEXT.size() + 17);
}

TEST(Console, BaudsetBannerBytes) {
    // Box width 35 (7 + 11 + 17), lead 22 (45 halved).
    const std::string rule(33, '\xCD');
    const std::string lead(22, ' ');
    const std::string expected = std::string(26, '\n') + "\r\n" +                          //
                                 lead + "\xC9" + rule + "\xBB\r\n" +                       //
                                 lead + "\xBA     BAUDSET     Version 1.0     \xBA\r\n" +  //
                                 lead + "\xC8" + rule + "\xBC\r\n" +                       //
                                 "\r\nSerial port utilities for DOS. Free software, no warranty.\r\n\r\n";
    EXPECT_EQ(RunFrame(BAUDSET_FRAME, BareMachine(), " /1").Output(), expected);
}

TEST(Console, KeyPauseDiscardsTypeAheadAndWaitsForANewKey) {
    // With no key typed ahead, one key, or several, every key already typed must be read away
    // before the pause waits.
    for (unsigned typeAhead : {0u, 1u, 3u}) {
        SCOPED_TRACE(typeAhead);
        sim::MachineConfig config = BareMachine();
        config.typeAhead = typeAhead;
        FrameRun run = RunFrame(BIOSPORT_FRAME, config, " /?", true);
        EXPECT_EQ(run.Output(), ExpectedOutput(BIOSPORT_FRAME, Ending::HELP));
        // Exactly one blocking wait for a key, and no key left waiting after it, whatever the
        // type-ahead count.
        EXPECT_EQ(run.sim.machine->KeyWaits(), 1u);
        EXPECT_FALSE(run.sim.machine->KeyWaiting());

        // From the line end and the prompt to its erasure, nothing else.
        std::vector<Check> pause = {"DosWrite 0001 0002", Next("DosWrite 0001 001A")};
        // Each typed-ahead key shows as an availability check answering 01 followed by a read of
        // that key; only when the check answers 00 does the pause make its own read.
        for (unsigned i = 0; i < typeAhead; ++i) {
            pause.push_back(Next("BiosKeyAvailable 01"));
            pause.push_back(Next("BiosReadKey 1C0D"));
        }
        for (const char* event :
             {"BiosKeyAvailable 00", "BiosReadKey 1C0D", "DosWrite 0001 0001", "DosWrite 0001 001A"}) {
            pause.push_back(Next(event));
        }
        EXPECT_TRUE(InOrder(run.Trace(), pause));
    }
}

// Both calls get zero-length text. The test below expects neither to become a DOS write of its
// own, while the pause still writes its line end, prompt, CR and erasure.
void PauseOnNothing() {
    WriteText(Text{"", 0});
    ShowMessageAndPause(Text{"", 0});
    Terminate();
}

TEST(Console, WritingNothingMakesNoDosCall) {
    const Program program = {.name = BIOSPORT_NAME, .help = BIOSPORT_HELP, .mainRoutine = PauseOnNothing};
    FrameRun run = RunFrame(program, BareMachine(), " /1", true);
    EXPECT_EQ(run.Output(), Started(program) + Paused(""));
    // Screen clear, box and notice; then line end, prompt, CR and erasure.
    EXPECT_TRUE(
        Exactly(DosWrites(run), {"DosWrite 0001 001A", "DosWrite 0001", "DosWrite 0001", "DosWrite 0001 0002",
                                 "DosWrite 0001 001A", "DosWrite 0001 0001", "DosWrite 0001 001A"}));
}

}  // namespace
