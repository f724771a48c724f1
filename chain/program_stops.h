// The stops the door and the BBS send a chain program (TERM, HUP, INT):
// taken as requests to the runner, so that every way out is the program's
// own, and passed on at the end as the same signal.
#pragma once

// Catches the stops as chain_request_stop; SIGPIPE is ignored.
void program_stops_catch();

// Ends the program by the stop it was sent, so its parent sees a stopped
// child.
[[noreturn]] void program_stops_die();
