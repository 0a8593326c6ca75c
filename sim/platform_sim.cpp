// The simulated PC's provider of the platform operations: each one costs its
// simulated time and leaves one line in the trace. An operation that is one
// of the program's own instructions on DOS (a port access, a far memory
// access, the interrupt flag, the pacing loops) ends at an instruction
// boundary, where an interrupt that fell due during it is taken; a DOS or
// BIOS call takes interrupts inside it, as that code runs with them on.
#include "platform/platform.h"
#include "sim/machine.h"

using sim::CurrentMachine;
using sim::Machine;
using sim::TraceKind;

namespace {

// Traced as the success flag of the configuration-table call; the failure traces 0.
constexpr uint8_t SERVICE_CARRY_CLEAR = 1;

// Charges the access time before the access, so the device sees the clock after the access's cost.
Machine& Io() {
    Machine& m = CurrentMachine();
    m.Advance(sim::IO_ACCESS_NS);
    return m;
}

Machine& Memory() {
    Machine& m = CurrentMachine();
    m.Advance(sim::MEMORY_ACCESS_NS);
    return m;
}

// A DOS or BIOS call: the machine is inside the firmware while it lasts.
class Service {
public:
    // Advance runs inside the firmware scope, so an interrupt that falls due during the call's
    // cost is taken inside the call. m must stay declared before inside_, which is built from it,
    // as members are initialised in declaration order.
    Service() : m(CurrentMachine()), inside_(m) {
        m.Advance(sim::SERVICE_CALL_NS);
    }
    Machine& m;

private:
    Machine::FirmwareScope inside_;
};

}  // namespace

// EndOfInstruction comes after the value is read and noted, so an interrupt due during the access
// is taken only after it, as at an instruction boundary.
uint8_t PortIn8(uint16_t port) {
    Machine& m = Io();
    uint8_t v = m.BusRead8(port);
    m.Trace(TraceKind::IN8, port, v);
    m.NotePollStep(Machine::PollStep::PORT_READ, port, v, sim::IO_ACCESS_NS);
    m.EndOfInstruction();
    return v;
}

// The OUT is traced before the device sees the write.
void PortOut8(uint16_t port, uint8_t value) {
    Machine& m = Io();
    m.Trace(TraceKind::OUT8, port, value);
    m.BusWrite8(port, value);
    m.EndOfInstruction();
}

// Unlike PortIn8, a 16-bit read is not noted as a polling step.
uint16_t PortIn16(uint16_t port) {
    Machine& m = Io();
    uint16_t v = m.BusRead16(port);
    m.Trace(TraceKind::IN16, port, v);
    m.EndOfInstruction();
    return v;
}

void PortOut16(uint16_t port, uint16_t value) {
    Machine& m = Io();
    m.Trace(TraceKind::OUT16, port, value);
    m.BusWrite16(port, value);
    m.EndOfInstruction();
}

void DisableInterrupts() {
    Machine& m = CurrentMachine();
    m.Trace(TraceKind::CLI);
    m.SetInterrupts(false);
    m.EndOfInstruction();
}

void EnableInterrupts() {
    Machine& m = CurrentMachine();
    m.Trace(TraceKind::STI);
    m.SetInterrupts(true);
    m.EndOfInstruction();
}

void CountingLoop(uint16_t count) {
    Machine& m = CurrentMachine();
    m.Trace(TraceKind::LOOP, count);
    m.Advance(sim::LOOP_ITERATION_NS * count);
    m.NotePollStep(Machine::PollStep::LOOP, 0, count, sim::LOOP_ITERATION_NS * count);
    m.EndOfInstruction();
}

void RecoveryDelay() {
    Machine& m = CurrentMachine();
    m.Trace(TraceKind::DELAY);
    m.Advance(sim::RECOVERY_DELAY_NS);
    m.NotePollStep(Machine::PollStep::DELAY, 0, 0, sim::RECOVERY_DELAY_NS);
    m.EndOfInstruction();
}

// A polling loop over the tick word is accounted in one piece
// (Machine::SkipPollingLoop).
uint16_t ReadBiosWord(uint16_t offset) {
    // SkipPollingLoop runs before this read's own cost, so the rounds it accounts come first and
    // this read begins the round after them.
    const bool tickWord = offset == sim::BIOS_TICK_OFFSET;
    if (tickWord) CurrentMachine().SkipPollingLoop();
    Machine& m = Memory();
    uint16_t v = m.BiosWord(offset);
    m.Trace(TraceKind::RDBIOS, offset, v);
    // Noted as TICK_READ, which opens a new polling round.
    if (tickWord) m.NotePollStep(Machine::PollStep::TICK_READ, offset, v, sim::MEMORY_ACCESS_NS);
    m.EndOfInstruction();
    return v;
}

