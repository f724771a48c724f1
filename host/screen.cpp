/*
 * Applies console output to a grid of cells in memory, one byte at a time through screen_put_char
 * or by changes of window, cursor and attribute. Cursor and window are kept as absolute 1-based
 * positions, and the grid is indexed with one subtracted. The functions that move the cursor hold
 * it inside the window, and the cell write relies on that without a check of its own.
 */
#include "host/screen.h"

#include <algorithm>

#include "host/pc_keys.h"

namespace {

constexpr uint8_t blank = ' ';
constexpr uint8_t load_attribute = 7;

int clamp(int v, int lo, int hi) { return std::max(lo, std::min(v, hi)); }

void blank_rows(screen_model& s, int top, int bottom) {
    for (int row = top; row <= bottom; ++row)
        for (int col = s.window_left; col <= s.window_right; ++col)
            s.cells[row - 1][col - 1] = screen_cell{blank, s.attribute};
}

// Moves the window's rows up by one and blanks its bottom row.
void scroll_window(screen_model& s) {
    // Copies from the top down, so a row is read before it is overwritten. A one-row window skips
    // the loop and is just blanked.
    for (int row = s.window_top; row < s.window_bottom; ++row)
        for (int col = s.window_left; col <= s.window_right; ++col)
            s.cells[row - 1][col - 1] = s.cells[row][col - 1];
    blank_rows(s, s.window_bottom, s.window_bottom);
}

void line_feed(screen_model& s) {
    if (s.cursor_row < s.window_bottom)
        ++s.cursor_row;
    else
        scroll_window(s);
}

}  // namespace

screen_model local_screen = [] {
    screen_model s{};
    screen_reset(s);
    return s;
}();

void screen_reset(screen_model& s) {
    // Attribute and window come before blank_rows, which reads both.
    s.attribute = load_attribute;
    s.window_left = 1;
    s.window_top = 1;
    s.window_right = screen_columns;
    s.window_bottom = screen_rows;
    blank_rows(s, 1, screen_rows);
    s.cursor_column = 1;
    s.cursor_row = 1;
    s.bell_count = 0;
}

void screen_set_window(screen_model& s, int left, int top, int right, int bottom) {
    left = clamp(left, 1, screen_columns);
    // The far edge is clamped against the near one already clamped, so the window keeps at least
    // one column: left 90 and right 70 give 80 to 80.
    right = clamp(right, left, screen_columns);
    top = clamp(top, 1, screen_rows);
    bottom = clamp(bottom, top, screen_rows);
    s.window_left = left;
    s.window_top = top;
    s.window_right = right;
    s.window_bottom = bottom;
    s.cursor_column = left;
    s.cursor_row = top;
}

void screen_goto(screen_model& s, int column, int row) {
    // Column and row count from the window's corner: with window_left 10, column 1 is screen
    // column 10, and column 0 is held there too.
    s.cursor_column = clamp(s.window_left + column - 1, s.window_left, s.window_right);
    s.cursor_row = clamp(s.window_top + row - 1, s.window_top, s.window_bottom);
}

void screen_set_attrib(screen_model& s, uint8_t attribute) { s.attribute = attribute; }

void screen_clear_window(screen_model& s) {
    blank_rows(s, s.window_top, s.window_bottom);
    s.cursor_column = s.window_left;
    s.cursor_row = s.window_top;
}

void screen_put_char(screen_model& s, uint8_t c) {
    switch (c) {
        case c0_bel:
            ++s.bell_count;
            return;
        case c0_bs:  // moves left, erases nothing
            if (s.cursor_column > s.window_left) --s.cursor_column;
            return;
        case c0_lf:  // keeps the column, as the PC BIOS does
            line_feed(s);
            return;
        case c0_cr:
            s.cursor_column = s.window_left;
            return;
        default:  // TAB and form feed included: drawn as their glyphs
            break;
    }
    s.cells[s.cursor_row - 1][s.cursor_column - 1] = screen_cell{c, s.attribute};
    if (s.cursor_column < s.window_right) {
        ++s.cursor_column;
        return;
    }
    // The wrap happens at once, not at the next character, so writing the window's bottom-right
    // cell scrolls it immediately.
    s.cursor_column = s.window_left;
    line_feed(s);
}

void screen_row_text(const screen_model& s, int row, char* buffer) {
    for (int col = 0; col < screen_columns; ++col) buffer[col] = static_cast<char>(s.cells[row - 1][col].ch);
    buffer[screen_columns] = '\0';
}
