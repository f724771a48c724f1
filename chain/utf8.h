// UTF-8 as RFC 3629 has it, for whole texts: no overlong form, no
// surrogate, nothing past U+10FFFF, no sequence cut short. One rule for the
// records, the names shown on a terminal and the names of drop files.
#pragma once
#include <cstddef>

// The length of the character starting at text[at] (1 for ASCII), 0 when
// no valid one starts there; never looks at or past text[length].
size_t utf8_character_length(const unsigned char* text, size_t length, size_t at);

// True when all length bytes of text are valid UTF-8.
bool utf8_is_valid(const char* text, size_t length);
