// Text, screen clearing and colour as the caller's terminal and the local
// screen get them.
#include "door/output.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "door/door.h"
#include "host/console.h"
#include "host/screen.h"
#include "tests/door/door_session.h"

namespace {

const std::string esc = "\x1b";
const std::string avt = "\x16\x01";  // AVATAR/0 set attribute, then the attribute

std::string avatar_code(uint8_t attribute) {
    return avt + static_cast<char>(attribute);
}

std::string sent_bytes(const attribute_codes& codes) {
    return std::string(codes.avatar, codes.avatar_length) +
           std::string(codes.ansi, codes.ansi_length);
}

// ---- The colour encoder --------------------------------------------------------

TEST(encode_attribute, golden_bytes) {
    struct row {
        uint8_t current;
        uint8_t requested;
        uint8_t ansi;
        uint8_t avatar;
        std::string expected;
    };
    const row rows[] = {
        // ANSI: only the parts that change.
        {255, 7, 1, 0, esc + "[0;0;37;40m"},
        {7, 9, 1, 0, esc + "[1;34m"},
        {9, 11, 1, 0, esc + "[36m"},
        {11, 13, 1, 0, esc + "[35m"},
        {13, 11, 1, 0, esc + "[36m"},
        {11, 14, 1, 0, esc + "[33m"},
        {14, 12, 1, 0, esc + "[31m"},
        {12, 10, 1, 0, esc + "[32m"},
        {12, 142, 1, 0, esc + "[5;33m"},
        {142, 1, 1, 0, esc + "[0;0;34;40m"},
        {1, 12, 1, 0, esc + "[1;31m"},
        {12, 138, 1, 0, esc + "[5;32m"},
        {138, 1, 1, 0, esc + "[0;0;34;40m"},
        {1, 13, 1, 0, esc + "[1;35m"},
        {13, 7, 1, 0, esc + "[0;0;37;40m"},
        {7, 7, 1, 0, ""},
        {134, 6, 1, 0, esc + "[0;33;40m"},
        {7, 23, 1, 0, esc + "[44m"},
        // Blink off with bright kept: the reset takes bright too, so it is
        // given back before the colours.
        {142, 14, 1, 0, esc + "[0;1;33;40m"},
        {138, 10, 1, 0, esc + "[0;1;32;40m"},
        {255, 14, 1, 0, esc + "[1;0;1;33;40m"},
        {255, 142, 1, 0, esc + "[1;5;33;40m"},
        {255, 255, 1, 0, esc + "[1;5;37;47m"},
        // AVATAR: the whole attribute in one code, only when it changed.
        {7, 12, 0, 1, avatar_code(12)},
        {255, 7, 0, 1, avatar_code(7)},
        {12, 12, 0, 1, ""},
        // Both: the AVATAR code makes the ANSI step find nothing to do.
        {7, 12, 1, 1, avatar_code(12)},
        {7, 7, 1, 1, ""},
        // Neither: a plain terminal gets nothing.
        {7, 12, 0, 0, ""},
        {255, 7, 0, 0, ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::to_string(r.current) + " -> " + std::to_string(r.requested) + " ansi " +
                     std::to_string(r.ansi) + " avatar " + std::to_string(r.avatar));
        const attribute_codes codes = encode_attribute(r.current, r.requested, r.ansi, r.avatar);
        EXPECT_EQ(shown(sent_bytes(codes)), shown(r.expected));
        EXPECT_LE(codes.ansi_length, 14);
    }
}

TEST(encode_attribute, what_the_terminal_is_taken_to_show_afterwards) {
    struct row {
        uint8_t current, requested, ansi, avatar;
        uint8_t after;
    };
    const row rows[] = {
        {7, 12, 1, 0, 12},  {7, 7, 1, 0, 7},  {7, 255, 1, 0, 255}, {7, 12, 0, 1, 12},
        {12, 12, 0, 1, 12}, {7, 12, 0, 0, 7}, {255, 7, 0, 0, 255}, {255, 255, 0, 1, 255},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::to_string(r.current) + " -> " + std::to_string(r.requested));
        const attribute_codes codes = encode_attribute(r.current, r.requested, r.ansi, r.avatar);
        EXPECT_EQ(codes.attribute_after, r.after);
    }
}

// An ECMA-48 terminal's rendition, as far as the door's SGR parameters go.
struct rendition {
    bool bright = false;
    bool blink = false;
    int foreground = 7;  // PC colour numbers
    int background = 0;

    static rendition of(uint8_t a) { return {(a & 8) != 0, (a & 128) != 0, a & 7, (a >> 4) & 7}; }
    uint8_t attribute() const {
        return static_cast<uint8_t>(foreground | (bright ? 8 : 0) | background << 4 |
                                    (blink ? 128 : 0));
    }
};

