// The local screen as plain lines: what a sysop reads in a log of the door.
#include "host/linux/transcript.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string lines_taken;

void take(const char* bytes, int length) {
    lines_taken.append(bytes, static_cast<size_t>(length));
}

// A screen and its transcript, written to as the console writes.
struct transcript_screen {
    screen_model screen{};
    transcript lines{};

    transcript_screen() {
        screen_reset(screen);
        lines.take_line = take;
        lines_taken.clear();
    }
    void put(const std::string& bytes) {
        for (char c : bytes) {
            transcript_put(lines, screen, static_cast<uint8_t>(c));
            screen_put_char(screen, static_cast<uint8_t>(c));
        }
    }
    void go(int column, int row) {
        const int before = screen.cursor_row;
        screen_goto(screen, column, row);
        transcript_moved(lines, before, screen.cursor_row);
    }
    void clear() {
        screen_clear_window(screen);
        transcript_finish_line(lines);
    }
    std::string finished() {
        transcript_finish_line(lines);
        return lines_taken;
    }
};

TEST(transcript, door_output_reads_as_the_lines_the_screen_showed) {
    const struct {
        const char* what;
        std::string bytes;
        std::string text;
    } cases[] = {
        {"the door's line ends", "Hello\n\rWorld\n\r\n\r", "Hello\nWorld\n\n"},
        {"a backspace over a typed letter", "TEST.ZX\b \bIP\n\r", "TEST.ZIP\n"},
        {"LF alone keeps the column", "abc\ndef\r\n", "abc\n   def\n"},
        {"CR writes over the line", "xxxxxx\rab\n\r", "abxxxx\n"},
        {"a bell is not written", "ding\a\n\r", "ding\n"},
        {"trailing blanks go", "end   \n\r", "end\n"},
        {"code page 437 in UTF-8", "\xC9\xCD\xBB \x01\n\r", "╔═╗ ☺\n"},
        {"a line begun is finished at the end", "Please enter: ", "Please enter:\n"},
        {"a row longer than the screen wraps", std::string(85, 'x') + "\n\r",
         std::string(80, 'x') + "\n" + std::string(5, 'x') + "\n"},
    };
    for (const auto& c : cases) {
        transcript_screen t;
        t.put(c.bytes);
        EXPECT_EQ(t.finished(), c.text) << c.what;
    }
}

TEST(transcript, moves_and_clears_finish_the_row_the_cursor_leaves) {
    transcript_screen t;
    t.put("Name: ");
    t.clear();
    t.put("one");
    t.go(10, 1);  // the same row: the line goes on
    t.put("two");
    t.go(1, 5);
    t.put("three");
    EXPECT_EQ(t.finished(), "Name:\none      two\nthree\n");
}

TEST(transcript, a_narrow_window_wraps_at_its_own_right_edge) {
    transcript_screen t;
    screen_set_window(t.screen, 11, 1, 20, 25);
    t.put("0123456789ABC\n\r");
    EXPECT_EQ(t.finished(), "          0123456789\n          ABC\n");
}

}  // namespace
