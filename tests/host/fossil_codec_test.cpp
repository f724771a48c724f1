// The driver's translation between the caller's connection and the door:
// a UTF-8 terminal spoken to in UTF-8 and read back into code page 437,
// and the Enter key as one CR on every connection, raw ones included.
#include <gtest/gtest.h>

#include <string>

#include "host/linux/fossil_port.h"
#include "tests/support/shown_bytes.h"

namespace {

// Feeds strings one byte at a time through fossil_codec_output or fossil_codec_input and compares
// what comes out with tables of expected bytes. codec_for sets the two switches, to_wire carries
// door output to the caller, and to_door carries the caller's input back. A codec remembers
// earlier bytes, such as a CR or half a UTF-8 character, so one object must follow one stream and
// an unrelated case needs a new one.
fossil_codec codec_for(bool telnet, bool utf8) {
    fossil_codec codec{};
    codec.telnet = telnet;
    codec.utf8 = utf8;
    return codec;
}

// One door byte can become several: form feed turns into the seven bytes of two escape sequences.
// So the buffer has the full wire capacity, and only the returned count is appended.
std::string to_wire(fossil_codec* codec, const std::string& door) {
    std::string wire;
    for (unsigned char c : door) {
        uint8_t bytes[fossil_wire_capacity];
        wire.append(reinterpret_cast<const char*>(bytes), fossil_codec_output(codec, c, bytes));
    }
    return wire;
}

std::string to_door(fossil_codec* codec, const std::string& wire) {
    std::string door;
    for (unsigned char c : wire) {
        telnet_step step = fossil_codec_input(codec, c);
        // A wire byte may yield nothing, such as the first half of a UTF-8 character or the LF
        // after a CR; door_byte counts only when data is set.
        if (step.data) door += static_cast<char>(step.door_byte);
    }
    return door;
}

TEST(fossil_codec, utf8_terminal_gets_glyphs_a_real_clear_screen_and_avatar_codes_intact) {
    const struct {
        const char* what;
        std::string door, wire;
        std::string telnet_wire = "";  // when telnet makes it another
    } cases[] = {
        {"box corner, line, shade", "\xc9\xcd\xb0", "\u2554\u2550\u2591"},
        {"accented letters", "\x82\x81", "\u00e9\u00fc"},
        {"ASCII and control bytes as they are", "ab\n\r\b \b\x07\x1b[1;34m", "ab\n\r\b \b\x07\x1b[1;34m"},
        {"form feed", "\x0c", "\x1b[2J\x1b[H"},
        // ^V ^A and the attribute: 12 is light red, 0x8E blinking yellow.
        {"AVATAR attribute codes", "\x16\x01\x0c\x16\x01\x8e\xcd", "\x16\x01\x0c\x16\x01\x8e\u2550"},
        {"255 is a glyph, not a telnet command", "\xff", "\u00a0"},
        {"an AVATAR attribute of 255 is a number, doubled on telnet", "\x16\x01\xff", "\x16\x01\xff",
         "\x16\x01\xff\xff"},
    };
    for (bool telnet : {false, true}) {
        for (const auto& c : cases) {
            fossil_codec codec = codec_for(telnet, true);
            // An empty telnet_wire means both connections expect the same bytes.
            const std::string& wire = telnet && !c.telnet_wire.empty() ? c.telnet_wire : c.wire;
            EXPECT_EQ(shown(to_wire(&codec, c.door)), shown(wire)) << c.what << (telnet ? ", telnet" : "");
        }
    }
}

TEST(fossil_codec, utf8_input_comes_back_as_code_page_437_and_del_is_backspace) {
    const struct {
        const char* what;
        std::string wire, door;
    } cases[] = {
        {"ASCII", "clean.zip\r", "clean.zip\r"},
        {"letters the PC has", "\u00e9\u00c7\u2592", "\x82\x80\xb1"},
        {"characters it has not are dropped", "a\u20ac\U0001F600b", "ab"},
        {"DEL erases", "ab\x7f" "c", "ab\bc"},
        {"broken UTF-8 is dropped", "a\x80\xc3z\xff", "az"},
    };
    // In the broken case 0x80 has no lead byte and 0xC3 lacks its second byte, yet the z that
    // interrupts it must survive.
    for (const auto& c : cases) {
        fossil_codec codec = codec_for(false, true);
        EXPECT_EQ(shown(to_door(&codec, c.wire)), shown(c.door)) << c.what;
    }
}

TEST(fossil_codec, without_utf8_a_raw_line_passes_every_byte_but_the_lf_of_cr_lf_and_del) {
    std::string all;
    // An int counter can reach 256; one of a single byte would wrap to 0 and never end the loop.
    for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
    fossil_codec out = codec_for(false, false);
    EXPECT_EQ(to_wire(&out, all), all);
    // Today's clients send DEL for Backspace whatever their character set.
    std::string all_read = all;
    all_read[0x7f] = '\b';
    const struct {
        std::string wire, door;
    } cases[] = {
        {all, all_read},  // its LF follows an LF (10 after 9), not a CR
        {"name\r\n", "name\r"},
        {"\r\n\n", "\r\n"},
        {"\r\r\n", "\r\r"},
        {"\n\r", "\n\r"},
        {"CLEAX\x7fN.ZIP", "CLEAX\bN.ZIP"},
    };
    for (bool telnet : {false, true}) {
        for (const auto& c : cases) {
            fossil_codec in = codec_for(telnet, false);
            // The row of all 256 values therefore runs raw only, the other five both ways.
            if (telnet && c.wire.find('\xff') != std::string::npos) continue;  // IAC is telnet's
            EXPECT_EQ(shown(to_door(&in, c.wire)), shown(c.door)) << (telnet ? "telnet" : "raw");
        }
    }
}

TEST(fossil_codec, cr_then_lf_split_between_reads_is_still_one_enter) {
    fossil_codec codec = codec_for(false, false);
    EXPECT_EQ(to_door(&codec, "x\r"), "x\r");
    // The CR is remembered across calls and swallows one LF only, so the next LF gets through.
    EXPECT_EQ(to_door(&codec, "\n"), "");
    EXPECT_EQ(to_door(&codec, "\n"), "\n") << "a second LF is a key of its own";
}

}  // namespace