// Runs an SGR sequence on a terminal; false when it is not one.
bool apply_sgr(rendition& t, const std::string& sequence) {
    constexpr int pc_colour_of_ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    if (sequence.empty()) return true;
    if (sequence.size() < 3 || sequence.substr(0, 2) != esc + "[" || sequence.back() != 'm')
        return false;
    std::string parameters = sequence.substr(2, sequence.size() - 3) + ";";
    std::size_t start = 0;
    for (std::size_t semi; (semi = parameters.find(';', start)) != std::string::npos;
         start = semi + 1) {
        const int p = std::stoi(parameters.substr(start, semi - start));
        if (p == 0)
            t = rendition{};
        else if (p == 1)
            t.bright = true;
        else if (p == 5)
            t.blink = true;
        else if (p >= 30 && p <= 37)
            t.foreground = pc_colour_of_ansi[p - 30];
        else if (p >= 40 && p <= 47)
            t.background = pc_colour_of_ansi[p - 40];
        else
            return false;
    }
    return true;
}

TEST(encode_attribute, every_change_leaves_an_ansi_terminal_in_the_requested_attribute) {
    for (int current = 0; current < 256; ++current) {
        for (int requested = 0; requested < 256; ++requested) {
            const attribute_codes codes = encode_attribute(static_cast<uint8_t>(current),
                                                           static_cast<uint8_t>(requested), 1, 0);
            const std::string sequence(codes.ansi, codes.ansi_length);
            // Unknown (255) stands for whatever the terminal shows: try it
            // from a screen in every attribute.
            const int showing_first = current == attribute_unknown ? 0 : current;
            const int showing_last = current == attribute_unknown ? 255 : current;
            for (int showing = showing_first; showing <= showing_last; ++showing) {
                rendition t = rendition::of(static_cast<uint8_t>(showing));
                ASSERT_TRUE(apply_sgr(t, sequence)) << shown(sequence);
                ASSERT_EQ(t.attribute(), requested)
                    << current << " -> " << requested << " on a terminal in " << showing << ": "
                    << shown(sequence);
            }
        }
    }
}

// ---- door_set_attrib and door_clear_screen over a session -----------------------

class output : public session_test {
   protected:
    // A remote session whose drop files flag the caller's terminal for
    // ANSI and/or AVATAR; session start has set it to 7 when either is.
    void start_with(uint8_t ansi, uint8_t avatar) {
        caller_line line;
        line.graphics = ansi ? "1" : "0";
        std::filesystem::remove(path("EXITINFO.BBS"));
        if (avatar) {
            std::string image = exitinfo_image(exitinfo_record_size, 60);
            image[exitinfo_user_attribute2] = 2;
            write_exitinfo(image);
        }
        start(line);
    }
};

TEST_F(output, set_attrib_sends_the_codes_and_colours_the_local_screen) {
    struct row {
        uint8_t ansi, avatar;
        int requested;
        std::string expected;
        uint8_t local;  // attribute of later local writes
    };
    const row rows[] = {
        {1, 0, 12, esc + "[1;31m", 12},    {0, 1, 12, avatar_code(12), 12},
        {1, 1, 12, avatar_code(12), 12},   {0, 0, 12, "", 3},  // a plain caller: nothing anywhere
        {1, 0, 0x10C, esc + "[1;31m", 12},                     // the low 8 bits are the attribute
    };
    for (const row& r : rows) {
        SCOPED_TRACE(shown(r.expected));
        reset_program_state();
        start_with(r.ansi, r.avatar);
        console_set_attrib(3);
        door_set_attrib(r.requested);
        EXPECT_EQ(shown(fake_host.caller_received), shown(r.expected));
        EXPECT_EQ(local_screen.attribute, r.local);
        for (int row_number = 1; row_number <= 2; ++row_number) {
            char text[screen_columns + 1];
            screen_row_text(local_screen, row_number, text);
            EXPECT_EQ(std::string(text).find_first_not_of(' '), std::string::npos)
                << "echoed a code";
        }
    }
}

TEST_F(output, set_attrib_remembers_what_the_caller_shows) {
    start_with(1, 0);
    door_set_attrib(12);
    door_set_attrib(12);
    door_set_attrib(14);
    EXPECT_EQ(shown(fake_host.caller_received), shown(esc + "[1;31m" + esc + "[33m"));

    // 255 is nothing the terminal can be known to show: everything again.
    forget();
    door_set_attrib(255);
    door_set_attrib(14);
    EXPECT_EQ(shown(fake_host.caller_received), shown(esc + "[5;37;47m" + esc + "[1;0;1;33;40m"));
}

