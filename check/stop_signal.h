// A stop from the BBS or the sysop (SIGTERM, SIGINT, SIGHUP): noted by the
// handler and passed on to the chain's runner, which stops the tool that
// runs; this program ends by the same signal once the private directory is
// gone.
#pragma once

// Catches the stops; called once at the start.
void stop_signal_catch();

// The signal that asked for a stop, or 0.
int stop_signal_number();

// Ends the program by the signal that asked for the stop.
[[noreturn]] void stop_signal_die();
