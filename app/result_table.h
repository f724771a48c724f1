// Tables that turn an external program's result into what the caller is
// shown and what the test does next.
#pragma once
#include <cstdint>

constexpr int16_t no_colour = -1;

// A word a message takes from the test when it is shown.
enum fill_word : uint8_t {
    fill_none,
    fill_file_name,  // the caller's file name
    fill_extension,  // the extension under test: "ZIP", "LZH"
    fill_program,    // the extractor as the caller is told of it: "PKUNZIP"
};

// One colour step and one text of a message: text, the word, then
// text_after, shown as one.
struct message_part {
    int16_t colour;       // set first, or no_colour
    int16_t then_colour;  // set right after it with nothing between, or no_colour
    const char* text;
    fill_word fill = fill_none;
    const char* text_after = nullptr;
};

// What the words of a message stand for in this test.
struct message_words {
    const char* extension;
    const char* program;
};

// Longest message part with its word filled in.
constexpr int message_text_capacity = 128;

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
// Shows the row's parts in order, each with its colours first and its
// word filled in.
void show_result_row(const result_row& row, const message_words& words);
// A program's status as a 16-bit result, held at the ends of that range.
int16_t to_result(int status);
