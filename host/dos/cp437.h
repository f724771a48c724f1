// Code page 437, the PC's character set, and its Unicode counterparts: the
// local screen's glyphs shown on a modern terminal, and typed UTF-8 turned
// back into the PC's bytes.
#pragma once
#include <cstdint>

// Longest UTF-8 form of one code point this code writes or reads.
constexpr int utf8_max_bytes = 4;

// The Unicode code point of the glyph the PC shows for byte c, control
// bytes included (01h is a smiling face, 0Dh a note); 00h shows as a blank.
uint32_t cp437_glyph(uint8_t c);

// The byte 80h-FFh whose glyph is code_point, or -1 when code page 437 has
// none there. ASCII and the control-range glyphs are never answered, so
// typed text cannot turn into a control byte.
int cp437_from_unicode(uint32_t code_point);

// Writes the UTF-8 form of code_point to out (room for utf8_max_bytes);
// answers the number of bytes written.
int utf8_encode(uint32_t code_point, char* out);

// A UTF-8 sequence read byte by byte.
struct utf8_reader {
    uint32_t code_point;  // bits gathered so far
    int needed;           // continuation bytes still to come
    uint32_t minimum;     // smallest code point the lead byte allows
};

enum : int32_t {
    utf8_pending = -1,  // more bytes are needed
    utf8_invalid = -2,  // the bytes so far are no UTF-8; the reader is reset
};

// Feeds one byte: answers the code point once a sequence is complete (an
// ASCII byte at once), utf8_pending, or utf8_invalid for a stray
// continuation byte, a bad lead byte, an overlong form or a surrogate. A
// sequence cut short by any other byte is dropped, and that byte is read
// as the start of what follows.
int32_t utf8_read(utf8_reader& reader, uint8_t byte);

// True when text is whole UTF-8 holding at least one character of more
// than one byte: a name a BBS wrote that way is UTF-8, and any other text
// is code page 437 (plain ASCII reads the same either way). The one place
// that decides it.
bool text_is_utf8(const char* text);

// Where UTF-8 text of at least length bytes is cut to at most length
// without splitting a character: length, or the start of the character
// it falls in.
int utf8_cut(const char* text, int length);

// A name from a drop file in code page 437 for the local screen: a UTF-8
// one character by character, '?' for a character the PC has no glyph
// for; any other as it is. Cut to fit capacity with its NUL; answers the
// bytes written.
int name_to_cp437(const char* name, char* out, int capacity);
