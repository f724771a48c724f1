/*
 * Picks the table row that matches a program's result and prints it to the caller part by part,
 * with words from the test filled in.
 */
#include "app/result_table.h"

#include <cstdio>

#include "app/app_state.h"
#include "door/door.h"

const result_row& find_result_row(const result_row* rows, int count, int16_t result) {
    for (int i = 0; i < count - 1; ++i)
        if (result >= rows[i].lowest && result <= rows[i].highest) return rows[i];
    // Returned without a look at its range, so count must be at least 1.
    return rows[count - 1];
}

void show_result_row(const result_row& row, const message_words& words) {
    for (const message_part& part : row.parts) {
        // Parts a table leaves out have null text.
        if (part.text == nullptr) break;
        if (part.colour != no_colour) door_set_attrib(part.colour);
        if (part.then_colour != no_colour) door_set_attrib(part.then_colour);
        const char* word = part.fill == fill_file_name   ? app.file_name
                           : part.fill == fill_extension ? words.extension
                           : part.fill == fill_program   ? words.program
                                                         : "";
        // The name is caller text: an argument, never the format.
        char text[message_text_capacity];
        std::snprintf(text, sizeof text, "%s%s%s", part.text, word,
                      part.text_after != nullptr ? part.text_after : "");
        door_printf("%s", text);
    }
}

// Clamped, because a plain cast would wrap 65536 to 0, which the scan tables show as no viruses;
// here it becomes 32767.
int16_t to_result(int status) {
    if (status > INT16_MAX) return INT16_MAX;
    if (status < INT16_MIN) return INT16_MIN;
    return static_cast<int16_t>(status);
}
