// The caller's bytes into the door's and the door's onto the connection:
// telnet taken out and put in, a UTF-8 terminal spoken to in UTF-8, the
// Enter key read the same whether the caller's end sends CR or CR LF, and
// DEL read as Backspace on every connection.
#include <cstring>

#include "host/linux/fossil_port.h"
#include "host/pc_keys.h"

namespace {

// A UTF-8 terminal has no form feed: clear it and home the cursor.
constexpr char utf8_clear_screen[] = "\x1b[2J\x1b[H";
static_assert(sizeof utf8_clear_screen - 1 <= fossil_wire_capacity);

// A data byte from a UTF-8 terminal as the door's code page 437 byte;
// false while a character is incomplete, and for one the PC has no glyph
// for.
bool from_utf8(fossil_codec* codec, uint8_t in, uint8_t* door_byte) {
    const int32_t code_point = utf8_read(codec->utf8_in, in);
    if (code_point < 0) return false;
    if (code_point < 0x80) {
        *door_byte = static_cast<uint8_t>(code_point);
        return true;
    }
    const int c = cp437_from_unicode(static_cast<uint32_t>(code_point));
    if (c < 0) return false;
    *door_byte = static_cast<uint8_t>(c);
    return true;
}

// The door byte as a UTF-8 terminal shows it. Control bytes go as they
// are, except the form feed; so do the arguments of an AVATAR code, which
// are numbers, not glyphs.
int to_utf8(fossil_codec* codec, uint8_t c, uint8_t* wire) {
    switch (codec->avatar) {
        case avatar_code::none:
            if (c == avt_ctrl_v) codec->avatar = avatar_code::command;
            break;
        case avatar_code::command:
            codec->avatar = c == avt_set_attribute ? avatar_code::attribute : avatar_code::none;
            wire[0] = c;
            return 1;
        case avatar_code::attribute:
            codec->avatar = avatar_code::none;
            wire[0] = c;
            return 1;
    }
    if (c == c0_ff) {
        std::memcpy(wire, utf8_clear_screen, sizeof utf8_clear_screen - 1);
        return sizeof utf8_clear_screen - 1;
    }
    if (c < 0x80) {
        wire[0] = c;
        return 1;
    }
    return utf8_encode(cp437_glyph(c), reinterpret_cast<char*>(wire));
}

}  // namespace

telnet_step fossil_codec_input(fossil_codec* codec, uint8_t wire) {
    telnet_step step{};
    if (codec->telnet) {
        step = telnet_filter_input(&codec->telnet_in, wire);
    } else {
        step.data = true;
        step.door_byte = wire;
    }
    if (step.data && codec->utf8) step.data = from_utf8(codec, step.door_byte, &step.door_byte);
    if (!step.data) return step;
    // Today's terminals and telnet clients send DEL for the Backspace key,
    // whatever their character set; no file name holds a DEL.
    if (step.door_byte == c0_del) step.door_byte = c0_bs;
    // An LF right after a CR is the rest of that Enter key.
    const bool after_cr = codec->after_cr;
    codec->after_cr = step.door_byte == c0_cr;
    if (after_cr && step.door_byte == c0_lf) step.data = false;
    return step;
}

int fossil_codec_output(fossil_codec* codec, uint8_t door_byte,
                        uint8_t wire[fossil_wire_capacity]) {
    if (!codec->utf8) {
        if (codec->telnet) return telnet_filter_output(door_byte, wire);
        wire[0] = door_byte;
        return 1;
    }
    uint8_t shown[fossil_wire_capacity];
    const int length = to_utf8(codec, door_byte, shown);
    if (!codec->telnet) {
        std::memcpy(wire, shown, static_cast<size_t>(length));
        return length;
    }
    // UTF-8 never holds a 255, but an AVATAR code's number passes as it is,
    // and on telnet that byte must be doubled like any other.
    int out = 0;
    for (int i = 0; i < length; ++i) out += telnet_filter_output(shown[i], wire + out);
    return out;
}
