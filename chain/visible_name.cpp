/*
 * Turns a name into printable text in one pass: each turn picks a character or a lone byte, builds
 * its shown form in a small buffer, and copies that to the output only if it fits whole. The
 * string version sizes its buffer for the worst case and runs the same pass.
 */
#include "chain/visible_name.h"

#include <cstdio>
#include <cstring>

#include "chain/utf8.h"

namespace {

constexpr unsigned char c0_end = 0x20;
constexpr unsigned char del = 0x7F;
constexpr unsigned char c1_lead = 0xC2;  // U+0080-U+00BF in UTF-8
constexpr unsigned char c1_last = 0x9F;

}  // namespace

size_t visible_name(const char* text, bool utf8_terminal, char* out, size_t capacity) {
    const auto* start = reinterpret_cast<const unsigned char*>(text);
    const size_t length = std::strlen(text);
    const auto* p = start;
    size_t at = 0;
    while (*p != '\0') {
        // The longest piece is a C1 control, two bytes shown as eight characters, and snprintf
        // adds a NUL: 9 in all.
        char piece[2 * visible_name_growth + 1];
        size_t piece_length;
        size_t taken = 1;
        // On any other terminal a byte above ASCII may be a C1 control.
        const size_t character =
            *p < 0x80 ? 1 : utf8_terminal ? utf8_character_length(start, length, static_cast<size_t>(p - start)) : 0;
        if (*p < c0_end || *p == del || character == 0) {
            piece_length = static_cast<size_t>(std::snprintf(piece, sizeof piece, "\\x%02X", *p));
        } else if (*p == '\\') {
            piece_length = static_cast<size_t>(std::snprintf(piece, sizeof piece, "\\\\"));
        } else if (p[0] == c1_lead && p[1] <= c1_last) {
            // Only a checked two-byte character gets here, so p[1] is in the text: C2 9B becomes
            // \xC2\x9B.
            piece_length = static_cast<size_t>(std::snprintf(piece, sizeof piece, "\\x%02X\\x%02X", p[0], p[1]));
            taken = 2;
        } else {
            for (piece_length = 0; piece_length < character; ++piece_length)
                piece[piece_length] = static_cast<char>(p[piece_length]);
            taken = character;
        }
        // The 1 keeps room for the closing NUL; a capacity of 0 stops here before anything is
        // written.
        if (at + piece_length + 1 > capacity) break;
        for (size_t i = 0; i < piece_length; ++i) out[at++] = piece[i];
        p += taken;
    }
    if (capacity > 0) out[at] = '\0';
    return at;
}

std::string visible_name_of(const std::string& text, bool utf8_terminal) {
    std::string out(text.size() * visible_name_growth + 1, '\0');
    out.resize(visible_name(text.c_str(), utf8_terminal, out.data(), out.size()));
    return out;
}
