// The local screen model: what console_put_char does with each byte.
#include "host/screen.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string row(const screen_model& s, int r) {
    char text[screen_columns + 1];
    screen_row_text(s, r, text);
    std::string line(text);
    return line.substr(0, line.find_last_not_of(' ') + 1);
}

struct screen_fixture : ::testing::Test {
    screen_model s{};
    void SetUp() override {
        screen_reset(s);
        screen_set_window(s, 1, 1, 80, 23);
    }
    void put(const std::string& bytes) {
        for (unsigned char c : bytes) screen_put_char(s, c);
    }
};

TEST_F(screen_fixture, line_feed_keeps_the_column_and_carriage_return_goes_to_the_left_edge) {
    put("ab\ncd\r\nef");
    EXPECT_EQ(row(s, 1), "ab");
    EXPECT_EQ(row(s, 2), "  cd");
    EXPECT_EQ(row(s, 3), "ef");
}

TEST_F(screen_fixture, backspace_moves_left_without_erasing_and_stops_at_the_edge) {
    put("abc\b\b");
    EXPECT_EQ(row(s, 1), "abc");
    EXPECT_EQ(s.cursor_column, 2);
    put("\b\b\bX");
    EXPECT_EQ(row(s, 1), "Xbc");
    put("\b \b");
    EXPECT_EQ(row(s, 1), " bc");
    EXPECT_EQ(s.cursor_column, 1);
}

TEST_F(screen_fixture, bell_rings_and_tab_and_form_feed_are_glyphs) {
    put("\a\t\f");
    EXPECT_EQ(s.bell_count, 1u);
    EXPECT_EQ(s.cells[0][0].ch, '\t');
    EXPECT_EQ(s.cells[0][1].ch, '\f');
}

TEST_F(screen_fixture, wraps_at_the_right_edge_and_scrolls_inside_the_window_only) {
    s.cells[24][0].ch = 'Z';  // row 25, outside the window
    screen_set_attrib(s, 0x1E);
    put(std::string(80, 'x') + "y");
    EXPECT_EQ(row(s, 2), "y");
    EXPECT_EQ(s.cells[1][0].attr, 0x1E);
    screen_goto(s, 1, 23);
    put("last\r\nnew");
    EXPECT_EQ(row(s, 22), "last");
    EXPECT_EQ(row(s, 23), "new");
    EXPECT_EQ(row(s, 1), "y");  // the first row scrolled away
    EXPECT_EQ(s.cells[24][0].ch, 'Z');
    EXPECT_EQ(s.cells[22][10].attr, 0x1E);  // the new row blanked in the current attribute
}

TEST_F(screen_fixture, clear_window_blanks_the_window_only_and_homes_the_cursor) {
    screen_set_window(s, 1, 1, 80, 25);
    put(std::string(80 * 25, '#'));
    screen_set_window(s, 1, 1, 80, 23);
    screen_goto(s, 5, 5);
    screen_clear_window(s);
    EXPECT_EQ(row(s, 23), "");
    EXPECT_EQ(row(s, 24), std::string(80, '#'));
    EXPECT_EQ(s.cursor_row, 1);
    EXPECT_EQ(s.cursor_column, 1);
}

}  // namespace
