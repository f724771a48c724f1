/*
 * Gathers the current row's characters by column; a line feed, a wrap, a row change or an explicit
 * finish sends them through end_line, which empties the row.
 */
#include "host/linux/transcript.h"

#include "host/dos/cp437.h"
#include "host/pc_keys.h"

namespace {

constexpr uint8_t blank = ' ';

void end_line(transcript& t) {
    // Trailing blanks and NULs are dropped, so a row of spaces becomes a bare LF.
    int length = t.used;
    while (length > 0 && (t.cells[length - 1] == blank || t.cells[length - 1] == 0)) --length;
    char line[transcript_line_capacity];
    int n = 0;
    for (int column = 0; column < length; ++column)
        n += utf8_encode(cp437_glyph(t.cells[column]), line + n);
    line[n++] = '\n';
    if (t.take_line != nullptr) t.take_line(line, n);
    for (uint8_t& cell : t.cells) cell = blank;
    t.used = 0;
}

}  // namespace

void transcript_put(transcript& t, const screen_model& before, uint8_t c) {
    if (c == c0_lf) {
        end_line(t);
        return;
    }
    // The screen model moves the cursor for these and draws nothing.
    if (c == c0_bel || c == c0_bs || c == c0_cr) return;
    const int column = before.cursor_column;
    t.cells[column - 1] = c;
    // The rightmost column counts, not the last: HELLO, CR, J keeps used at 5 and gives JELLO.
    if (column > t.used) t.used = column;
    if (column == before.window_right) end_line(t);
}

void transcript_moved(transcript& t, int row_before, int row_after) {
    // Unlike LF, a move from an unwritten row adds no empty line.
    if (row_before != row_after && t.used > 0) end_line(t);
}

void transcript_finish_line(transcript& t) {
    if (t.used > 0) end_line(t);
}
