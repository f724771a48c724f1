#include "chain/utf8.h"

size_t utf8_character_length(const unsigned char* text, size_t length, size_t at) {
    const unsigned char lead = text[at];
    if (lead < 0x80) return 1;
    // The lead byte's count and the range its second byte must lie in, so
    // overlong forms, surrogates and code points past U+10FFFF fail.
    size_t count = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        count = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        count = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        count = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (length - at < count) return 0;
    if (text[at + 1] < low || text[at + 1] > high) return 0;
    for (size_t i = 2; i < count; ++i)
        if ((text[at + i] & 0xC0) != 0x80) return 0;
    return count;
}

bool utf8_is_valid(const char* text, size_t length) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    for (size_t at = 0; at < length;) {
        const size_t count = utf8_character_length(bytes, length, at);
        if (count == 0) return false;
        at += count;
    }
    return true;
}
