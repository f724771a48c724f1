// The signals a BBS sends and the idle wait of the Linux host.
#include "host/idle.h"

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/host/fossil_test_line.h"

namespace {

struct idle_test : fossil_port_test {};

TEST_F(idle_test, sigterm_asks_for_a_stop_sighup_also_for_a_hang_up_and_sigpipe_does_nothing) {
    raise(SIGPIPE);  // still alive: ignored
    EXPECT_FALSE(host_stop_requested());
    raise(SIGTERM);
    EXPECT_TRUE(host_stop_requested());
    EXPECT_FALSE(linux_hangup_received);
    linux_stop_requested = 0;
    raise(SIGHUP);
    EXPECT_TRUE(host_stop_requested());
    EXPECT_TRUE(linux_hangup_received);
}

TEST_F(idle_test, the_wait_first_writes_what_the_caller_has_not_been_sent) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    configure("fd:" + std::to_string(fds[0]));
    ASSERT_EQ(fossil(init), fossil_signature);
    send_text("prompt: ");
    EXPECT_FALSE(has_input(fds[1]));
    host_idle();
    EXPECT_EQ(read_bytes(fds[1], 8), "prompt: ");
    fossil(deinit);
    close(fds[0]);
    close(fds[1]);
}

}  // namespace
