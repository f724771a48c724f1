// The private directory one run of a program keeps its temporary files in
// (the door's area of a test, tormali-check's directory of an archive):
// made for this process, named after it, and removed with it. A run killed
// with SIGKILL cannot remove its own, so the name carries the owner's pid
// and start time, and the next run of the same kind removes every area
// whose owner is gone.
#pragma once
#include <cstddef>

constexpr size_t owned_area_path_capacity = 4096;

// Makes base/KIND.PID.START.XXXXXX (mkdtemp, mode 0700) for this process
// into path; false, with errno set, when it cannot be made or its name
// would not fit.
bool owned_area_make(const char* base, const char* kind, char (&path)[owned_area_path_capacity]);

// Removes the directory at path with everything in it; links inside are
// removed, never followed.
void owned_area_remove(const char* path);

// Removes every area of kind directly under base whose owner no longer
// runs: only directories (never a link) of this user, named exactly as
// owned_area_make names them. Answers how many went.
int owned_area_sweep(const char* base, const char* kind);
