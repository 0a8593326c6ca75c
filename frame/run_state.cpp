#include "frame/run_state.h"

#include "frame/guards.h"
#include "frame/machine_detect.h"
#include "frame/program.h"
#include "frame/switches.h"
#include "uart/fifo.h"
#include "uart/port_table.h"

void ResetProgramState() {
    CurrentProgram = nullptr;
    Command = CommandState{};
    for (char& c : SwitchBuffer) c = '\0';
    BusType = BUS_ISA;
    DosBoxFlag = FLAG_CLEAR;
    IsaPortTable = ISA_PORT_DEFAULTS;
    McaPortTable = MCA_PORT_DEFAULTS;
    CurrentPort = 0;
    RegisterMap = RegisterMapRecord{};
    UartSnapshot = UartSnapshotRecord{};
    ForgetFifoRecords();
    GuardedVectors = GUARDED_VECTORS_DEFAULT;
    savedBreakState = 0;
    guardsInstalled = FLAG_CLEAR;
    for (uint8_t& status : DriveCacheStates) status = DRIVE_NOT_SAVED;
    cacheSuspended = FLAG_CLEAR;
}
