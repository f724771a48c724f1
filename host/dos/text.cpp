// The door's code page 437 texts as the UTF-8 the host's files hold.
#include <cstring>

#include "host/dos.h"
#include "host/dos/cp437.h"

int dos_text_to_utf8(const char* text, char* out, int capacity) {
    if (capacity < 1) return 0;
    int used = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        char encoded[utf8_max_bytes];
        const int length = utf8_encode(cp437_glyph(static_cast<uint8_t>(*p)), encoded);
        if (used + length >= capacity) break;
        std::memcpy(out + used, encoded, static_cast<size_t>(length));
        used += length;
    }
    out[used] = '\0';
    return used;
}
