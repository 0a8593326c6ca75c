#pragma once

#include <string>

namespace sim {

// Code page 437 bytes as UTF-8; control characters below 20h are kept as
// they are, so CR, LF and BEL still act.
std::string Cp437ToUtf8(const std::string& bytes);

// The other way: UTF-8 text as code page 437 bytes. False when the text is
// no UTF-8 or holds a character that code page 437 lacks.
bool Utf8ToCp437(const std::string& text, std::string& bytes);

}  // namespace sim
