/*
 * Copies a name in one pass, ASCII byte by byte and valid UTF-8 by whole sequences. A byte that
 * may not be shown is escaped alone and the scan resumes at the next one, so the text after a
 * damaged sequence is still read.
 */
#include "report/shown_name.h"

#include <cstdio>

#include "chain/json_text.h"

namespace {

// Enough for "\xHH" and its NUL.
constexpr int escape_capacity = 5;

void add_escaped(unsigned char byte, std::string* out) {
    char escape[escape_capacity];
    std::snprintf(escape, sizeof escape, "\\x%02x", byte);
    *out += escape;
}

// The length of the valid UTF-8 sequence at name[at], 0 when none.
size_t utf8_length_at(const std::string& name, size_t at) {
    const unsigned char lead = static_cast<unsigned char>(name[at]);
    const size_t count = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (lead >= 0x80 && lead < 0xC0) return 0;
    // Refuses a sequence cut off by the end of the name before its bytes are read.
    if (name.size() - at < count) return 0;
    return json_text_is_utf8(name.data() + at, count) ? count : 0;
}

}  // namespace

std::string shown_name(const std::string& name, bool utf8_terminal) {
    std::string out;
    for (size_t at = 0; at < name.size();) {
        const unsigned char byte = static_cast<unsigned char>(name[at]);
        if (byte < 0x20 || byte == 0x7F) {
            add_escaped(byte, &out);
            ++at;
            continue;
        }
        if (byte < 0x80) {
            out += name[at++];
            continue;
        }
        const size_t length = utf8_terminal ? utf8_length_at(name, at) : 0;
        // U+0080-U+009F, the C1 controls, are C2 80 to C2 9F.
        const bool c1 =
            length == 2 && byte == 0xC2 && static_cast<unsigned char>(name[at + 1]) < 0xA0;
        // A C1 control such as C2 85 comes out as \xc2\x85: its second byte cannot start a
        // sequence, so the next turn escapes it too.
        if (length == 0 || c1) {
            add_escaped(byte, &out);
            ++at;
            continue;
        }
        out.append(name, at, length);
        at += length;
    }
    return out;
}
