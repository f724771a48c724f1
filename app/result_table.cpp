#include "app/result_table.h"

#include "app/app_state.h"
#include "door/door.h"

const char file_name_part[] = "\n\r %s ";

const result_row& find_result_row(const result_row* rows, int count, int16_t result) {
    for (int i = 0; i < count - 1; ++i)
        if (result >= rows[i].lowest && result <= rows[i].highest) return rows[i];
    return rows[count - 1];
}

void show_result_row(const result_row& row) {
    for (const message_part& part : row.parts) {
        if (part.text == nullptr) break;
        if (part.colour != no_colour) door_set_attrib(part.colour);
        if (part.then_colour != no_colour) door_set_attrib(part.then_colour);
        if (part.text == file_name_part)
            door_printf("\n\r %s ", app.file_name);  // the name is caller text: an argument only
        else
            door_printf("%s", part.text);
    }
}

int16_t to_result(int status) {
    if (status > INT16_MAX) return INT16_MAX;
    if (status < INT16_MIN) return INT16_MIN;
    return static_cast<int16_t>(status);
}
