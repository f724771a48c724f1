/*
 * Translates between code page 437 bytes, Unicode code points and UTF-8. One glyph table serves
 * both directions: a byte indexes it directly, and a code point is searched for in its upper half.
 * UTF-8 is decoded a byte at a time, with progress kept in a reader the caller owns, so separate
 * streams don't disturb each other. Converting a name first settles the encoding of the whole
 * text, then passes each decoded code point through the table search.
 */
#include "host/dos/cp437.h"

#include <cstring>

#include "chain/utf8.h"

namespace {

// The glyph of every byte as the PC's character generator draws it.
// clang-format off
constexpr uint32_t glyphs[256] = {
    // 00h-1Fh: the control range has pictures on the PC screen.
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    // 20h-7Fh: ASCII, and a house for DEL.
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    // 80h-AFh: accented letters, currency, punctuation.
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    // B0h-DFh: shades, box drawing, blocks.
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    // E0h-FFh: Greek letters and mathematics.
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};
// clang-format on

constexpr int first_high_byte = 0x80;
// D800h-DFFFh are halves of UTF-16 pairs, not characters, so UTF-8 may not carry them.
constexpr uint32_t surrogate_first = 0xD800;
constexpr uint32_t surrogate_last = 0xDFFF;
constexpr uint32_t unicode_last = 0x10FFFF;

bool is_continuation(uint8_t byte) {
    return (byte & 0xC0) == 0x80;
}

// Starts a sequence at byte; answers as utf8_read does.
int32_t start_sequence(utf8_reader& r, uint8_t byte) {
    // Clearing first leaves the reader idle after an ASCII or a bad byte; only a valid lead byte
    // arms it again.
    r = utf8_reader{};
    if (byte < 0x80) return byte;
    // Two-byte leads begin at C2h, since C0h and C1h could only spell values below 80h, which take
    // one byte.
    if (byte >= 0xC2 && byte <= 0xDF) {
        r = utf8_reader{static_cast<uint32_t>(byte & 0x1F), 1, 0x80};
    } else if (byte >= 0xE0 && byte <= 0xEF) {
        r = utf8_reader{static_cast<uint32_t>(byte & 0x0F), 2, 0x800};
    } else if (byte >= 0xF0 && byte <= 0xF4) {
        // F4h can still lead past the end of Unicode: F4h 90h 80h 80h gives 110000h, which only
        // the final check in utf8_read turns down.
        r = utf8_reader{static_cast<uint32_t>(byte & 0x07), 3, 0x10000};
    } else {
        return utf8_invalid;  // C0h, C1h and F5h-FFh never start UTF-8
    }
    return utf8_pending;
}

}  // namespace

uint32_t cp437_glyph(uint8_t c) {
    return glyphs[c];
}

int cp437_from_unicode(uint32_t code_point) {
    if (code_point < first_high_byte) return -1;
    // The search starts at 80h, so U+263A, found only at 01h, answers -1, while U+00E9 answers
    // 82h.
    for (int c = first_high_byte; c < 256; ++c)
        if (glyphs[c] == code_point) return c;
    return -1;
}

// Neither range nor surrogates are checked here, and no NUL is added. U+2588 comes out as E2h 96h
// 88h.
int utf8_encode(uint32_t code_point, char* out) {
    if (code_point < 0x80) {
        out[0] = static_cast<char>(code_point);
        return 1;
    }
    if (code_point < 0x800) {
        out[0] = static_cast<char>(0xC0 | code_point >> 6);
        out[1] = static_cast<char>(0x80 | (code_point & 0x3F));
        return 2;
    }
    if (code_point < 0x10000) {
        out[0] = static_cast<char>(0xE0 | code_point >> 12);
        out[1] = static_cast<char>(0x80 | (code_point >> 6 & 0x3F));
        out[2] = static_cast<char>(0x80 | (code_point & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | code_point >> 18);
    out[1] = static_cast<char>(0x80 | (code_point >> 12 & 0x3F));
    out[2] = static_cast<char>(0x80 | (code_point >> 6 & 0x3F));
    out[3] = static_cast<char>(0x80 | (code_point & 0x3F));
    return 4;
}

int32_t utf8_read(utf8_reader& r, uint8_t byte) {
    if (r.needed == 0) return start_sequence(r, byte);
    // The unfinished sequence goes unreported: E2h followed by 'A' answers 41h, not utf8_invalid.
    if (!is_continuation(byte)) return start_sequence(r, byte);
    // Each continuation byte adds six bits: C3h leaves 3, then A9h makes 3 << 6 | 29h, which is
    // E9h.
    r.code_point = r.code_point << 6 | (byte & 0x3F);
    if (--r.needed > 0) return utf8_pending;
    const uint32_t code_point = r.code_point;
    // Overlong forms show only once complete: E0h 80h AFh adds up to 2Fh, below the minimum of
    // 800h.
    const bool sound = code_point >= r.minimum && code_point <= unicode_last &&
                       (code_point < surrogate_first || code_point > surrogate_last);
    r = utf8_reader{};
    return sound ? static_cast<int32_t>(code_point) : utf8_invalid;
}

bool text_is_utf8(const char* text) {
    bool multi_byte = false;
    // The cast matters where char is signed, as high bytes would otherwise compare as negative.
    for (const char* p = text; *p != '\0'; ++p)
        if (static_cast<uint8_t>(*p) >= first_high_byte) multi_byte = true;
    return multi_byte && utf8_is_valid(text, std::strlen(text));
}

// The byte looked at is the first one left out, so text[length] must be readable; the closing NUL
// will do. With 61h C3h A9h and length 2, A9h is a continuation, so the cut moves back to 1.
int utf8_cut(const char* text, int length) {
    while (length > 0 && is_continuation(static_cast<uint8_t>(text[length]))) --length;
    return length;
}

int name_to_cp437(const char* name, char* out, int capacity) {
    // With no room even for the NUL, out is left untouched.
    if (capacity < 1) return 0;
    const bool utf8 = text_is_utf8(name);
    utf8_reader r{};
    int used = 0;
    // Capacity counts bytes written, and each character becomes one, so the cut can't split a
    // character and the result is never longer than name.
    for (const char* p = name; *p != '\0' && used < capacity - 1; ++p) {
        const uint8_t byte = static_cast<uint8_t>(*p);
        if (!utf8) {
            out[used++] = static_cast<char>(byte);
            continue;
        }
        const int32_t code_point = utf8_read(r, byte);
        if (code_point < 0) continue;  // whole UTF-8: only pending here
        const int c = code_point < first_high_byte ? code_point
                                                   : cp437_from_unicode(static_cast<uint32_t>(code_point));
        out[used++] = c >= 0 ? static_cast<char>(c) : '?';
    }
    out[used] = '\0';
    return used;
}
