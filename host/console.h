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
