// Counted texts: code page 437 bytes with an explicit length, no NUL needed.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct Text {
    const char* bytes;
    uint16_t length;
};

// A counted text from a string literal; the literal's closing NUL is not part
// of the text.
template <size_t N>
constexpr Text MakeText(const char (&literal)[N]) {
    return Text{literal, static_cast<uint16_t>(N - 1)};
}

// Upper case as DOS folds switches and the environment: 'a' to 'z' only.
constexpr char ToUpper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
