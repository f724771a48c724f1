// The time of a test as the sysop's records give it.
#pragma once
#include <cstdint>

// Writes the calendar time seconds (since 1970, 64 bits wide) as local time
// in ISO 8601 with its UTC offset, "2026-12-25T18:32:03+01:00", to out
// (capacity bytes with its NUL; 26 is enough); false when it does not fit or the time
// cannot be had.
bool record_local_time(int64_t seconds, char* out, int capacity);
