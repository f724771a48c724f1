// The short sleep of a pause gives way at once to a stop.
#include <sys/resource.h>

#include <gtest/gtest.h>

#include "host/dos.h"
#include "host/linux/linux_host.h"

namespace {

// Times this thread has given the processor away, as a sleep does.
long given_away() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
}

TEST(dos_nap_test, sleeps_no_more_once_a_stop_was_asked) {
    linux_signals_install();
    linux_stop_requested = 1;
    constexpr int naps = 200;
    const long before = given_away();
    // A nap that slept would give the processor away each time.
    for (int i = 0; i < naps; ++i) dos_nap();
    const long slept = given_away() - before;
    linux_stop_forget();
    EXPECT_LT(slept, naps);
}

}  // namespace
