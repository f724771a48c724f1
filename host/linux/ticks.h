// The BIOS timer from the monotonic clock: the PC's timer chip counts at
// 1193182 Hz and the BIOS ticks every 65536 counts, about 18.2065 a second.
#pragma once
#include <time.h>

#include <cstdint>

// Whole ticks in a span of time.
uint64_t ticks_in(int64_t seconds, long nanoseconds);

// The span of time from the count's start at which its ticks-th tick
// begins: the first nanosecond at which ticks_in gives ticks.
void ticks_span_of(uint64_t ticks, int64_t* seconds, long* nanoseconds);

// The CLOCK_MONOTONIC time at which tick_count() reaches tick, the same
// for every call about one tick, so a timer set for it need not be set
// again; a tick gone by is due now, one more than an hour ahead an hour
// ahead.
timespec ticks_monotonic_at(uint32_t tick);
