// One run of the door, from the configuration to the return to the BBS.
#pragma once

// Runs the door for the file area named by the first argument; every way
// out goes through door_exit.
[[noreturn]] void door_main_flow(int argument_count, const char* const* arguments);
