// The longest a run of any of the programs can legitimately take on the
// simulated PC; a run past it is a fault (pcsim and the fuzz runs stop it).
#pragma once

#include <stdint.h>

#include "sim/machine.h"

namespace sim {

// In timer ticks of 54.925 ms:
// - the FIFO measurement polls for at most 40 tick changes, once per port
//   number (a second detection of a port does not measure again): 8 x 41;
// - identification of a chip without FIFO makes at most seven two-tick
//   waits, each at most two tick periods; a port is identified at most once
//   in the port loop and port 4 once more by the COM4 probe: 9 x (7 x 2 + 1);
// - one of those waits may start just before midnight, when the BIOS sets the
//   count from 1800AFh to 0 and so skips the target: it then lasts until the
//   count comes round to B1h, 178 ticks in all, 176 more than usual; the
//   count passes midnight at most once in a run.
// Plus the key pause (1 s in the simulator) and one second for all register
// accesses and DOS calls, a few thousand of a microsecond or less each.
constexpr uint64_t MAX_RUN_TICKS = 8 * 41 + 9 * (7 * 2 + 1) + 176;
constexpr uint64_t MAX_RUN_NS = MAX_RUN_TICKS * TICK_PERIOD_NS + KEY_PRESS_NS + 1000000000ull;

}  // namespace sim
