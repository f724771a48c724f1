// The BIOS timer from the monotonic clock: the PC's timer chip counts at
// 1193182 Hz and the BIOS ticks every 65536 counts, about 18.2065 a second.
#pragma once
#include <cstdint>

// Whole ticks in a span of time.
uint64_t ticks_in(int64_t seconds, long nanoseconds);

// Milliseconds from a span of time to the end of the tick it lies in,
// rounded up, so a wait of that long sees the next tick.
int ticks_ms_to_next(int64_t seconds, long nanoseconds);

// Milliseconds until tick_count() next changes (at most one tick's worth).
int ticks_ms_until_next_tick();

// Milliseconds until tick_count() reaches tick (0 when it has), rounded up;
// a tick more than an hour ahead counts as an hour ahead.
int ticks_ms_until(uint32_t tick);
