// Tables that turn an external program's result into what the caller is
// shown and what the test does next.
#pragma once
#include <cstdint>

constexpr int16_t no_colour = -1;

// One colour step and one text of a message.
struct message_part {
    int16_t colour;       // set first, or no_colour
    int16_t then_colour;  // set right after it with nothing between, or no_colour
    const char* text;     // shown as it is; file_name_part shows "\n\r NAME "
};

// Marks the part that shows the caller's file name on a line of its own.
extern const char file_name_part[];

// What follows a result.
enum next_step : uint8_t {
    next_scan,    // the extraction is followed by the scan
    next_return,  // back to the main flow: no scan, no verdict, no log
    next_log,     // the verdict goes into the test log (when it is on)
    next_no_log,  // the verdict is not logged
};

constexpr int message_part_count = 4;

// Results lowest to highest, inclusive, share one row.
struct result_row {
    int16_t lowest;
    int16_t highest;
    message_part parts[message_part_count];  // up to the first without text
    next_step next;
};

// The first row whose range holds result; the last row of a table holds
// every result.
const result_row& find_result_row(const result_row* rows, int count, int16_t result);
// Shows the row's parts in order, each with its colours first.
void show_result_row(const result_row& row);
// A program's status as a 16-bit result, held at the ends of that range.
int16_t to_result(int status);
