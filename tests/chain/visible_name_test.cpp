// Names shown on a terminal: every control byte made visible, every
// UTF-8 character left as it is, and a cut never splitting an escape.
#include "chain/visible_name.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The default capacity equals the size of out, and a test may only lower it, since a larger one
// would let visible_name write past the buffer. Comparing the returned length with the text up to
// its zero byte makes each case also check that the two agree.
std::string shown(const std::string& name, size_t capacity = 256, bool utf8_terminal = true) {
    char out[256];
    const size_t length = visible_name(name.c_str(), utf8_terminal, out, capacity);
    EXPECT_EQ(length, std::string(out).size());
    return out;
}

TEST(visible_name, control_bytes_show_as_text_and_characters_stay) {
    // Literals such as "A\x9b" "2J" are split because a hex escape takes in every hex digit after
    // it, so "\x9b2J" would be read as one number too big for a char.
    const struct {
        const char* why;
        std::string name;
        std::string shown;
    } cases[] = {
        {"plain", "GAMES.ZIP", "GAMES.ZIP"},
        {"ESC of a colour change", "A\x1b[31mB", "A\\x1B[31mB"},
        {"line break and CR", "A\nB\rC", "A\\x0AB\\x0DC"},
        {"BEL, TAB and DEL", "\a\t\x7f", "\\x07\\x09\\x7F"},
        {"8-bit CSI on its own", "A\x9b" "2J", "A\\x9B2J"},
        {"C1 CSI as UTF-8", "A\xc2\x9b" "2J", "A\\xC2\\x9B2J"},
        {"C1 NEL as UTF-8", "\xc2\x85", "\\xC2\\x85"},
        {"OSC title change", "\x1b]0;owned\x07", "\\x1B]0;owned\\x07"},
        {"a backslash", "DIR\\FILE", "DIR\\\\FILE"},
        {"text that looks like an escape", "\\x1B", "\\\\x1B"},
        {"Latin-1 letters in UTF-8", "caf\xc3\xa9", "caf\xc3\xa9"},
        {"NBSP, first above C1", "\xc2\xa0", "\xc2\xa0"},
        {"euro sign, 0x82 inside", "\xe2\x82\xac", "\xe2\x82\xac"},
        {"emoji", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
        {"code page 437 byte", "M\x81LLER", "M\\x81LLER"},
        {"overlong slash", "\xc0\xaf", "\\xC0\\xAF"},
        {"surrogate", "\xed\xa0\x80", "\\xED\\xA0\\x80"},
        {"cut sequence at the end", "A\xe2\x82", "A\\xE2\\x82"},
    };
    for (const auto& c : cases) EXPECT_EQ(shown(c.name), c.shown) << c.why;
}

// The same bytes go through twice in the last two checks, so the flag alone decides whether
// \xc3\xa9 stays a letter or becomes eight characters of text.
TEST(visible_name, on_a_terminal_that_is_not_utf8_every_byte_above_ascii_is_shown_as_text) {
    const struct {
        const char* why;
        std::string name;
        std::string shown;
    } cases[] = {
        {"Latin-1 letter in UTF-8, whose second byte is the 8-bit CSI", "\xc3\x9b" "2J", "\\xC3\\x9B2J"},
        {"code page 437 byte", "M\x81LLER", "M\\x81LLER"},
        {"ASCII as it is", "GAMES.ZIP", "GAMES.ZIP"},
    };
    for (const auto& c : cases) EXPECT_EQ(shown(c.name, 256, false), c.shown) << c.why;
    EXPECT_EQ(visible_name_of("A\x1b\xc3\xa9", false), "A\\x1B\\xC3\\xA9");
    EXPECT_EQ(visible_name_of("A\x1b\xc3\xa9", true), "A\\x1B\xc3\xa9");
}

TEST(visible_name, a_name_too_long_is_cut_before_what_does_not_fit) {
    // The capacity counts the closing zero, so 4 leaves room for three characters.
    EXPECT_EQ(shown("ABCDEF", 4), "ABC");
    EXPECT_EQ(shown("AB\x1b", 6), "AB");      // the escape needs 4 more
    // Two letters, four characters of escape and the zero make exactly 7.
    EXPECT_EQ(shown("AB\x1b", 7), "AB\\x1B");
    EXPECT_EQ(shown("A\xe2\x82\xac", 4), "A");  // not half a euro sign
    // Only the zero fits.
    EXPECT_EQ(shown("ABC", 1), "");
}

}  // namespace
