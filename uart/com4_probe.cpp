#include "uart/com4_probe.h"

#include "platform/platform.h"
#include "uart/detect.h"
#include "uart/port_table.h"
#include "uart/uart_regs.h"

namespace {

// 8514/A subsystem control: drawing engine reset, then reset released.
constexpr uint16_t ADAPTER_SUBSYSTEM_CONTROL = 0x42E8;
constexpr uint16_t ADAPTER_RESET = 0x9000;
constexpr uint16_t ADAPTER_RESET_RELEASED = 0x5000;
// 8514/A error term register: holds what is written to it.
constexpr uint16_t ADAPTER_ERROR_TERM = 0x92E8;
constexpr uint16_t ADAPTER_TEST_PATTERN = 0x5A5A;

constexpr uint16_t COM4_BASE = 0x2E8;
constexpr uint16_t COM4_MSR = COM4_BASE + UART_MSR;
constexpr uint16_t COM4_SCR = COM4_BASE + UART_SCR;
constexpr uint8_t COM4 = 4;

void TwoRecoveryDelays() {
    RecoveryDelay();
    RecoveryDelay();
}

bool DisplayAdapterAnswers() {
    PortOut16(ADAPTER_SUBSYSTEM_CONTROL, ADAPTER_RESET);
    PortOut16(ADAPTER_SUBSYSTEM_CONTROL, ADAPTER_RESET_RELEASED);
    PortOut16(ADAPTER_ERROR_TERM, ADAPTER_TEST_PATTERN);
    TwoRecoveryDelays();
    return PortIn16(ADAPTER_ERROR_TERM) == ADAPTER_TEST_PATTERN;
}

// A UART's modem status reads the same twice running, and its scratch
// register holds a value.
bool Com4LooksLikeUart() {
    const uint8_t first = PortIn8(COM4_MSR);
    TwoRecoveryDelays();
    const uint8_t second = PortIn8(COM4_MSR);
    TwoRecoveryDelays();
    if (first != second) return false;
    PortOut8(COM4_SCR, UART_SCR_TEST_PATTERN);
    TwoRecoveryDelays();
    return PortIn8(COM4_SCR) == UART_SCR_TEST_PATTERN;
}

}  // namespace

void ProbeCom4Conflict() {
    if (DisplayAdapterAnswers()) return;
    if (!Com4LooksLikeUart()) return;
    SelectPort(COM4);
    DetectPort(BEFORE_HOST_CHECK);  // start-up: the host is not detected yet
}