void WriteBiosWord(uint16_t offset, uint16_t value) {
    Machine& m = Memory();
    m.Trace(TraceKind::WRBIOS, offset, value);
    m.SetBiosWord(offset, value);
    m.EndOfInstruction();
}

uint8_t ReadPspByte(uint16_t offset) {
    Machine& m = Memory();
    // An offset past the end of the PSP reads 0.
    uint8_t v = offset < m.Psp().size() ? m.Psp()[offset] : 0;
    m.Trace(TraceKind::ReadPspByte, offset, v);
    m.EndOfInstruction();
    return v;
}

uint8_t ReadEnvironmentByte(uint16_t offset) {
    Machine& m = Memory();
    const std::vector<uint8_t>& env = m.Environment();
    uint8_t v = offset < env.size() ? env[offset] : 0;
    m.Trace(TraceKind::ReadEnvironmentByte, offset, v);
    m.EndOfInstruction();
    return v;
}

void WriteEnvironmentByte(uint16_t offset, uint8_t value) {
    Machine& m = Memory();
    m.Trace(TraceKind::WriteEnvironmentByte, offset, value);
    std::vector<uint8_t>& env = m.Environment();
    // A write past the end is traced but changes nothing.
    if (offset < env.size()) env[offset] = value;
    m.EndOfInstruction();
}

void DosWrite(uint16_t handle, const char* text, uint16_t length) {
    Service call;
    Machine& m = call.m;
    m.Trace(TraceKind::DosWrite, handle, length);
    m.DosBreakCheck(handle == sim::STDOUT_HANDLE);
    // Only output to standard output is kept; other handles are traced and dropped.
    if (handle == sim::STDOUT_HANDLE) m.Output().append(text, length);
}

void DosWriteEnvironment(uint16_t handle, uint16_t offset, uint16_t length) {
    Service call;
    Machine& m = call.m;
    m.Trace(TraceKind::DosWriteEnvironment, handle, offset, length);
    m.DosBreakCheck(handle == sim::STDOUT_HANDLE);
    const std::vector<uint8_t>& env = m.Environment();
    if (handle != sim::STDOUT_HANDLE) return;
    // The bound is in 32 bits so it cannot wrap: offset 65530 with length 10 gives 65540, and the
    // copy still stops at the environment's end.
    for (uint32_t i = offset; i < uint32_t(offset) + length && i < env.size(); ++i) {
        m.Output().push_back(static_cast<char>(env[i]));
    }
}

FarPointer DosGetVector(uint8_t interrupt) {
    Service call;
    Machine& m = call.m;
    // The break check comes before the vector is read; the trace, after it, shows the vector
    // returned.
    m.DosBreakCheck(false);
    FarPointer v = m.Vector(interrupt);
    m.Trace(TraceKind::DosGetVector, interrupt, v.offset, v.segment);
    return v;
}

void DosSetVector(uint8_t interrupt, FarPointer handler) {
    Service call;
    Machine& m = call.m;
    m.Trace(TraceKind::DosSetVector, interrupt, handler.offset, handler.segment);
    m.DosBreakCheck(false);
    m.SetVector(interrupt, handler);
}

// The recorders of the lines, from the lowest line, as the DOS build's
// WatchLines puts them in: the masks read, each vector read, then the
// recorder's set.
uint16_t WatchLines(uint16_t candidates) {
    Machine& m = CurrentMachine();
    Machine::LineRecorders& recorders = m.Recorders();
    // The slave's mask is read only when a candidate is IRQ 8 or above.
    recorders.slaveMaskKept = (candidates >> 8) != 0;
    recorders.keptMasks = PortIn8(sim::PIC_MASTER_DATA);
    if (recorders.slaveMaskKept)
        recorders.keptMasks = static_cast<uint16_t>(recorders.keptMasks | PortIn8(sim::PIC_SLAVE_DATA) << 8);
    // Only candidates whose lines are masked now are watched: candidates 0028h with a master mask
    // of B8h gives 0028h.
    const uint16_t lines = candidates & recorders.keptMasks;
    recorders.watched = lines;
    for (uint8_t irq = sim::FIRST_RECORDED_IRQ; irq < 16; ++irq) {
        if (!(lines >> irq & 1)) continue;
        // Going through DosGetVector and DosSetVector gives each step its service cost and trace
        // line.
        recorders.kept[irq] = DosGetVector(sim::VectorOfIrq(irq));
        DosSetVector(sim::VectorOfIrq(irq), FarPointer{sim::LineRecorderOffset(irq), m.ProgramSegment()});
    }
    return lines;
}

void UnwatchLines() {
    const Machine::LineRecorders& recorders = CurrentMachine().Recorders();
    for (uint8_t irq = sim::FIRST_RECORDED_IRQ; irq < 16; ++irq) {
        // Puts back the vector saved for each watched line.
        if (recorders.watched >> irq & 1) DosSetVector(sim::VectorOfIrq(irq), recorders.kept[irq]);
    }
}

