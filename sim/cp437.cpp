/*
 * Converts between code page 437 bytes and UTF-8. Bytes below 80h pass through unchanged in both
 * directions. Bytes 80h-FFh map through the 128-entry UPPER_HALF table, indexed by the byte minus
 * 80h. Decoding searches that table linearly for an entry that matches the text at the current
 * position.
 */
#include "sim/cp437.h"

namespace sim {

namespace {

// Bytes 80h to FFh of code page 437.
const char8_t* const UPPER_HALF[128] = {
    u8"Ç", u8"ü", u8"é", u8"â", u8"ä", u8"à", u8"å", u8"ç", u8"ê", u8"ë", u8"è", u8"ï", u8"î", u8"ì", u8"Ä",
    u8"Å", u8"É", u8"æ", u8"Æ", u8"ô", u8"ö", u8"ò", u8"û", u8"ù", u8"ÿ", u8"Ö", u8"Ü", u8"¢", u8"£", u8"¥",
    u8"₧", u8"ƒ", u8"á", u8"í", u8"ó", u8"ú", u8"ñ", u8"Ñ", u8"ª", u8"º", u8"¿", u8"⌐", u8"¬", u8"½", u8"¼",
    u8"¡", u8"«", u8"»", u8"░", u8"▒", u8"▓", u8"│", u8"┤", u8"╡", u8"╢", u8"╖", u8"╕", u8"╣", u8"║", u8"╗",
    u8"╝", u8"╜", u8"╛", u8"┐", u8"└", u8"┴", u8"┬", u8"├", u8"─", u8"┼", u8"╞", u8"╟", u8"╚", u8"╔", u8"╩",
    u8"╦", u8"╠", u8"═", u8"╬", u8"╧", u8"╨", u8"╤", u8"╥", u8"╙", u8"╘", u8"╒", u8"╓", u8"╫", u8"╪", u8"┘",
    u8"┌", u8"█", u8"▄", u8"▌", u8"▐", u8"▀", u8"α", u8"ß", u8"Γ", u8"π", u8"Σ", u8"σ", u8"µ", u8"τ", u8"Φ",
    u8"Θ", u8"Ω", u8"δ", u8"∞", u8"φ", u8"ε", u8"∩", u8"≡", u8"±", u8"≥", u8"≤", u8"⌠", u8"⌡", u8"÷", u8"≈",
    u8"°", u8"∙", u8"·", u8"√", u8"ⁿ", u8"²", u8"■", u8" ",
};

}  // namespace

std::string Cp437ToUtf8(const std::string& bytes) {
    std::string out;
    // The reserve is only a lower bound: each byte from 80h on becomes two or more UTF-8 bytes.
    out.reserve(bytes.size());
    for (char c : bytes) {
        const unsigned char b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            out.push_back(c);
        } else {
            // A byte of 85h selects entry 5.
            out += reinterpret_cast<const char*>(UPPER_HALF[b - 0x80]);
        }
    }
    return out;
}

bool Utf8ToCp437(const std::string& text, std::string& bytes) {
    bytes.clear();
    for (size_t at = 0; at < text.size();) {
        if (static_cast<unsigned char>(text[at]) < 0x80) {
            bytes.push_back(text[at++]);
            continue;
        }
        size_t found = 0;
        // The search ends at the first match, because found is then nonzero. Entry i gives byte
        // 80h + i.
        for (size_t i = 0; i < 128 && found == 0; ++i) {
            const std::string c = reinterpret_cast<const char*>(UPPER_HALF[i]);
            // compare clamps the length at the end of the text, so a sequence cut short matches no
            // entry.
            if (text.compare(at, c.size(), c) != 0) continue;
            bytes.push_back(static_cast<char>(0x80 + i));
            found = c.size();
        }
        // On false, bytes keeps what was converted before the character that was not found.
        if (found == 0) return false;
        at += found;
    }
    return true;
}

}  // namespace sim
