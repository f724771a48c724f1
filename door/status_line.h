// The sysop's status lines: who the caller is, the minutes left, what
// Alt-K and Alt-N have set, and the hot keys, kept up to date on the local
// side only.
#pragma once
#include <cstdint>

#include "host/console.h"

// What the status lines last showed, so a pass only redraws on a change.
struct status_line_state {
    bool shown;
    int16_t time_left;
    uint8_t caller_keyboard_on;
    uint8_t sysop_next;
    char text[console_status_lines][console_status_length + 1];
};
extern status_line_state door_status_line;

// Shows the status lines when what they tell has changed since last shown.
void door_status_update();
