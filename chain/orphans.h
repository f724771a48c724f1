// Tools that outlive the program that started them: a door or a
// tormali-check killed with SIGKILL cannot stop them, so every tool carries
// its owner's mark in its environment (inherited by all it starts, even
// past a new session), and the next run stops those whose owner is gone.
#pragma once

constexpr char owner_variable[] = "TORMALI_OWNER";

// Puts this program's owner mark (its pid and the kernel's start time of
// it, so that a reused pid is never taken for it) into its environment,
// for every tool it starts from now on; false when it cannot be had.
bool orphans_mark_owner();

// The kernel's start time of process pid (field 22 of /proc/PID/stat), or
// 0 when there is no such process: with the pid, it names one run of a
// program, however often the pid is used again.
unsigned long long orphans_start_time(long pid);

// Stops (SIGKILL) every process of this user that carries the owner mark
// of a program no longer running; answers how many were stopped.
int orphans_stop();
