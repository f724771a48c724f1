// The sysop's status lines, given to the local console: the caller's name
// in code page 437 (a drop file may write it in UTF-8), the minutes, the
// two switches and the hot keys that change them.
#include "door/status_line.h"

#include <cstdio>

#include "door/door_control.h"
#include "host/dos/cp437.h"

namespace {

// Up and Down arrows are code page 437's 18h and 19h.
const char hot_keys_line[] =
    " Alt-H hang up  Alt-L lock out  Alt-D to BBS  Alt-K keys  Alt-N next  \x18\x19 time";
static_assert(sizeof hot_keys_line - 1 <= console_status_length);

const char format_caller_line[] = " %-35.35s %5d min left  Keys %-3s  Next %-3s";

}  // namespace

status_line_state door_status_line{};

void door_status_line_reset() {
    door_status_line = status_line_state{};
}

void door_status_update() {
    const door_control_block& dc = door_control;
    status_line_state& s = door_status_line;
    if (s.shown && s.time_left == dc.time_left && s.caller_keyboard_on == dc.caller_keyboard_on &&
        s.sysop_next == dc.sysop_next)
        return;
    s.shown = true;
    s.time_left = dc.time_left;
    s.caller_keyboard_on = dc.caller_keyboard_on;
    s.sysop_next = dc.sysop_next;
    char name[sizeof dc.user_name];
    name_to_cp437(dc.user_name, name, sizeof name);
    std::snprintf(s.text[0], sizeof s.text[0], format_caller_line, name, dc.time_left,
                  dc.caller_keyboard_on ? "on" : "OFF", dc.sysop_next ? "yes" : "no");
    std::snprintf(s.text[1], sizeof s.text[1], "%s", hot_keys_line);
    for (int line = 0; line < console_status_lines; ++line) console_set_status(line, s.text[line]);
}
