// The local screen as plain text, for a standard output that is a file or
// a pipe: each row the cursor leaves becomes one line, in UTF-8, as the
// screen showed it (CR and BS overwrite within the row, as on the screen).
// Pure: the owner says what the console does and takes the lines.
#pragma once
#include <cstdint>

#include "host/screen.h"

// Longest line written: every column a three-byte glyph, then LF.
constexpr int transcript_line_capacity = screen_columns * 3 + 1;

struct transcript {
    uint8_t cells[screen_columns];  // the row in progress, by screen column
    int used;                       // columns written so far (0: nothing)
    // Takes each finished line; null drops them.
    void (*take_line)(const char* bytes, int length);
};

// Byte c is about to be put at the cursor of screen (before the put): a
// character lands in its column, LF or a wrap at the window's right edge
// finishes the line, CR, BS and BEL leave it as it is.
void transcript_put(transcript& t, const screen_model& before, uint8_t c);
// The cursor went elsewhere (goto, window): leaving the row finishes it.
void transcript_moved(transcript& t, int row_before, int row_after);
// The window was cleared, or the process ends: a line begun is finished.
void transcript_finish_line(transcript& t);
