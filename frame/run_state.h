#pragma once

// Puts every mutable static record of the programs back to its built-in
// default. A DOS program gets this from its loaded image and zeroed .bss;
// the simulated PC calls it before each run.
void ResetProgramState();
