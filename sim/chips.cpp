/*
 * Finds the CHIPS entry whose name matches exactly, or nullptr.
 */
#include "sim/chips.h"

namespace sim {

const Chip* FindChip(const std::string& name) {
    for (const Chip& chip : CHIPS) {
        if (name == chip.name) return &chip;
    }
    return nullptr;
}

}  // namespace sim
