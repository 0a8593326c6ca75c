#pragma once

// Start-up's look at the COM4 addresses: unless an 8514/A-compatible display
// adapter answers (it decodes 2E8h-2EFh too), a UART there is detected so that
// its FIFO state is measured and put back at termination.
void ProbeCom4Conflict();
