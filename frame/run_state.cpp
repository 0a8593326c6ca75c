/*
 * Defines Frame, and sets the Pc, Serial and Frame records back to zero.
 */
#include "frame/run_state.h"

#include "pc/machine.h"
#include "uart/serial.h"

FrameRecord Frame;

void ResetProgramState() {
    Pc = PcRecord{};
    Serial = SerialRecord{};
    Frame = FrameRecord{};
}
