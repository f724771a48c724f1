// The local console: the PC's 80x25 colour text screen, coordinates from 1.
#pragma once
#include <cstdint>

// Later output is confined to this rectangle; the cursor goes to its corner.
void console_set_window(int left, int top, int right, int bottom);
// Cursor to column and row counted within the window.
void console_goto(int column, int row);
// Attribute for later writes and clears.
void console_set_attrib(uint8_t attribute);
// Blanks the window in the current attribute; cursor to its top-left.
void console_clear_window();
// One byte at the cursor, control bytes as the screen model gives them.
void console_put_char(uint8_t c);

// Lines of the sysop's status, and the longest text of one.
constexpr int console_status_lines = 2;
constexpr int console_status_length = 80;
// The sysop's status line number line (0 or 1), in code page 437: shown
// only to the sysop, where the local screen has room (a row the session
// leaves blank, below its window), and never part of the screen itself.
void console_set_status(int line, const char* text);
