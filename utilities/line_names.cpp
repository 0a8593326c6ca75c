/*
 * Defines the name tables that the /S rate and /F format lookups search as flat regions.
 */
#include "utilities/line_names.h"

const char RateNameTable[RATE_COUNT * RATE_NAME_SIZE + 1] =
    "110\0\0\0"
    "300\0\0\0"
    "600\0\0\0"
    "1200\0\0"
    "2400\0\0"
    "4800\0\0"
    "7200\0\0"
    "9600\0\0"
    "14400\0"
    "19200\0"
    "38400\0"
    "57600\0"
    "115200";

// The name starting at offset 3k is format index k+1; for example, 7E1 starts at 6, giving index
// 3.
const char FormatNames[FORMAT_COUNT * FORMAT_NAME_SIZE + 1] = "8N18N27E17E27O17O27N27M17M27S17S2";
