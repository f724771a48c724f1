// The BIOS tick count of the Linux host: the PC's rate, from the monotonic
// clock, never going back.
#include "host/linux/ticks.h"

#include <gtest/gtest.h>
#include <time.h>

#include "host/bios.h"

namespace {

TEST(ticks, spans_give_the_pc_timer_rate) {
    const struct {
        int64_t seconds;
        long nanoseconds;
        uint64_t ticks;
    } spans[] = {
        {0, 0, 0},
        {0, 54'925'000, 0},  // one tick is 54.9254 ms
        {0, 54'926'000, 1},
        {1, 0, 18},
        {10, 0, 182},
        {3600, 0, 65543},
        {86400, 0, 1573042},  // a day: a BIOS wraps at 1573040 (0x1800B0)
        {7 * 86400, 0, 11011298},
    };
    for (const auto& span : spans)
        EXPECT_EQ(ticks_in(span.seconds, span.nanoseconds), span.ticks)
            << span.seconds << " s " << span.nanoseconds << " ns";
}

TEST(ticks, the_wait_for_the_next_tick_is_never_short_and_never_past_one_tick) {
    EXPECT_EQ(ticks_ms_to_next(0, 0), 55);
    EXPECT_EQ(ticks_ms_to_next(0, 54'000'000), 1);
    EXPECT_EQ(ticks_ms_to_next(0, 54'926'000), 55) << "just after a tick the whole next one";
    for (long ns = 0; ns < 1'000'000'000; ns += 7'777'777) {
        int wait = ticks_ms_to_next(5, ns);
        EXPECT_GE(wait, 1);
        EXPECT_LE(wait, 55);
        uint64_t now = ticks_in(5, ns);
        long later = ns + wait * 1'000'000L;
        EXPECT_EQ(ticks_in(5 + later / 1'000'000'000, later % 1'000'000'000), now + 1) << ns;
    }
}

TEST(ticks, the_wait_for_a_tick_ahead_lasts_until_it_and_never_past_an_hour) {
    const uint32_t now = tick_count();
    EXPECT_EQ(ticks_ms_until(now), 0);
    EXPECT_EQ(ticks_ms_until(now - 5), 0) << "a tick gone by is due at once";
    const int one = ticks_ms_until(now + 1);
    EXPECT_GE(one, 0);
    EXPECT_LE(one, 55);
    // A minute of the caller's time, 1092 ticks: a whole minute, less at
    // most the part of a tick gone by.
    const int minute = ticks_ms_until(now + 1092);
    EXPECT_GE(minute, 59'920);
    EXPECT_LE(minute, 59'980);
    EXPECT_EQ(ticks_ms_until(now + 0x7FFFFFFF) / 1000, 3599) << "held at an hour";
    EXPECT_EQ(ticks_ms_until(now + 0x80000000u), 0) << "half the count round is behind";
}

TEST(ticks, tick_count_starts_like_a_bios_count_and_follows_the_clock) {
    timespec before{}, after{};
    clock_gettime(CLOCK_MONOTONIC, &before);
    uint32_t first = tick_count();
    uint32_t second = tick_count();
    clock_gettime(CLOCK_MONOTONIC, &after);
    EXPECT_LE(first, 0x1800B0u + 65543u) << "more than a day and an hour of ticks";
    int64_t seconds = after.tv_sec - before.tv_sec;
    long nanoseconds = after.tv_nsec - before.tv_nsec;
    if (nanoseconds < 0) {
        nanoseconds += 1'000'000'000;
        --seconds;
    }
    EXPECT_GE(second, first);
    EXPECT_LE(second - first, ticks_in(seconds, nanoseconds) + 1);
}

}  // namespace
