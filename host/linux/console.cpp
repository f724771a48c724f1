// The local console of the Linux host: the screen model, followed by the
// local view (drawn at the next flush, never per character).
#include "host/console.h"

#include "host/linux/view.h"
#include "host/screen.h"

void console_set_window(int left, int top, int right, int bottom) {
    const int row_before = local_screen.cursor_row;
    screen_set_window(local_screen, left, top, right, bottom);
    view_note_moved(row_before);
}

void console_goto(int column, int row) {
    const int row_before = local_screen.cursor_row;
    screen_goto(local_screen, column, row);
    view_note_moved(row_before);
}

void console_set_attrib(uint8_t attribute) {
    screen_set_attrib(local_screen, attribute);
}

void console_clear_window() {
    screen_clear_window(local_screen);
    view_note_cleared();
}

void console_set_status(int line, const char* text) {
    view_note_status(line, text);
}

void console_put_char(uint8_t c) {
    view_note_put(local_screen, c);
    screen_put_char(local_screen, c);
}
