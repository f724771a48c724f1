#include "chain/visible_name.h"

#include <cstdio>

namespace {

constexpr unsigned char c0_end = 0x20;
constexpr unsigned char del = 0x7F;
constexpr unsigned char c1_lead = 0xC2;  // U+0080-U+00BF in UTF-8
constexpr unsigned char c1_last = 0x9F;

// The length of the UTF-8 character at p (RFC 3629: no overlong forms, no
// surrogates, nothing past U+10FFFF), or 0 when the bytes there are none.
size_t utf8_length(const unsigned char* p) {
    const unsigned char b = p[0];
    size_t length;
    unsigned char low = 0x80, high = 0xBF;  // the second byte's range
    if (b >= 0xC2 && b <= 0xDF) length = 2;
    else if (b == 0xE0) length = 3, low = 0xA0;
    else if (b >= 0xE1 && b <= 0xEC) length = 3;
    else if (b == 0xED) length = 3, high = 0x9F;
    else if (b >= 0xEE && b <= 0xEF) length = 3;
    else if (b == 0xF0) length = 4, low = 0x90;
    else if (b >= 0xF1 && b <= 0xF3) length = 4;
    else if (b == 0xF4) length = 4, high = 0x8F;
    else return 0;
    if (p[1] < low || p[1] > high) return 0;
    for (size_t i = 2; i < length; ++i)
        if (p[i] < 0x80 || p[i] > 0xBF) return 0;
    return length;
}

}  // namespace

size_t visible_name(const char* text, char* out, size_t capacity) {
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    size_t at = 0;
    while (*p != '\0') {
        char piece[2 * visible_name_growth + 1];
        size_t piece_length;
        size_t taken = 1;
        const size_t character = *p < 0x80 ? 1 : utf8_length(p);
        if (*p < c0_end || *p == del || character == 0) {
            piece_length = static_cast<size_t>(std::snprintf(piece, sizeof piece, "\\x%02X", *p));
        } else if (*p == '\\') {
            piece_length = static_cast<size_t>(std::snprintf(piece, sizeof piece, "\\\\"));
        } else if (p[0] == c1_lead && p[1] <= c1_last) {
            piece_length = static_cast<size_t>(std::snprintf(piece, sizeof piece, "\\x%02X\\x%02X", p[0], p[1]));
            taken = 2;
        } else {
            for (piece_length = 0; piece_length < character; ++piece_length)
                piece[piece_length] = static_cast<char>(p[piece_length]);
            taken = character;
        }
        if (at + piece_length + 1 > capacity) break;
        for (size_t i = 0; i < piece_length; ++i) out[at++] = piece[i];
        p += taken;
    }
    if (capacity > 0) out[at] = '\0';
    return at;
}
