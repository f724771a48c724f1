// The short sleep of a pause gives way at once to a stop.
#include <gtest/gtest.h>

#include <chrono>

#include "host/dos.h"
#include "host/linux/linux_host.h"

namespace {

TEST(dos_nap_test, sleeps_no_more_once_a_stop_was_asked) {
    linux_signals_install();
    linux_stop_requested = 1;
    auto started = std::chrono::steady_clock::now();
    // Two hundred real naps would take ten seconds.
    for (int i = 0; i < 200; ++i) dos_nap();
    auto took = std::chrono::steady_clock::now() - started;
    linux_stop_forget();
    EXPECT_LT(took, std::chrono::seconds(5));
}

}  // namespace
