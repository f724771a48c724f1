// The renderer: the difference between two screen models as terminal bytes
// (ECMA-48 cursor positioning and SGR colours, glyphs in UTF-8).
#include "host/linux/view.h"

#include <cstdio>
#include <cstring>

#include "host/dos/cp437.h"
#include "host/pc_keys.h"

namespace {


// PC colour number (black, blue, green, cyan, red, magenta, brown, white)
// to the ANSI colour number.
constexpr int ansi_colours[8] = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr uint8_t attribute_bright = 0x08;
constexpr uint8_t attribute_blink = 0x80;

struct writer {
    char* out;
    int length;

    void put(char c) { out[length++] = c; }
    void put(const char* text) {
        const int n = static_cast<int>(std::strlen(text));
        std::memcpy(out + length, text, static_cast<size_t>(n));
        length += n;
    }
    void put_number(int n) {
        char digits[12];
        const int count = std::snprintf(digits, sizeof digits, "%d", n);
        std::memcpy(out + length, digits, static_cast<size_t>(count));
        length += count;
    }
};

// Where the terminal's cursor is, when that is known.
struct terminal_cursor {
    bool known;
    int row, column;
};

int foreground_sgr(uint8_t a) {
    return ((a & attribute_bright) ? 90 : 30) + ansi_colours[a & 7];
}
int background_sgr(uint8_t a) {
    return 40 + ansi_colours[a >> 4 & 7];
}

// SGR for attribute a: only the parts that differ from the pen, or a reset
// and every part when the pen is unknown. Bright is the 90-97 colours, so
// each part can change without touching the others.
void set_colour(writer& w, view_pen& pen, uint8_t a) {
    if (pen.known && pen.attribute == a) return;
    const uint8_t was = pen.attribute;
    const bool all = !pen.known;
    bool first = true;
    auto parameter = [&](int n) {
        w.put(first ? "\033[" : ";");
        w.put_number(n);
        first = false;
    };
    if (all) parameter(0);
    if ((a & attribute_blink) && (all || !(was & attribute_blink))) parameter(5);
    if (!(a & attribute_blink) && !all && (was & attribute_blink)) parameter(25);
    if (all || foreground_sgr(a) != foreground_sgr(was)) parameter(foreground_sgr(a));
    if (all || background_sgr(a) != background_sgr(was)) parameter(background_sgr(a));
    w.put('m');
    pen = view_pen{a, true};
}

// CUP to (row, column), written as short as ECMA-48 allows.
void put_position(writer& w, int row, int column) {
    w.put("\033[");
    if (row != 1 || column != 1) w.put_number(row);
    if (column != 1) {
        w.put(';');
        w.put_number(column);
    }
    w.put('H');
}

// A relative move along the row: CUF n or CUB n (n 1 left out).
void put_along(writer& w, int n, char final_byte) {
    w.put("\033[");
    if (n != 1) w.put_number(n);
    w.put(final_byte);
}

int digits(int n) {
    return n >= 10 ? 2 : 1;
}

// Moves the cursor by the shortest of CUP, CR, CUF and CUB.
void move_to(writer& w, terminal_cursor& cursor, int row, int column) {
    if (cursor.known && cursor.row == row && cursor.column == column) return;
    if (cursor.known && cursor.row == row) {
        const int absolute = 3 + (column != 1 ? digits(row) + 1 + digits(column) : digits(row));
        if (column == 1) {
            w.put(c0_cr);
        } else {
            const int n = column > cursor.column ? column - cursor.column : cursor.column - column;
            const int along = 3 + (n != 1 ? digits(n) : 0);
            if (along <= absolute)
                put_along(w, n, column > cursor.column ? 'C' : 'D');
            else
                put_position(w, row, column);
        }
    } else {
        put_position(w, row, column);
    }
    cursor = terminal_cursor{true, row, column};
}

void put_glyph(writer& w, uint8_t c) {
    w.length += utf8_encode(cp437_glyph(c), w.out + w.length);
}

bool same_cell(const screen_cell& a, const screen_cell& b) {
    return a.ch == b.ch && a.attr == b.attr;
}

}  // namespace

int view_render(const screen_model* old, const screen_model& now, view_pen& pen, char* out) {
    writer w{out, 0};
    terminal_cursor cursor{old != nullptr, old ? old->cursor_row : 0, old ? old->cursor_column : 0};
    for (int row = 1; row <= screen_rows; ++row) {
        for (int column = 1; column <= screen_columns; ++column) {
            const screen_cell& cell = now.cells[row - 1][column - 1];
            if (old != nullptr && same_cell(cell, old->cells[row - 1][column - 1])) continue;
            move_to(w, cursor, row, column);
            set_colour(w, pen, cell.attr);
            put_glyph(w, cell.ch);
            // After the last column a terminal waits to wrap; where the
            // cursor then is differs between terminals.
            if (column < screen_columns)
                cursor.column = column + 1;
            else
                cursor.known = false;
        }
    }
    move_to(w, cursor, now.cursor_row, now.cursor_column);
    if (old != nullptr && now.bell_count != old->bell_count) w.put(c0_bel);
    return w.length;
}

void view_overlay_status(const view_status& status, screen_model* shown) {
    for (int line = 0; line < console_status_lines; ++line) {
        screen_cell* row = shown->cells[view_status_first_row + line - 1];
        bool blank = true;
        for (int column = 0; column < screen_columns; ++column)
            blank = blank && (row[column].ch == ' ' || row[column].ch == c0_nul);
        if (!blank || status.text[line][0] == '\0') continue;
        const char* text = status.text[line];
        for (int column = 0; column < screen_columns; ++column) {
            const uint8_t c = *text != '\0' ? static_cast<uint8_t>(*text++) : ' ';
            row[column] = screen_cell{c, view_status_attribute};
        }
    }
}
