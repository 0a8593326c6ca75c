// The chaos device: registers that answer from a script instead of like a UART.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/chaos_device.h"
#include "sim/machine_file.h"
#include "sim/pic.h"

namespace {

sim::UartConfig Chaos(uint16_t base, const std::vector<uint8_t>& script) {
    sim::UartConfig config;
    config.base = base;
    config.chip = "chaos";
    config.script = script;
    return config;
}

TEST(ChaosDevice, EachRegisterAnswersInItsMode) {
    // base+0 fixed 0x11, +1 holds (at first 0x22), +2 stream, +3 flaky (0x0F),
    // +4 to +7 missing from the script: fixed 0. Stream 0x01, 0x02, 0x03.
    const std::vector<uint8_t> script = {0, 0x11, 1, 0x22, 2, 0x99, 3, 0x0F, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3};
    sim::Machine machine{sim::MachineConfig{}};
    sim::ChaosDevice d(machine, Chaos(0x2F8, script));
    EXPECT_TRUE(d.Claims(0x2F8));
    EXPECT_TRUE(d.Claims(0x2FF));
    EXPECT_FALSE(d.Claims(0x2F7));
    EXPECT_FALSE(d.Claims(0x300));

    d.Write8(0x2F8, 0x55);
    EXPECT_EQ(d.Read8(0x2F8), 0x11) << "a fixed register keeps its value";
    EXPECT_EQ(d.Read8(0x2F9), 0x22);
    d.Write8(0x2F9, 0xAA);
    EXPECT_EQ(d.Read8(0x2F9), 0xAA) << "a holding register gives back what was written";
    EXPECT_EQ(d.Read8(0x2FA), 0x01);
    EXPECT_EQ(d.Read8(0x2FA), 0x02);
    EXPECT_EQ(d.Read8(0x2FB), 0x0F ^ 0x03);
    d.Write8(0x2FB, 0x80);
    EXPECT_EQ(d.Read8(0x2FB), 0x80 ^ 0x01) << "the stream goes round";
    EXPECT_EQ(d.Read8(0x2FF), 0x00);
    EXPECT_EQ(d.Reads(), 8u);
    EXPECT_EQ(d.Writes(), 3u);
}

TEST(ChaosDevice, StreamRegistersReadFFhWithoutAStreamAndAnEmptyScriptReadsZero) {
    sim::Machine machine{sim::MachineConfig{}};
    sim::ChaosDevice streamless(machine, Chaos(0x3F8, {2, 0, 3, 0x0F}));
    EXPECT_EQ(streamless.Read8(0x3F8), 0xFF);
    EXPECT_EQ(streamless.Read8(0x3F9), 0x0F ^ 0xFF);
    sim::ChaosDevice empty(machine, Chaos(0x3F8, {}));
    for (uint16_t p = 0x3F8; p < 0x400; ++p) EXPECT_EQ(empty.Read8(p), 0);
}

// Wired to a line, the device drives it after each access as the bits of
// script byte 0 say in turn (bit n after the access that makes the count
// n modulo 8); unwired, it never touches a line. Level-triggered
// controllers show the line itself in the request register.
TEST(ChaosDevice, PulsesItsLineAsScriptByteZeroSays) {
    for (bool wired : {true, false}) {
        SCOPED_TRACE(wired ? "wired to IRQ 5" : "not wired");
        sim::Machine machine{sim::MachineConfig{}};
        machine.Pic().TriggerOnLevel();
        sim::UartConfig config = Chaos(0x2A0, {0x25, 0});  // fixed register 0; pattern 00100101
        if (wired) config.irq = 5;
        sim::ChaosDevice d(machine, config);
        std::string levels;
        for (int access = 1; access <= 8; ++access) {
            if (access % 2) {
                d.Read8(0x2A0);
            } else {
                d.Write8(0x2A1, 0);
            }
            levels += (machine.Pic().Master().Irr() & 0x20) ? '1' : '0';
        }
        EXPECT_EQ(levels, wired ? "01001001" : "00000000");
    }
}

TEST(ChaosDevice, MachineFileDescribesItAndPutsItOnTheBus) {
    sim::MachineConfig config;
    std::string error;
    ASSERT_TRUE(sim::ParseMachineConfig(
        R"({"uarts": [{"base": "0x2E8", "chip": "chaos", "script": [0, 255, 0, 255, 0, "0x04"]}]})", config,
        error))
        << error;
    ASSERT_EQ(config.uarts.size(), 1u);
    EXPECT_EQ(config.uarts[0].script, (std::vector<uint8_t>{0, 255, 0, 255, 0, 4}));
    sim::Machine m(config);
    EXPECT_EQ(m.BusRead8(0x2EA), 0x04);
    EXPECT_EQ(m.BusRead8(0x2E8), 0xFF);
    EXPECT_EQ(m.BusRead8(0x2EB), 0x00);
    EXPECT_NE(sim::MachineConfigJson(config).find("\"script\""), std::string::npos);

    EXPECT_FALSE(sim::ParseMachineConfig(R"({"uarts": [{"base": 1000, "chip": "chaos", "script": [256]}]})",
                                         config, error));
    EXPECT_NE(error.find("script[0]"), std::string::npos) << error;
}

// Where devices' addresses overlap (a machine made in code; the machine file
// refuses overlapping entries), a UART answers before the 8514/A, and the
// 8514/A before a chaos device, whatever the order of the machine's list.
TEST(ChaosDevice, AnswersOnlyWhereNoUartOrDisplayAdapterDoes) {
    const std::vector<uint8_t> allAA = {0, 0xAA, 0, 0xAA, 0, 0xAA, 0, 0xAA,
                                        0, 0xAA, 0, 0xAA, 0, 0xAA, 0, 0xAA};
    sim::UartConfig uart;
    uart.chip = "16450";
    uart.scr = 0x55;
    static const struct {
        const char* name;
        uint16_t chaosBase;
        uint16_t uartBase;  // 0: no UART
        uint16_t port;
        uint8_t expected;
    } CASES[] = {
        {"UART's scratch register under the chaos device", 0x3FC, 0x3F8, 0x3FF, 0x55},
        {"the chaos device past the UART", 0x3FC, 0x3F8, 0x400, 0xAA},
        {"8514/A subsystem status under the chaos device", 0x42E4, 0, 0x42E8, 0x00},
        {"the chaos device beside the 8514/A", 0x42E4, 0, 0x42E7, 0xAA},
        {"UART's LSR at the 8514/A error term", 0x42E0, 0x92E3, 0x92E8, 0x60},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.name);
        sim::MachineConfig config;
        config.display8514 = true;
        config.uarts = {Chaos(c.chaosBase, allAA)};
        if (c.uartBase != 0) {
            uart.base = c.uartBase;
            config.uarts.push_back(uart);
        }
        sim::Machine m(config);
        EXPECT_EQ(m.BusRead8(c.port), c.expected);
    }
}

}  // namespace
