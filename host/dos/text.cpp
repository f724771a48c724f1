// The door's code page 437 texts, and the names of drop files, as the
// UTF-8 the host's files hold.
#include <cstring>

#include "host/dos.h"
#include "host/dos/cp437.h"

// Stops at the first character that does not fit whole, so a short buffer never ends in half of
// one.
int dos_text_to_utf8(const char* text, char* out, int capacity) {
    if (capacity < 1) return 0;
    int used = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        char encoded[utf8_max_bytes];
        const int length = utf8_encode(cp437_glyph(static_cast<uint8_t>(*p)), encoded);
        // Equality stops too, which keeps a byte for the NUL: at capacity 4 with 2 used, a
        // two-byte character is dropped.
        if (used + length >= capacity) break;
        std::memcpy(out + used, encoded, static_cast<size_t>(length));
        used += length;
    }
    out[used] = '\0';
    return used;
}

int dos_name_to_utf8(const char* name, char* out, int capacity) {
    // A name already in UTF-8 is copied as it is; converting it again would garble its non-ASCII
    // letters.
    if (!text_is_utf8(name)) return dos_text_to_utf8(name, out, capacity);
    if (capacity < 1) return 0;
    int used = static_cast<int>(std::strlen(name));
    if (used > capacity - 1) used = utf8_cut(name, capacity - 1);
    std::memcpy(out, name, static_cast<size_t>(used));
    out[used] = '\0';
    return used;
}
