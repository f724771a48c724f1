#include "host/linux/key_decoder.h"

#include <cstring>

namespace {

struct key_sequence {
    const char* bytes;
    uint16_t code;
};

// Every escape sequence a terminal sends for a key the PC has. Alt and a
// letter or digit (ESC and the key) come from alt_code below.
constexpr key_sequence sequences[] = {
    // The Esc key itself, when nothing follows within the escape time.
    {"\033", key_esc},

    // Cursor keys, normal (CSI) and application (SS3) mode.
    {"\033[A", key_up},
    {"\033[B", key_down},
    {"\033[C", key_right},
    {"\033[D", key_left},
    {"\033OA", key_up},
    {"\033OB", key_down},
    {"\033OC", key_right},
    {"\033OD", key_left},

    // Home and End: xterm, VT220 and rxvt forms.
    {"\033[H", key_home},
    {"\033[F", key_end},
    {"\033OH", key_home},
    {"\033OF", key_end},
    {"\033[1~", key_home},
    {"\033[4~", key_end},
    {"\033[7~", key_home},
    {"\033[8~", key_end},

    // The editing block.
    {"\033[2~", key_insert},
    {"\033[3~", key_delete},
    {"\033[5~", key_page_up},
    {"\033[6~", key_page_down},

    // Function keys: VT100 PF1-PF4, VT220 numbered, the Linux console.
    {"\033OP", 0x3B00},
    {"\033OQ", 0x3C00},
    {"\033OR", 0x3D00},
    {"\033OS", 0x3E00},
    {"\033[11~", 0x3B00},
    {"\033[12~", 0x3C00},
    {"\033[13~", 0x3D00},
    {"\033[14~", 0x3E00},
    {"\033[15~", 0x3F00},
    {"\033[17~", 0x4000},
    {"\033[18~", 0x4100},
    {"\033[19~", 0x4200},
    {"\033[20~", 0x4300},
    {"\033[21~", key_f10},
    {"\033[23~", key_f11},
    {"\033[24~", key_f12},
    {"\033[[A", 0x3B00},
    {"\033[[B", 0x3C00},
    {"\033[[C", 0x3D00},
    {"\033[[D", 0x3E00},
    {"\033[[E", 0x3F00},

    // Shift-Tab (CSI Z, cursor backward tabulation).
    {"\033[Z", key_shift_tab},
};

// Scan codes of the US PC keyboard for the printable ASCII characters
// 20h-7Eh; a shifted character has the scan code of its key.
// clang-format off
constexpr uint8_t ascii_scan_codes[] = {
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28,  //   ! " # $ % & '
    0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35,  // ( ) * + , - . /
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,  // 0 1 2 3 4 5 6 7
    0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35,  // 8 9 : ; < = > ?
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // @ A B C D E F G
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // H I J K L M N O
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // P Q R S T U V W
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C,  // X Y Z [ \ ] ^ _
    0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // ` a b c d e f g
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // h i j k l m n o
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // p q r s t u v w
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29,        // x y z { | } ~
};
// clang-format on

uint16_t ascii_key(uint8_t c) {
    return static_cast<uint16_t>(ascii_scan_codes[c - 0x20] << 8 | c);
}

bool is_letter(uint8_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Alt and a key: the key's scan code with character 0. The digit row has
// codes of its own (Alt-1 7800h ... Alt-0 8100h, Alt-- 8200h, Alt-= 8300h).
uint16_t alt_code(uint8_t c) {
    if (is_letter(c)) return static_cast<uint16_t>(ascii_scan_codes[c - 0x20] << 8);
    if (c >= '1' && c <= '9') return static_cast<uint16_t>(key_alt_1 + (c - '1') * 0x100);
    if (c == '0') return key_alt_0;
    if (c == '-') return key_alt_minus;
    if (c == '=') return key_alt_equals;
    return 0;
}

// Ctrl and a key, for the control bytes other than those of named keys.
uint16_t control_code(uint8_t c) {
    switch (c) {
        case c0_nul:
            return key_ctrl_2;
        case 0x1C:  // Ctrl-backslash
            return 0x2B1C;
        case 0x1D:  // Ctrl-]
            return 0x1B1D;
        case 0x1E:  // Ctrl-^ (Ctrl-6)
            return 0x071E;
        case 0x1F:  // Ctrl-_ (Ctrl-minus)
            return 0x0C1F;
        default:  // Ctrl-A to Ctrl-Z
            return static_cast<uint16_t>(ascii_scan_codes['a' + c - 1 - 0x20] << 8 | c);
    }
}

struct match {
    uint16_t code;  // a key the sequence is, or 0
    bool longer;    // some longer sequence begins with it
};

match look_up(const uint8_t* bytes, int length) {
    match m{0, false};
    for (const key_sequence& s : sequences) {
        const int n = static_cast<int>(std::strlen(s.bytes));
        if (n < length || std::memcmp(s.bytes, bytes, static_cast<size_t>(length)) != 0) continue;
        if (n == length)
            m.code = s.code;
        else
            m.longer = true;
    }
    if (m.code == 0 && length == 2) m.code = alt_code(bytes[1]);
    return m;
}

bool is_csi(const key_decoder& d) {
    return d.length >= 2 && d.pending[1] == '[';
}
// ECMA-48: parameter bytes 30h-3Fh and intermediate bytes 20h-2Fh go on
// a control sequence; a final byte 40h-7Eh ends it.
bool continues_sequence(uint8_t c) {
    return c >= 0x20 && c <= 0x3F;
}
bool ends_sequence(uint8_t c) {
    return c >= 0x40 && c <= 0x7E;
}

void clear_pending(key_decoder& d) {
    d.length = 0;
    d.skipping = false;
}

bool give(uint16_t code, uint16_t* key) {
    if (code == 0) return false;
    *key = code;
    return true;
}

// A byte with no escape sequence pending.
bool feed_plain(key_decoder& d, uint8_t c, uint16_t* key) {
    const bool after_cr = d.after_cr;
    d.after_cr = c == c0_cr;
    if (c >= 0x80 || d.utf8.needed > 0) {
        const int32_t code_point = utf8_read(d.utf8, c);
        if (code_point < 0) return false;
        if (code_point >= 0x80) {
            const int byte = cp437_from_unicode(static_cast<uint32_t>(code_point));
            return byte >= 0 && give(static_cast<uint16_t>(byte), key);
        }
        // An ASCII byte that cut a UTF-8 character short: read it as itself.
    }
    switch (c) {
        case c0_esc:
            d.pending[0] = c;
            d.length = 1;
            return false;
        case c0_cr:
            return give(key_enter, key);
        case c0_lf:
            return !after_cr && give(key_enter, key);
        case c0_bs:
        case c0_del:
            return give(key_backspace, key);
        case c0_ht:
            return give(key_tab, key);
        default:
            break;
    }
    if (c < 0x20) return give(control_code(c), key);
    return give(ascii_key(c), key);
}

// A byte inside a control sequence that is being passed over.
bool feed_skipping(key_decoder& d, uint8_t c, uint16_t* key) {
    if (continues_sequence(c)) return false;
    clear_pending(d);
    if (ends_sequence(c)) return false;
    return feed_plain(d, c, key);
}

}  // namespace

bool key_decoder_feed(key_decoder& d, uint8_t c, uint16_t* key) {
    if (d.skipping) return feed_skipping(d, c, key);
    if (d.length == 0) return feed_plain(d, c, key);

    if (c == c0_esc) {
        // A new sequence begins: the one before is taken as it stands.
        const bool given = key_decoder_timeout(d, key);
        d.pending[0] = c;
        d.length = 1;
        return given;
    }
    if (c < 0x20 || c >= c0_del) {
        // A control byte or a non-ASCII one cuts the sequence short.
        clear_pending(d);
        return feed_plain(d, c, key);
    }

    d.pending[d.length++] = c;
    const match m = look_up(d.pending, d.length);
    if (m.longer) {
        if (d.length == key_sequence_capacity) d.skipping = true;
        return false;
    }
    if (m.code != 0) {
        clear_pending(d);
        return give(m.code, key);
    }
    // Unknown: a control sequence is passed over to its final byte; any
    // other escape sequence ends here. Neither leaks stray characters.
    if (is_csi(d) && d.length > 2 && continues_sequence(c)) {
        d.skipping = true;
        return false;
    }
    clear_pending(d);
    return false;
}

bool key_decoder_waiting(const key_decoder& d) {
    return d.length > 0 || d.skipping || d.utf8.needed > 0 || d.after_cr;
}

bool key_decoder_timeout(key_decoder& d, uint16_t* key) {
    const bool whole = !d.skipping && d.length > 0;
    const uint16_t code = whole ? look_up(d.pending, d.length).code : 0;
    clear_pending(d);
    d.utf8 = utf8_reader{};
    // An LF that comes later is a key of its own.
    d.after_cr = false;
    return give(code, key);
}
