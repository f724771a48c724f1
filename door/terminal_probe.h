// The caller's terminal asked once, at session start, whether it is a
// UTF-8 one, where the hand-off cannot say.
#pragma once
#include <cstdint>

// Longest cursor position report taken as one: ESC [ row ; column R with
// five digits each.
constexpr int position_report_capacity = 14;

// Where the bytes off the line stand in a cursor position report.
enum class position_report_phase : uint8_t { escape, bracket, row, column };

struct position_report_reader {
    position_report_phase phase;
    int digits;  // of the number being read
    int column;
    uint8_t held[position_report_capacity];
    int held_length;
};

// What one byte made of the reader: bytes that turned out to be keys (held
// ones before this, in the order they came), and the column once a whole
// report is read.
struct position_report_step {
    uint8_t keys[position_report_capacity + 1];
    int key_count;
    bool answered;
    int column;
};

// Takes one byte off the line into the reader.
position_report_step position_report_read(position_report_reader* reader, uint8_t byte);

// On a remote DOOR32.SYS line whose port leaves the character set open:
// a carriage return, one multi-byte character and a cursor position
// request, at most half a second for the answer, the line erased; a
// terminal that moved one column is spoken to in UTF-8. Keys typed
// meanwhile go to the caller's queue; the answer never does.
void terminal_probe();
