// A stop from the BBS or the sysop (SIGTERM, SIGINT, SIGHUP): noted by the
// handler, seen by whoever waits, and ended by the same signal once the
// private directory is gone.
#pragma once

// Catches the stops; called once at the start.
void stop_signal_catch();

// The signal that asked for a stop, or 0.
int stop_signal_number();

// A descriptor that turns readable once a stop was asked for, for poll.
int stop_signal_fd();

// Blocks the stops around a fork, and lets them through again.
void stop_signal_block();
void stop_signal_unblock();

// In a forked child before exec: the default handlers, nothing blocked.
void stop_signal_reset_in_child();

// Ends the program by the signal that asked for the stop.
[[noreturn]] void stop_signal_die();
