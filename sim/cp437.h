#pragma once

#include <string>

namespace sim {

// Code page 437 bytes as UTF-8; control characters below 20h are kept as
// they are, so CR, LF and BEL still act.
std::string Cp437ToUtf8(const std::string& bytes);

}  // namespace sim
