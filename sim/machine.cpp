#include "sim/machine.h"

#include "frame/run_state.h"
#include "sim/devices.h"
#include "sim/pic.h"

namespace sim {

namespace {

Machine* current = nullptr;

// The host build's guard handler has no code of its own to run: on DOS it is
// one IRET, and the break is simply over when it returns. Its line recorders
// do on the bus what the DOS build's do (platform/dos/line_recorders.S).
class HostExecutor : public Executor {
public:
    HostExecutor(const Program& program, Machine& machine) : program_(program), machine_(machine) {}
    std::string FileName() const override {
        std::string name(program_.name.bytes, program_.name.length);
        for (char& c : name) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        return name + ".COM";
    }
    // The DOS entry code asks for the DOS version before anything else;
    // its other checks have no platform operation.
    void Execute(Machine&) override {
        ResetProgramState();
        DosVersion();
        RunProgram(program_);
    }
    bool HoldsHandler(FarPointer vector) const override {
        if (vector.segment != PROGRAM_SEGMENT) return false;
        return vector.offset == BREAK_GUARD_HANDLER_OFFSET || RecordedIrq(vector) >= 0;
    }
    void CallHandler(uint8_t, FarPointer vector) override {
        const int irq = RecordedIrq(vector);
        if (irq >= 0) RunLineRecorder(static_cast<uint8_t>(irq));
    }

private:
    static int RecordedIrq(FarPointer vector) {
        if (vector.segment != PROGRAM_SEGMENT) return -1;
        for (uint8_t irq = FIRST_RECORDED_IRQ; irq < IRQ_COUNT; ++irq) {
            if (vector.offset == LineRecorderOffset(irq)) return irq;
        }
        return -1;
    }

    // What the DOS build's recorder does on the bus: the line's bit set, the
    // line masked, a specific EOI to its controller (and for IRQ 8-15 to the
    // master's cascade line), with interrupts off as the processor leaves
    // them in a handler.
    void RunLineRecorder(uint8_t irq) {
        const bool wasEnabled = machine_.InterruptsEnabled();
        machine_.SetInterrupts(false);
        machine_.Recorders().fired = static_cast<uint16_t>(machine_.Recorders().fired | 1u << irq);
        const bool slave = irq >= 8;
        const uint16_t data = slave ? PIC_SLAVE_DATA : PIC_MASTER_DATA;
        const uint8_t level = irq % 8;
        PortOut8(data, static_cast<uint8_t>(PortIn8(data) | 1u << level));
        PortOut8(slave ? PIC_SLAVE_COMMAND : PIC_MASTER_COMMAND,
                 static_cast<uint8_t>(PIC_OCW2_EOI | PIC_OCW2_SPECIFIC | level));
        if (slave) PortOut8(PIC_MASTER_COMMAND, PIC_OCW2_EOI | PIC_OCW2_SPECIFIC | PIC_CASCADE_IRQ);
        machine_.SetInterrupts(wasEnabled);
    }

    const Program& program_;
    Machine& machine_;
};

}  // namespace

Machine& CurrentMachine() {
    return *current;
}

MachineScope::MachineScope(Machine& machine) : previous_(current) {
    current = &machine;
}

MachineScope::~MachineScope() {
    current = previous_;
}

Machine::Machine(const MachineConfig& config)
    : config_(config),
      bus_(clock_),
      memory_(config_),
      keyboard_(config_),
      interrupts_(clock_, bus_, memory_, keyboard_, trace_),
      dos_(config_, clock_, memory_, keyboard_, interrupts_, trace_),
      polling_(clock_, bus_, memory_, keyboard_, interrupts_, trace_) {
    // A Micro Channel BIOS programs both controllers for level-triggered
    // requests, which its cards share.
    if (config_.featureByte1 & FEATURE_BYTE_MICRO_CHANNEL) bus_.Pic().TriggerOnLevel();
    AddConfiguredDevices(*this);
}

Machine::~Machine() = default;

RunResult Machine::Run(const Program& program, const std::string& commandTail) {
    HostExecutor executor(program, *this);
    return Run(executor, commandTail);
}

RunResult Machine::Run(Executor& executor, const std::string& commandTail) {
    RunResult result;
    memory_.LoadProcess(executor.FileName(), commandTail);
    Machine* previous = current;
    current = this;
    interrupts_.SetExecutor(&executor);
    try {
        {
            // A key typed as the program starts: DOS is still loading it.
            FirmwareScope loading(*this);
            Advance(0);
        }
        executor.Execute(*this);
        throw RunFault{"the program returned from its entry without ending"};
    } catch (const ProgramExit& e) {
        result.exited = true;
        result.exitCode = e.code;
    } catch (const BreakExit&) {
        result.endedByBreak = true;
    } catch (const StrayInterrupt& e) {
        Trace(TraceKind::STRAY, e.interrupt);
        result.crashed = true;
    } catch (const TimeLimitReached&) {
        result.timedOut = true;
    } catch (const RunFault& e) {
        trace_.RecordFault(clock_.NowNs(), e.reason);
        result.fault = e.reason;
    }
    interrupts_.SetExecutor(nullptr);
    current = previous;
    result.output = dos_.Output();
    return result;
}

std::vector<std::string> Machine::TraceLines() const {
    std::vector<std::string> lines;
    lines.reserve(trace_.Events().size());
    for (const TraceEvent& event : trace_.Events()) lines.push_back(FormatTraceEvent(event));
    return lines;
}

}  // namespace sim
