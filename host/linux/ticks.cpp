// tick_count() as a BIOS keeps it, from CLOCK_MONOTONIC.
#include "host/linux/ticks.h"

#include <time.h>

#include "host/bios.h"

namespace {

constexpr uint64_t timer_hz = 1193182;  // counts of the PC's timer chip a second
constexpr int counts_per_tick_shift = 16;
constexpr uint64_t counts_per_tick = uint64_t{1} << counts_per_tick_shift;
constexpr uint64_t nanoseconds_per_second = 1'000'000'000;
constexpr long nanoseconds_per_ms = 1'000'000;
constexpr int64_t seconds_per_day = 86400;

bool started = false;
timespec start_time{};
uint32_t start_ticks = 0;

uint64_t counts_in(int64_t seconds, long nanoseconds) {
    return static_cast<uint64_t>(seconds) * timer_hz +
           static_cast<uint64_t>(nanoseconds) * timer_hz / nanoseconds_per_second;
}

void elapsed(int64_t* seconds, long* nanoseconds) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    *seconds = static_cast<int64_t>(now.tv_sec - start_time.tv_sec);
    *nanoseconds = now.tv_nsec - start_time.tv_nsec;
    if (*nanoseconds < 0) {
        *nanoseconds += static_cast<long>(nanoseconds_per_second);
        --*seconds;
    }
}

// The count a BIOS would show now: ticks since local midnight.
uint32_t ticks_since_midnight() {
    timespec wall{};
    clock_gettime(CLOCK_REALTIME, &wall);
    struct tm local {};
    localtime_r(&wall.tv_sec, &local);
    int64_t second_of_day = (local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec;
    if (second_of_day >= seconds_per_day) second_of_day = seconds_per_day - 1;  // a leap second
    return static_cast<uint32_t>(ticks_in(second_of_day, wall.tv_nsec));
}

void start() {
    if (started) return;
    started = true;
    start_ticks = ticks_since_midnight();
    clock_gettime(CLOCK_MONOTONIC, &start_time);
}

}  // namespace

uint64_t ticks_in(int64_t seconds, long nanoseconds) {
    return counts_in(seconds, nanoseconds) >> counts_per_tick_shift;
}

int ticks_ms_to_next(int64_t seconds, long nanoseconds) {
    uint64_t left = counts_per_tick - counts_in(seconds, nanoseconds) % counts_per_tick;
    uint64_t ns = (left * nanoseconds_per_second + timer_hz - 1) / timer_hz;
    return static_cast<int>((ns + nanoseconds_per_ms - 1) / nanoseconds_per_ms);
}

int ticks_ms_until_next_tick() {
    start();
    int64_t seconds;
    long nanoseconds;
    elapsed(&seconds, &nanoseconds);
    return ticks_ms_to_next(seconds, nanoseconds);
}

int ticks_ms_until(uint32_t tick) {
    start();
    int64_t seconds;
    long nanoseconds;
    elapsed(&seconds, &nanoseconds);
    const uint64_t counts = counts_in(seconds, nanoseconds);
    const uint64_t ticks_now = counts >> counts_per_tick_shift;
    int64_t ahead = static_cast<int32_t>(tick - (start_ticks + static_cast<uint32_t>(ticks_now)));
    if (ahead <= 0) return 0;
    // An hour at most, which keeps the sums below in 64 bits.
    constexpr int64_t ticks_per_hour = 3600 * timer_hz / counts_per_tick;
    if (ahead > ticks_per_hour) ahead = ticks_per_hour;
    const uint64_t left =
        ((ticks_now + static_cast<uint64_t>(ahead)) << counts_per_tick_shift) - counts;
    const uint64_t ns = (left * nanoseconds_per_second + timer_hz - 1) / timer_hz;
    return static_cast<int>((ns + nanoseconds_per_ms - 1) / nanoseconds_per_ms);
}

// Starts at the count since midnight of the first reading and then only
// goes up: it does not go back to 0 at midnight, so a session running over
// midnight keeps its minutes and its inactivity time.
uint32_t tick_count() {
    start();
    int64_t seconds;
    long nanoseconds;
    elapsed(&seconds, &nanoseconds);
    return start_ticks + static_cast<uint32_t>(ticks_in(seconds, nanoseconds));
}
