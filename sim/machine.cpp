#include "sim/machine.h"

#include "frame/run_state.h"
#include "sim/devices.h"

namespace sim {

namespace {

Machine* current = nullptr;

// The host build's guard handler has no code of its own to run: on DOS it is
// one IRET, and the break is simply over when it returns.
class HostExecutor : public Executor {
public:
    explicit HostExecutor(const Program& program) : program_(program) {}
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
        return vector.offset == BREAK_GUARD_HANDLER_OFFSET && vector.segment == PROGRAM_SEGMENT;
    }
    void CallHandler(uint8_t, FarPointer) override {}

private:
    const Program& program_;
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
    AddConfiguredDevices(*this);
}

Machine::~Machine() = default;

RunResult Machine::Run(const Program& program, const std::string& commandTail) {
    HostExecutor executor(program);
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
