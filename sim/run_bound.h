// The longest a run of any of the programs can legitimately take on the
// simulated PC; a run past it is a fault (pcsim and the fuzz runs stop it).
// It is worked out from the programs' own limits, so it follows them.
#pragma once

#include <stdint.h>

#include "pc/bios_data.h"
#include "sim/machine.h"
#include "uart/detect.h"
#include "uart/fifo.h"
#include "uart/irq_probe.h"
#include "uart/serial.h"

namespace sim {

// In timer ticks of 54.925 ms.
//
// The FIFO measurement polls for at most MEASUREMENT_TICK_BUDGET tick
// changes, one tick more from where it starts. A port number is measured on
// its first contact at an address and never again there: its record stands
// for that address until the run ends or the port moves (MovePort), and a
// second detection at the same address takes the record as it is, because
// measuring again would find the FIFO as identification left it rather than
// as it was found. A port moves at most once after its first contact, to the
// address of its BIOS COM word (ports 1 to 4); an address given by a switch
// or a port variable is set before any contact. So at most PORT_COUNT +
// BIOS_COM_SLOTS measurements.
constexpr uint64_t MAX_MEASUREMENTS = PORT_COUNT + BIOS_COM_SLOTS;
constexpr uint64_t MEASUREMENT_TICKS = MEASUREMENT_TICK_BUDGET + 1;
// Identification of a chip without FIFO waits LATCH_WAIT_TICKS at most
// LATCH_TEST_MAX_WAITS times, each wait ending within LATCH_WAIT_TICKS tick
// periods; one tick more covers the accesses between the waits. Only a
// detection that succeeds identifies: once per port in the port loop and
// COMINFO, and port 4 once more by the COM4 probe.
constexpr uint64_t MAX_IDENTIFICATIONS = PORT_COUNT + 1;
constexpr uint64_t IDENTIFICATION_TICKS = LATCH_TEST_MAX_WAITS * LATCH_WAIT_TICKS + 1;
// COMINFO looks for the interrupt line of each port it detected, once per
// port: IRQ_PROBE_LISTENINGS waits of IRQ_LISTEN_TICKS each, one tick more
// for the accesses between them.
constexpr uint64_t MAX_IRQ_PROBES = PORT_COUNT;
constexpr uint64_t IRQ_PROBE_TICKS = IRQ_PROBE_LISTENINGS * IRQ_LISTEN_TICKS + 1;
// A wait may start just before midnight, when the BIOS sets the count from
// 1800AFh to 0 and so skips the target: it then lasts until the count comes
// round to B1h, 178 ticks in all, 176 more than usual. The count passes
// midnight at most once in a run (checked below).
constexpr uint64_t MIDNIGHT_EXTRA_TICKS = 176;

constexpr uint64_t MAX_RUN_TICKS = MAX_MEASUREMENTS * MEASUREMENT_TICKS +
                                   MAX_IDENTIFICATIONS * IDENTIFICATION_TICKS +
                                   MAX_IRQ_PROBES * IRQ_PROBE_TICKS + MIDNIGHT_EXTRA_TICKS;
static_assert(MAX_RUN_TICKS < TICKS_PER_DAY, "a run longer than a day would pass midnight twice");
// The bound as it was worked out for the limits of today: when one of them
// changes, this fails, and the derivation above is to be read again (does
// the new limit add a wait of its own? does a port get measured more often?)
// before the figure is written here anew.
static_assert(MAX_RUN_TICKS == 12 * 41 + 9 * 15 + 8 * 6 + 176,
              "the programs' limits changed: check the derivation");

// Plus the key pause (1 s in the simulator) and one second for all register
// accesses and DOS calls, a few thousand of a microsecond or less each.
constexpr uint64_t MAX_RUN_NS = MAX_RUN_TICKS * TICK_PERIOD_NS + KEY_PRESS_NS + 1000000000ull;

}  // namespace sim
