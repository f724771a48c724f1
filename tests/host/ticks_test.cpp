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

TEST(ticks, a_tick_begins_at_the_first_nanosecond_its_count_is_in) {
    for (uint64_t tick : {uint64_t{0}, uint64_t{1}, uint64_t{17}, uint64_t{18}, uint64_t{1092},
                          uint64_t{1093}, uint64_t{65543}, uint64_t{11011298}}) {
        int64_t seconds;
        long nanoseconds;
        ticks_span_of(tick, &seconds, &nanoseconds);
        EXPECT_EQ(ticks_in(seconds, nanoseconds), tick);
        if (tick == 0) continue;
        if (nanoseconds == 0) {
            nanoseconds = 1'000'000'000;
            --seconds;
        }
        EXPECT_EQ(ticks_in(seconds, nanoseconds - 1), tick - 1) << "a nanosecond before " << tick;
    }
}

// Nanoseconds from now to a CLOCK_MONOTONIC time.
int64_t ns_from_now(const timespec& at) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(at.tv_sec - now.tv_sec) * 1'000'000'000 + (at.tv_nsec - now.tv_nsec);
}

TEST(ticks, the_time_of_a_tick_ahead_is_the_same_each_time_and_never_past_an_hour) {
    const uint32_t now = tick_count();
    const timespec minute = ticks_monotonic_at(now + 1092);
    const timespec again = ticks_monotonic_at(now + 1092);
    EXPECT_EQ(minute.tv_sec, again.tv_sec);
    EXPECT_EQ(minute.tv_nsec, again.tv_nsec) << "a timer set for it need not be set again";
    // A minute of the caller's time, 1092 ticks: a whole minute, less at
    // most the part of a tick gone by.
    EXPECT_GE(ns_from_now(minute) / 1'000'000, 59'920);
    EXPECT_LE(ns_from_now(minute) / 1'000'000, 59'980);
    EXPECT_LE(ns_from_now(ticks_monotonic_at(now)), 0);
    EXPECT_LE(ns_from_now(ticks_monotonic_at(now - 5)), 0) << "a tick gone by is due at once";
    EXPECT_EQ(ns_from_now(ticks_monotonic_at(now + 0x7FFFFFFF)) / 1'000'000'000, 3599)
        << "held at an hour";
    EXPECT_LE(ns_from_now(ticks_monotonic_at(now + 0x80000000u)), 0)
        << "half the count round is behind";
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
