// The signals a BBS sends and the idle wait of the Linux host.
#include "host/idle.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include "host/linux/view.h"
#include "tests/host/fossil_test_line.h"

namespace {

// The wait also draws the local view and watches the local keyboard: both
// are kept off the terminal the tests may run in.
struct idle_test : fossil_port_test {
    int keys[2] = {-1, -1};
    int null_fd = -1;
    void SetUp() override {
        ASSERT_EQ(pipe(keys), 0);
        null_fd = open("/dev/null", O_WRONLY);
        linux_keyboard_use_fd(keys[0]);
        view_use_fds(null_fd, null_fd);
    }
    void TearDown() override {
        fossil_port_test::TearDown();
        close(keys[0]);
        close(keys[1]);
        close(null_fd);
    }
};

TEST_F(idle_test, sigterm_asks_for_a_stop_sighup_also_for_a_hang_up_and_sigpipe_does_nothing) {
    raise(SIGPIPE);  // still alive: ignored
    EXPECT_FALSE(host_stop_requested());
    raise(SIGTERM);
    EXPECT_TRUE(host_stop_requested());
    EXPECT_FALSE(linux_hangup_received);
    linux_stop_forget();
    raise(SIGHUP);
    EXPECT_TRUE(host_stop_requested());
    EXPECT_TRUE(linux_hangup_received);
}

TEST_F(idle_test, the_wait_first_writes_what_the_caller_has_not_been_sent) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    configure("fd:" + std::to_string(fds[0]));
    ASSERT_EQ(fossil(fossil_fn_init), fossil_signature);
    send_text("prompt: ");
    EXPECT_FALSE(has_input(fds[1]));
    host_idle();
    EXPECT_EQ(read_bytes(fds[1], 8), "prompt: ");
    fossil(fossil_fn_deinit);
    close(fds[0]);
    close(fds[1]);
}

}  // namespace
