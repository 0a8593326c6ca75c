// Console output: the banner box, the key pause, and writes of nothing.
#include <gtest/gtest.h>

#include <algorithm>

#include "frame/console.h"
#include "tests/frame_fixture.h"

namespace {

using namespace frametest;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t from = 0;
    for (size_t at; (at = text.find("\r\n", from)) != std::string::npos; from = at + 2) {
        lines.push_back(text.substr(from, at - from));
    }
    lines.push_back(text.substr(from));
    return lines;
}

std::vector<std::string> DosWrites(const FrameRun& run) {
    std::vector<std::string> writes;
    for (const std::string& line : run.Trace()) {
        if (line.rfind("DosWrite ", 0) == 0) writes.push_back(line);
    }
    return writes;
}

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
    const size_t width = top.size() - lead;
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(top, std::string(lead, ' ') + '\xC9' + std::string(width - 2, '\xCD') + '\xBB');
    EXPECT_EQ(bottom, std::string(lead, ' ') + '\xC8' + std::string(width - 2, '\xCD') + '\xBC');
    EXPECT_EQ(middle.size(), top.size());
    EXPECT_EQ(middle.substr(0, lead + 6 + name.size() + 5),
              std::string(lead, ' ') + '\xBA' + "     " + name + "     ");
    EXPECT_EQ(middle.substr(middle.size() - 6), std::string("     ") + '\xBA');
    EXPECT_EQ(lead, (80 - width) / 2);  // centred, an odd column dropped
    EXPECT_EQ(lines[4], "");
    EXPECT_EQ(lines[5], NOTICE_LINE);  // column 0, not centred
    EXPECT_EQ(lines[6], "");
    EXPECT_EQ(lines[7], "");

    // The box goes out in one write, the notice in a second.
    const std::vector<std::string> writes = DosWrites(run);
    char box[32];
    snprintf(box, sizeof box, "DosWrite 0001 %04zX", 2 + 3 * (lead + width + 2));
    char notice[32];
    snprintf(notice, sizeof notice, "DosWrite 0001 %04zX", 2 + NOTICE_LINE.size() + 4);
    EXPECT_EQ(writes, (std::vector<std::string>{"DosWrite 0001 001A", box, notice}));
    return {lead, width};
}

TEST(Console, BannerBoxGrowsWithTheNameAndStaysCentred) {
    const BoxGeometry dtr = CheckBanner(RunFrame(DTR_FRAME, BareMachine(), " /1", true), "DTR");
    const BoxGeometry baudset = CheckBanner(RunFrame(BAUDSET_FRAME, BareMachine(), " /1", true), "BAUDSET");
    const BoxGeometry uartinit =
        CheckBanner(RunFrame(UARTINIT_FRAME, BareMachine(), " /1", true), "UartInit");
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
    for (unsigned typeAhead : {0u, 1u, 3u}) {
        SCOPED_TRACE(typeAhead);
        sim::MachineConfig config = BareMachine();
        config.typeAhead = typeAhead;
        FrameRun run = RunFrame(BIOSPORT_FRAME, config, " /?", true);
        EXPECT_EQ(run.Output(), ExpectedOutput(BIOSPORT_FRAME, Ending::HELP));
        EXPECT_EQ(run.sim.machine->KeyWaits(), 1u);
        EXPECT_FALSE(run.sim.machine->KeyWaiting());

        // From the prompt to its erasure.
        std::vector<std::string> expected = {"DosWrite 0001 001A"};
        for (unsigned i = 0; i < typeAhead; ++i) {
            expected.push_back("BiosKeyAvailable 01");
            expected.push_back("BiosReadKey 1C0D");
        }
        for (const char* line :
             {"BiosKeyAvailable 00", "BiosReadKey 1C0D", "DosWrite 0001 0001", "DosWrite 0001 001A"}) {
            expected.push_back(line);
        }
        const std::vector<std::string>& trace = run.Trace();
        const std::vector<std::string> lineEndAndPrompt = {"DosWrite 0001 0002", "DosWrite 0001 001A"};
        auto prompt =
            std::search(trace.begin(), trace.end(), lineEndAndPrompt.begin(), lineEndAndPrompt.end());
        ASSERT_NE(prompt, trace.end());
        ++prompt;
        ASSERT_GE(size_t(trace.end() - prompt), expected.size());
        EXPECT_EQ(std::vector<std::string>(prompt, prompt + long(expected.size())), expected);
    }
}

void PauseOnNothing() {
    WriteText(Text{"", 0});
    ShowMessageAndPause(Text{"", 0});
    Terminate();
}

TEST(Console, WritingNothingMakesNoDosCall) {
    const Program program = {.name = BIOSPORT_NAME, .help = BIOSPORT_HELP, .mainRoutine = PauseOnNothing};
    FrameRun run = RunFrame(program, BareMachine(), " /1", true);
    EXPECT_EQ(run.Output(), Started(program) + Paused(""));
    const std::vector<std::string> writes = DosWrites(run);
    ASSERT_EQ(writes.size(), 7u);
    // Screen clear, box and notice; then line end, prompt, CR and erasure.
    EXPECT_EQ(std::vector<std::string>(writes.begin() + 3, writes.end()),
              (std::vector<std::string>{"DosWrite 0001 0002", "DosWrite 0001 001A", "DosWrite 0001 0001",
                                        "DosWrite 0001 001A"}));
}

}  // namespace