void OpenLines(uint16_t lines) {
    const Machine::LineRecorders& recorders = CurrentMachine().Recorders();
    const uint16_t masks = recorders.keptMasks & ~lines;
    // With interrupts off between the mask writes, no request is taken while only the master's
    // mask has changed.
    DisableInterrupts();
    PortOut8(sim::PIC_MASTER_DATA, static_cast<uint8_t>(masks));
    if (recorders.slaveMaskKept) PortOut8(sim::PIC_SLAVE_DATA, static_cast<uint8_t>(masks >> 8));
    EnableInterrupts();
}

// One exchange with memory on DOS: no bus access, no trace line.
uint16_t TakeLinesFired() {
    Machine& m = CurrentMachine();
    // Read and cleared in one step; a recorder that fires at the instruction end after it lands in
    // the next take.
    const uint16_t fired = m.Recorders().fired;
    m.Recorders().fired = 0;
    m.EndOfInstruction();
    return fired;
}

uint16_t CodeSegment() {
    Machine& m = CurrentMachine();
    // Traced, but costs no time and ends no instruction.
    m.Trace(TraceKind::CodeSegment, m.ProgramSegment());
    return m.ProgramSegment();
}

uint16_t BreakGuardHandlerOffset() {
    Machine& m = CurrentMachine();
    m.Trace(TraceKind::BreakGuardHandlerOffset, sim::BREAK_GUARD_HANDLER_OFFSET);
    return sim::BREAK_GUARD_HANDLER_OFFSET;
}

// Function 33h is served before DOS's break check, so it never sees a break.
uint8_t DosGetBreak() {
    Service call;
    Machine& m = call.m;
    // No DosBreakCheck is made here.
    m.Trace(TraceKind::DosGetBreak, m.BreakState());
    return m.BreakState();
}

void DosSetBreak(uint8_t state) {
    Service call;
    Machine& m = call.m;
    m.Trace(TraceKind::DosSetBreak, state);
    // Any nonzero state is stored as 1.
    m.SetBreakState(state ? 1 : 0);
}

uint8_t DosVersion() {
    Service call;
    Machine& m = call.m;
    m.DosBreakCheck(false);
    m.Trace(TraceKind::DosVersion, m.Config().dosVersion);
    return m.Config().dosVersion;
}

void DosExit(uint8_t code) {
    Service call;
    Machine& m = call.m;
    m.Trace(TraceKind::DosExit, code);
    m.DosBreakCheck(false);
    // The throw leaves through the Service's destructor, so the firmware scope closes as the stack
    // unwinds.
    m.EndProcess();
    throw sim::ProgramExit{code};
}

bool BiosKeyAvailable() {
    Service call;
    Machine& m = call.m;
    // Asks the machine's keyboard without a break check.
    bool waiting = m.KeyWaiting();
    m.Trace(TraceKind::BiosKeyAvailable, waiting ? 1 : 0);
    return waiting;
}

uint16_t BiosReadKey() {
    Service call;
    Machine& m = call.m;
    uint16_t key = m.ReadKey();
    m.Trace(TraceKind::BiosReadKey, key);
    return key;
}

bool BiosSystemConfiguration(SystemConfiguration& table) {
    Service call;
    Machine& m = call.m;
    const sim::MachineConfig& c = m.Config();
    // Without a configuration table the call reports failure and leaves table untouched.
    if (!c.configTable) {
        m.Trace(TraceKind::BiosSystemConfiguration, 0);
        return false;
    }
    // The table carries the configured model and first feature byte.
    table = SystemConfiguration{{8, 0, c.modelByte, 0, 1, c.featureByte1, 0, 0}};
    m.Trace(TraceKind::BiosSystemConfiguration, SERVICE_CARRY_CLEAR, c.modelByte, c.featureByte1);
    return true;
}

uint8_t ReadRomModelByte() {
    Machine& m = Memory();
    // The same model byte the configuration table gives, read as a memory access.
    m.Trace(TraceKind::ReadRomModelByte, m.Config().modelByte);
    m.EndOfInstruction();
    return m.Config().modelByte;
}

bool BiosReadClockTime() {
    Service call;
    Machine& m = call.m;
    m.Trace(TraceKind::BiosReadClockTime, m.Config().rtcRunning ? 1 : 0);
    return m.Config().rtcRunning;
}

MultiplexResult Multiplex(uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx, uint16_t bp) {
    Service call;
    Machine& m = call.m;
    MultiplexResult r = m.MultiplexCall(ax, bx, cx, dx, bp);
    // Traced after the call, with both the registers passed in and the results.
    m.Trace(TraceKind::Multiplex, ax, bx, cx, dx, bp, r.ax, r.dl);
    return r;
}
