// The registers each FOSSIL call hands the driver, and what it answers.
#include "door/fossil.h"

#include <gtest/gtest.h>

#include <functional>

#include "tests/support/test_support.h"

namespace {

// Each wrapper is tried on three ports, so the function number, AL, BX and DX are all checked for
// every call. The expected values come from the rows and the port table.
TEST(fossil_calls, set_the_registers_of_their_function) {
    struct row {
        const char* what;
        // A common signature lets one loop drive wrappers with different parameters: each lambda
        // fixes the extra argument and leaves only the port open.
        std::function<uint16_t(int8_t)> call;
        uint8_t ah;
        uint8_t al;
    };
    const row rows[] = {
        {"init", [](int8_t p) { return fossil_init(p); }, 0x04, 0x00},
        {"set baud", [](int8_t p) { return fossil_set_baud(p, 0xA3); }, 0x00, 0xA3},
        {"send", [](int8_t p) { return fossil_send_char(p, 0xE9); }, 0x01, 0xE9},
        {"receive", [](int8_t p) { return fossil_receive_char(p); }, 0x02, 0x00},
        {"status", [](int8_t p) { return fossil_status(p); }, 0x03, 0x00},
        {"deinit", [](int8_t p) { return fossil_deinit(p); }, 0x05, 0x00},
        {"lower DTR", [](int8_t p) { return fossil_set_dtr(p, 0); }, 0x06, 0x00},
    };
    // COM0 (-1) must reach DX widened with its sign, not as 00FFh.
    const struct {
        int8_t port;
        uint16_t dx;
    } ports[] = {{0, 0x0000}, {1, 0x0001}, {-1, 0xFFFF}};

    for (const row& r : rows) {
        for (const auto& p : ports) {
            SCOPED_TRACE(std::string(r.what) + " port " + std::to_string(p.port));
            // Resetting on every pass keeps the recorded calls to this one, which the size check
            // and index 0 below rely on.
            fake_host_reset();
            fake_host.caller_sends = "x";
            const uint16_t ax = r.call(p.port);
            // Must be an ASSERT, since the next line indexes the first element.
            ASSERT_EQ(fake_host.fossil_calls.size(), 1u);
            const fossil_call& c = fake_host.fossil_calls[0];
            EXPECT_EQ(c.ah, r.ah);
            EXPECT_EQ(c.al, r.al);
            EXPECT_EQ(c.bx, 0);
            EXPECT_EQ(c.dx, p.dx);
            EXPECT_EQ(ax, c.ax);
        }
    }
}

TEST(fossil_calls, answers_reach_the_caller) {
    fake_host_reset();
    EXPECT_EQ(fossil_init(0), fossil_signature);
    fake_host.driver_installed = false;
    EXPECT_NE(fossil_init(0), fossil_signature);

    fake_host.caller_sends = "A";
    EXPECT_TRUE(fossil_status(0) & fossil_status_carrier);
    // Asking for the status does not consume the byte: it is still there for the receive call
    // below.
    EXPECT_TRUE(fossil_status(0) & fossil_status_byte_waiting);
    // Only the low byte is compared, because the character comes back in AL.
    EXPECT_EQ(fossil_receive_char(0) & 0xFF, 'A');
    EXPECT_FALSE(fossil_status(0) & fossil_status_byte_waiting);
    fake_host.carrier = false;
    EXPECT_FALSE(fossil_status(0) & fossil_status_carrier);
}

}  // namespace
