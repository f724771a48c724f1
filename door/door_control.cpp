#include "door/door_control.h"

// Every record of the session layer, in static storage as the program loads it.
door_control_block door_control{};
drop_file_state drop_files{};
uint8_t session_started = 0;
poll_state door_poll_state{};
output_state door_output_state = output_state_at_load;
key_ring door_keys{};
