// Terminal bytes into PC key codes: the decoder alone, on whole strings.
// The keyboard test feeds the same key table through a pipe, whole and
// byte by byte.
#include "tests/support/shown_bytes.h"
#include "host/linux/key_decoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Every key the bytes complete, with no escape time passing.
std::vector<uint16_t> decode(const std::string& bytes, key_decoder& d) {
    std::vector<uint16_t> keys;
    for (char c : bytes) {
        uint16_t key;
        // One byte completes at most one key, and key holds a value only when feed returns true.
        // The decoder belongs to the caller, so an unfinished sequence stays in d after the last
        // byte.
        if (key_decoder_feed(d, static_cast<uint8_t>(c), &key)) keys.push_back(key);
    }
    return keys;
}

// The same, then the escape time passes.
std::vector<uint16_t> decode_then_wait(const std::string& bytes) {
    key_decoder d{};
    std::vector<uint16_t> keys = decode(bytes, d);
    uint16_t key;
    // A timeout may end the wait without giving a key, as for a cut-off "ESC [ 1"; either way
    // nothing may be left waiting.
    if (key_decoder_waiting(d) && key_decoder_timeout(d, &key)) keys.push_back(key);
    EXPECT_FALSE(key_decoder_waiting(d));
    return keys;
}


// Turns keys into text such as "1E61h 3062h ", so that a failed comparison prints hex codes
// instead of decimal numbers.
std::string codes(const std::vector<uint16_t>& keys) {
    std::string out;
    for (uint16_t k : keys) {
        // Four hex digits, "h", a space and the closing NUL take 7 bytes; a 16-bit value never
        // needs more digits.
        char hex[8];
        std::snprintf(hex, sizeof hex, "%04Xh ", k);
        out += hex;
    }
    return out;
}

// The keys are listed in the order they must arrive; an empty list means the bytes give no key at
// all.
struct decode_case {
    const char* what;
    std::string bytes;
    std::vector<uint16_t> keys;
};

void expect_cases(const std::vector<decode_case>& cases) {
    for (const decode_case& c : cases)
        EXPECT_EQ(codes(decode_then_wait(c.bytes)), codes(c.keys))
            << c.what << ": " << shown(c.bytes);
}

TEST(key_decoder, sequences_inside_text_and_control_bytes_around_them) {
    // A code is the scan code in the high byte and the character in the low one: 0x1E61 is key 1Eh
    // with "a" (61h). CR gives Enter at once and an LF right behind it is swallowed, while in LF
    // CR each byte gives its own Enter.
    expect_cases({
        {"a sequence between letters", "ab\033[Ac", {0x1E61, 0x3062, key_up, 0x2E63}},
        {"Alt keys one after another", "\033h\033d", {key_alt_h, key_alt_d}},
        {"a line as a pipe types it", "Ok\n", {0x184F, 0x256B, key_enter}},
        {"CR LF is one Enter", "a\r\nb", {0x1E61, key_enter, 0x3062}},
        {"two CRs are two Enters", "\r\r", {key_enter, key_enter}},
        {"LF CR is two Enters", "\n\r", {key_enter, key_enter}},
        {"Esc pressed twice", "\033\033", {key_esc, key_esc}},
        {"Esc just before a cursor key", "\033\033[B", {key_esc, key_down}},
        {"a control byte cuts a sequence short", "\033[1\r", {key_enter}},
        {"DEL cuts a sequence short", "\033[\x7F", {key_backspace}},
        {"NUL and the Ctrl punctuation",
         std::string("\0\x1C\x1D\x1E\x1F", 5),
         {key_ctrl_2, 0x2B1C, 0x1B1D, 0x071E, 0x0C1F}},
    });
}

TEST(key_decoder, unknown_sequences_are_dropped_whole) {
    // The letter after a sequence shows where dropping stops. "ESC [ 1 ; 5 A x" must give just
    // 0x2D78, the x; if the decoder gave up too early, the rest of the sequence would turn up as
    // typed keys.
    expect_cases({
        {"Ctrl-Up, with parameters", "\033[1;5Ax", {0x2D78}},
        {"bracketed paste marks", "\033[200~hi\033[201~", {0x2368, 0x1769}},
        {"an SS3 key the PC lacks", "\033Oxq", {0x1071}},
        {"a CSI final byte nobody sends", "\033[x", {}},
        {"a private-mode report", "\033[?1;2c", {}},
        {"ESC and a sign", "\033!", {}},
        {"a control sequence longer than any key", "\033[" + std::string(40, '9') + "~q", {0x1071}},
        {"a parameter cut off by the escape time", "\033[1", {}},
        {"the Linux console prefix alone", "\033[[", {}},
    });
}

TEST(key_decoder, the_escape_time_decides_what_a_short_sequence_was) {
    struct timed_case {
        std::string bytes;
        uint16_t key;  // 0: nothing
    };
    // ESC O is both Alt-O and the start of an SS3 key, so only the passing of time makes it Alt-O.
    // ESC [ is taken as an unfinished sequence and gives nothing.
    const timed_case cases[] = {
        {"\033", key_esc}, {"\033O", key_alt_o}, {"\033[", 0},
        {"\033[2", 0},     {"\xC3", 0},  // half a UTF-8 character
    };
    for (const timed_case& c : cases) {
        key_decoder d{};
        EXPECT_TRUE(decode(c.bytes, d).empty()) << shown(c.bytes);
        EXPECT_TRUE(key_decoder_waiting(d)) << shown(c.bytes);
        uint16_t key = 0;
        const bool given = key_decoder_timeout(d, &key);
        EXPECT_EQ(given, c.key != 0) << shown(c.bytes);
        if (given) {
            EXPECT_EQ(key, c.key) << shown(c.bytes);
        }
        EXPECT_FALSE(key_decoder_waiting(d));
        // What comes after is read afresh.
        EXPECT_EQ(codes(decode("a", d)), codes({0x1E61})) << shown(c.bytes);
    }
}

TEST(key_decoder, utf8_becomes_the_code_page_437_character) {
    // Characters from UTF-8 carry scan code 0, so e acute is 0x0082. Malformed input must not come
    // out as a key: E0 80 AF is "/" spelt in three bytes and is dropped. A plain byte that
    // interrupts a character still counts itself. The literals are split before "a" because a hex
    // escape would take that letter as another digit.
    expect_cases({
        {"e acute", "\xC3\xA9", {0x0082}},
        {"capital A ring and a light shade", "\xC3\x85\xE2\x96\x91", {0x008F, 0x00B0}},
        {"box drawing", "\xE2\x95\x94", {0x00C9}},
        {"no-break space", "\xC2\xA0", {0x00FF}},
        {"the euro is not in the code page",
         "\xE2\x82\xAC"
         "a",
         {0x1E61}},
        {"a face is a control byte's glyph, not typed", "\xE2\x98\xBA", {}},
        {"four-byte characters have no place", "\xF0\x9F\x98\x80", {}},
        {"stray continuation and bad lead bytes", "\xA9\xFF\xC0\xAF", {}},
        {"overlong slash", "\xE0\x80\xAF", {}},
        {"a surrogate", "\xED\xA0\x80", {}},
        {"a letter cutting a character short",
         "\xC3"
         "a",
         {0x1E61}},
        {"ESC cutting a character short", "\xE2\x95\033[A", {key_up}},
    });
}

}  // namespace
