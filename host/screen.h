// The 80x25 cell model of the local screen: window, cursor, attribute.
// Every host keeps the local console in one of these; a real host draws it.
#pragma once
#include <cstdint>

constexpr int screen_columns = 80;
constexpr int screen_rows = 25;

struct screen_cell {
    uint8_t ch;    // code page 437 character
    uint8_t attr;  // PC text attribute
};

struct screen_model {
    screen_cell cells[screen_rows][screen_columns];  // [row-1][column-1]
    int window_left, window_top, window_right, window_bottom;  // 1-based, inclusive
    int cursor_column, cursor_row;  // absolute screen position, 1-based
    uint8_t attribute;              // for later writes and clears
    uint32_t bell_count;            // BEL bytes written so far
};

// The screen as the program finds it at load: blank in attribute 7, the
// whole screen as window, cursor at the top-left.
void screen_reset(screen_model& screen);

void screen_set_window(screen_model& screen, int left, int top, int right, int bottom);
void screen_goto(screen_model& screen, int column, int row);
void screen_set_attrib(screen_model& screen, uint8_t attribute);
void screen_clear_window(screen_model& screen);
void screen_put_char(screen_model& screen, uint8_t c);

// Characters of one row (1-based), columns first to last, as a string.
// For tests and transcripts; buffer must hold screen_columns + 1 bytes.
void screen_row_text(const screen_model& screen, int row, char* buffer);

// The local console of this process.
extern screen_model local_screen;