TEST_F(output, set_attrib_before_the_session_starts_nothing) {
    door_set_attrib(12);
    EXPECT_EQ(session_started, 0);
    EXPECT_TRUE(fake_host.fossil_calls.empty());
    EXPECT_EQ(door_output_state.current_attribute, attribute_unknown);
}

TEST_F(output, clear_screen_when_the_caller_allows_it) {
    struct row {
        const char* what;
        uint8_t user_attribute, ansi, avatar;
        int current;  // set before the clear; -1 leaves what session start made
        std::string expected;
        bool cleared;
    };
    const row rows[] = {
        {"plain", 6, 0, 0, -1, "\f", true},
        {"ansi", 6, 1, 0, 9, "\f", true},
        {"avatar says the colour again", 6, 0, 1, 9, "\f" + avatar_code(9), true},
        {"avatar, colour unknown", 6, 0, 1, 255, "\f", true},
        {"not allowed", 4, 1, 1, 9, "", false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        reset_program_state();
        start_with(r.ansi, r.avatar);
        door_control.user_attribute = r.user_attribute;
        if (r.current >= 0) door_output_state.current_attribute = static_cast<uint8_t>(r.current);
        door_puts("Title");
        local_screen.cells[23][0].ch = '#';  // row 24, outside the window
        forget();

        door_clear_screen();
        EXPECT_EQ(shown(fake_host.caller_received), shown(r.expected));
        char text[screen_columns + 1];
        screen_row_text(local_screen, 1, text);
        EXPECT_EQ(std::string(text).substr(0, 5), r.cleared ? "     " : "Title");
        screen_row_text(local_screen, 24, text);
        EXPECT_EQ(text[0], '#');
        if (r.current >= 0) {
            EXPECT_EQ(door_output_state.current_attribute, r.current);
        }
    }
}

// ---- door_send ------------------------------------------------------------------

TEST_F(output, send_polls_before_and_after_even_with_nothing_to_send) {
    for (int length : {0, -5}) {
        SCOPED_TRACE(length);
        reset_program_state();
        start(caller_line{});
        door_send("abc", length, 1);
        // Each pass asks for the carrier, then for received bytes.
        EXPECT_EQ(functions(), (std::vector<uint8_t>{3, 3, 3, 3}));
        EXPECT_EQ(local_screen.cursor_column, 1);
    }

    // A poll between the bytes would show as a status call among the sends.
    forget();
    door_send("ab", 2, 0);
    EXPECT_EQ(functions(), (std::vector<uint8_t>{3, 3, 1, 1, 3, 3}));
    EXPECT_EQ(fake_host.caller_received, "ab");
    EXPECT_EQ(local_screen.cursor_column, 1);  // no echo asked for
}

TEST_F(output, local_session_only_echoes) {
    start_local();
    door_puts("Hi\n\r");
    door_send("xyz", 3, 0);
    door_printf("%d%%", 42);
    EXPECT_TRUE(fake_host.fossil_calls.empty());
    char text[screen_columns + 1];
    screen_row_text(local_screen, 1, text);
    EXPECT_EQ(std::string(text).substr(0, 3), "Hi ");
    screen_row_text(local_screen, 2, text);
    EXPECT_EQ(std::string(text).substr(0, 4), "42% ");
}

TEST_F(output, printf_cuts_long_text_at_254_characters) {
    start(caller_line{});
    const std::string long_text(300, 'x');
    door_printf("%s!", long_text.c_str());
    EXPECT_EQ(fake_host.caller_received, std::string(254, 'x'));

    // Caller text given as a value is sent as it is, never formatted.
    forget();
    door_printf("%s", "%d%s%n");
    EXPECT_EQ(fake_host.caller_received, "%d%s%n");
}

TEST_F(output, first_output_starts_the_session_on_a_cleared_screen) {
    caller_line ansi_caller;
    ansi_caller.graphics = "1";
    write_dorinfo(ansi_caller);
    local_screen.cells[0][0].ch = '@';
    local_screen.cells[24][0].ch = '@';

    door_puts("Hello");
    EXPECT_EQ(session_started, 1);
    EXPECT_EQ(shown(fake_host.caller_received), shown(esc + "[0;0;37;40mHello"));
    char text[screen_columns + 1];
    screen_row_text(local_screen, 1, text);
    EXPECT_EQ(std::string(text).substr(0, 6), "Hello ");
    EXPECT_EQ(local_screen.cells[0][0].attr, 7);
    screen_row_text(local_screen, 25, text);
    EXPECT_EQ(text[0], ' ');
}

TEST_F(output, clear_screen_starts_the_session_too) {
    write_dorinfo();
    door_clear_screen();
    EXPECT_EQ(session_started, 1);
    EXPECT_EQ(fake_host.caller_received, "\f");
}

}  // namespace
