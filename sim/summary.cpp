/*
 * Turns a run's device states and BIOS COM words into text for standard error. SummaryText asks
 * each device for its state and lets DeviceSummary choose a UART line or a chaos line. A UART line
 * renders each setting as text from both the configured and the current record, and Changed
 * compares the two word by word.
 */
#include "sim/summary.h"

#include <cstdio>
#include <sstream>
#include <vector>

#include "sim/chips.h"
#include "sim/hex.h"
#include "sim/uart_model.h"
#include "sim/uart_registers.h"

namespace sim {

using namespace uart16550;

namespace {

constexpr uint32_t RATE_NUMERATOR = UART_CLOCK_HZ / UART_CLOCKS_PER_BIT;  // 115200

std::string RateText(uint16_t divisor) {
    if (divisor == 0) return "divisor 0";
    // Rounds to the nearest rate. Divisor 12 gives (115200 + 6) / 12 = 9600, and divisor 7 gives
    // 115203 / 7 = 16457.
    const uint32_t rate = (RATE_NUMERATOR + divisor / 2) / divisor;
    return std::to_string(rate) + " bit/s";
}

std::string FrameText(uint8_t lcr) {
    static const char PARITY[] = "NONENMNS";  // by LCR bits 5-3: none, odd, even, mark, space
    std::string text = std::to_string(DataBits(lcr));
    // With parity on, bit 3 makes the index odd, so it lands on O, E, M or S. The even slots are
    // never read.
    text += (lcr & LCR_PEN) ? PARITY[(lcr & (LCR_PEN | LCR_EPS | LCR_STICK_PARITY)) >> 3] : 'N';
    const unsigned stopHalfBits = StopHalfBits(lcr);
    // StopHalfBits gives 2, 3 or 4 half bits. So eight data bits, no parity and one stop bit read
    // "8N1".
    text += stopHalfBits == 2 ? "1" : stopHalfBits == 3 ? "1.5" : "2";
    return text;
}

std::string OnOff(const char* name, bool on) {
    return std::string(name) + (on ? " on" : " off");
}

std::string FifoText(bool enabled, uint8_t trigger) {
    return enabled ? "FIFO on trigger " + std::to_string(trigger) : "FIFO off";
}

std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// "now (was before)", naming of `before` only the words that differ from
// `now`: "DTR on (was off)", "9600 bit/s (was 2400)".
std::string Changed(const std::string& now, const std::string& before) {
    if (now == before) return now;
    std::vector<std::string> a = Words(now), b = Words(before);
    // head counts the leading words both texts share, and tail the trailing ones, bounded so it
    // never reaches into head. "FIFO off" against "FIFO on trigger 8" gives head 1 and tail 0, so
    // it names "on trigger 8".
    size_t head = 0;
    while (head < a.size() && head < b.size() && a[head] == b[head]) ++head;
    size_t tail = 0;
    while (tail < a.size() - head && tail < b.size() - head &&
           a[a.size() - 1 - tail] == b[b.size() - 1 - tail])
        ++tail;
    std::string was;
    for (size_t i = head; i < b.size() - tail; ++i) was += (was.empty() ? "" : " ") + b[i];
    // When the texts differ only in spacing, no word differs, and the whole of before is named.
    return now + " (was " + (was.empty() ? before : was) + ")";
}

// The rate and format always; the modem control lines DTR and RTS always,
// the others when on or changed; what else changed.
std::string UartSummary(const UartConfig& was, const UartConfig& now, const UartStatus& status) {
    char head[48];
    // The label uses the configured base and chip, which State copies unchanged into now.
    std::snprintf(head, sizeof head, "UART %04X %s: ", was.base, was.chip.c_str());
    std::string s = head + Changed(RateText(now.divisor), RateText(was.divisor));
    s += " " + Changed(FrameText(now.lcr), FrameText(was.lcr));
    // An entry is added when show asks for it or the text changed. So break, DLAB and scratch
    // appear only on a change.
    auto item = [&s](const std::string& then, const std::string& before, bool show) {
        if (show || then != before) s += ", " + Changed(then, before);
    };
    item(OnOff("break", now.lcr & LCR_SET_BREAK), OnOff("break", was.lcr & LCR_SET_BREAK), false);
    item(OnOff("DLAB", now.lcr & LCR_DLAB), OnOff("DLAB", was.lcr & LCR_DLAB), false);
    item(OnOff("DTR", now.mcr & MCR_DTR), OnOff("DTR", was.mcr & MCR_DTR), true);
    item(OnOff("RTS", now.mcr & MCR_RTS), OnOff("RTS", was.mcr & MCR_RTS), true);
    item(OnOff("OUT1", now.mcr & MCR_OUT1), OnOff("OUT1", was.mcr & MCR_OUT1), now.mcr & MCR_OUT1);
    item(OnOff("OUT2", now.mcr & MCR_OUT2), OnOff("OUT2", was.mcr & MCR_OUT2), now.mcr & MCR_OUT2);
    item(OnOff("loopback", now.mcr & MCR_LOOP), OnOff("loopback", was.mcr & MCR_LOOP), now.mcr & MCR_LOOP);
    // The configured IER is masked as the UART masks it on creation. That way, unimplemented bits
    // in the machine file do not show as a change.
    item("IER " + Hex(now.ier, 2), "IER " + Hex(was.ier & IER_IMPLEMENTED, 2), now.ier != 0);
    const Chip* chip = FindChip(now.chip);
    // A chip that FindChip does not know gets neither the FIFO entry nor the scratch entry.
    if (chip != nullptr && chip->fifo != FifoKind::NONE)
        item(FifoText(now.fifo.enabled, now.fifo.trigger), FifoText(was.fifo.enabled, was.fifo.trigger),
             true);
    if (chip != nullptr && chip->scratch)
        item("scratch " + Hex(now.scr, 2), "scratch " + Hex(was.scr, 2), false);
    if (status.lineCharacters != 0)
        s += ", " + std::to_string(status.lineCharacters) +
             (status.lineCharacters == 1 ? " character" : " characters") + " sent";
    return s;
}

std::string ChaosSummary(const UartConfig& device, const ChaosActivity& activity) {
    char line[96];
    std::snprintf(line, sizeof line, "chaos device at %04X: %llu reads, %llu writes", device.base,
                  static_cast<unsigned long long>(activity.reads),
                  static_cast<unsigned long long>(activity.writes));
    return line;
}

}  // namespace

std::string DeviceSummary(const DeviceState& state) {
    if (const UartStatus* uart = std::get_if<UartStatus>(&state.status))
        return UartSummary(state.configured, state.now, *uart);
    // Any status other than UartStatus is read as ChaosActivity.
    return ChaosSummary(state.now, std::get<ChaosActivity>(state.status));
}

std::string SummaryText(const Machine& machine, const MachineConfig& before) {
    std::string s;
    for (const auto& device : machine.Devices()) {
        if (std::optional<DeviceState> state = device->State()) s += DeviceSummary(*state) + "\n";
    }
    s += "BIOS COM words:";
    for (int i = 0; i < 4; ++i) {
        char word[48];
        const uint16_t after = machine.BiosWord(static_cast<uint16_t>(2 * i));
        // A word the run left alone is printed once, and a changed one as before->after, e.g.
        // "COM2 0000->02F8".
        if (after == before.biosCom[i]) {
            std::snprintf(word, sizeof word, " COM%d %04X", i + 1, after);
        } else {
            std::snprintf(word, sizeof word, " COM%d %04X->%04X", i + 1, before.biosCom[i], after);
        }
        s += word;
    }
    return s + "\n";
}

}  // namespace sim
