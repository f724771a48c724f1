#include "door/door_control.h"

// The session record, in static storage as the program loads it; the
// other records live beside the code that uses them.
door_control_block door_control{};
uint8_t session_started = 0;

void door_control_reset() {
    door_control = door_control_block{};
    session_started = 0;
}

void door_reset() {
    door_control_reset();
    drop_files_reset();
    door_poll_reset();
    door_output_reset();
    door_keys_reset();
    door_exit_work_reset();
    door_status_line_reset();
}
