// tick_count() as a BIOS keeps it, from CLOCK_MONOTONIC.
#include "host/linux/ticks.h"

#include <time.h>

#include "host/bios.h"

namespace {

constexpr uint64_t timer_hz = 1193182;  // counts of the PC's timer chip a second
constexpr int counts_per_tick_shift = 16;
constexpr uint64_t counts_per_tick = uint64_t{1} << counts_per_tick_shift;
constexpr uint64_t nanoseconds_per_second = 1'000'000'000;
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

void ticks_span_of(uint64_t ticks, int64_t* seconds, long* nanoseconds) {
    const uint64_t counts = ticks << counts_per_tick_shift;
    *seconds = static_cast<int64_t>(counts / timer_hz);
    // Rounded up: the tick has begun only once all its counts are in.
    *nanoseconds = static_cast<long>(
        ((counts % timer_hz) * nanoseconds_per_second + timer_hz - 1) / timer_hz);
}

timespec ticks_monotonic_at(uint32_t tick) {
    start();
    int64_t seconds;
    long nanoseconds;
    elapsed(&seconds, &nanoseconds);
    const uint64_t ticks_now = ticks_in(seconds, nanoseconds);
    int64_t ahead = static_cast<int32_t>(tick - (start_ticks + static_cast<uint32_t>(ticks_now)));
    if (ahead < 0) ahead = 0;
    constexpr int64_t ticks_per_hour = 3600 * timer_hz / counts_per_tick;
    if (ahead > ticks_per_hour) ahead = ticks_per_hour;
    ticks_span_of(ticks_now + static_cast<uint64_t>(ahead), &seconds, &nanoseconds);
    timespec at{start_time.tv_sec + static_cast<time_t>(seconds), start_time.tv_nsec + nanoseconds};
    if (at.tv_nsec >= static_cast<long>(nanoseconds_per_second)) {
        at.tv_nsec -= static_cast<long>(nanoseconds_per_second);
        ++at.tv_sec;
    }
    return at;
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
