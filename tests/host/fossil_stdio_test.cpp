// The serial driver on standard input and output: a pseudo-terminal or a
// pair of pipes that the BBS relays. The test hands the back end its own
// descriptors in place of 0 and 1.
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "host/linux/fossil_port.h"
#include "tests/host/fossil_test_line.h"

namespace {

// The port is set to "stdio" here, and each fixture built on this one then hands over its
// descriptors with fossil_stdio_use. Both must happen before a test calls fossil_fn_init, which
// opens whatever is configured by then.
struct stdio_line : fossil_port_test {
    void SetUp() override { configure("stdio"); }
};

struct pty_line : stdio_line {
    int master = -1, slave = -1;
    void SetUp() override {
        stdio_line::SetUp();
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        // One terminal serves as both input and output, so the slave is given twice. The tests
        // play the relay on the master.
        fossil_stdio_use(slave, slave);
    }
    void TearDown() override {
        // The driver is reset while the slave is still open, so whatever it does to its
        // descriptors cannot hit a number that has been closed or reused.
        stdio_line::TearDown();
        if (master >= 0) close(master);
        close(slave);
    }
    termios modes() const {
        termios t{};
        tcgetattr(slave, &t);
        return t;
    }
};

struct pipe_line : stdio_line {
    int caller_in[2] = {-1, -1};   // the caller's bytes to the door
    int caller_out[2] = {-1, -1};  // the door's bytes to the caller
    void SetUp() override {
        stdio_line::SetUp();
        ASSERT_EQ(pipe(caller_in), 0);
        ASSERT_EQ(pipe(caller_out), 0);
        // The driver gets the read end of one pipe and the write end of the other. The test keeps
        // caller_in[1] to type into and caller_out[0] to read from.
        fossil_stdio_use(caller_in[0], caller_out[1]);
    }
    void TearDown() override {
        stdio_line::TearDown();
        for (int fd : {caller_in[0], caller_in[1], caller_out[0], caller_out[1]})
            if (fd >= 0) close(fd);
    }
};

// Compares the four flag words only; control characters such as VMIN and the line speeds take no
// part.
bool same_modes(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag;
}

TEST_F(pty_line, the_terminal_is_raw_while_the_door_runs_and_as_it_was_after) {
    termios before = modes();
    int flags_before = fcntl(slave, F_GETFL);
    ASSERT_EQ(fossil(fossil_fn_init), fossil_signature);
    termios during = modes();
    EXPECT_EQ(during.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(during.c_oflag & OPOST, 0u) << "the door's \\n\\r would become \\r\\n\\r";
    // ICRNL would turn the caller's CR into LF, and IXON would swallow Ctrl-S and Ctrl-Q as flow
    // control.
    EXPECT_EQ(during.c_iflag & (ICRNL | IXON), 0u);
    EXPECT_EQ(during.c_cc[VMIN], 1);
    // O_NONBLOCK belongs to the open terminal, not to one descriptor number, so every process
    // sharing that open sees it. This is why deinit has to put the old flags back.
    EXPECT_NE(fcntl(slave, F_GETFL) & O_NONBLOCK, 0);
    fossil(fossil_fn_deinit);
    EXPECT_TRUE(same_modes(modes(), before));
    EXPECT_EQ(fcntl(slave, F_GETFL), flags_before);
}

TEST_F(pty_line, bytes_pass_both_ways_untranslated) {
    ASSERT_EQ(fossil(fossil_fn_init), fossil_signature);
    send_text("\n\rA\x1b[0m\xfe");
    wait_pass();
    EXPECT_EQ(read_bytes(master, 8), "\n\rA\x1b[0m\xfe");
    ASSERT_EQ(write(master, "ok\r\x03", 4), 4);
    // The terminal passes the bytes on in its own time: wait on them.
    std::string got;
    while (got.size() < 4 && wait_readable(slave)) got += take_received();
    EXPECT_EQ(got, "ok\r\x03") << "CR and Ctrl-C reach the door as bytes";
}

TEST_F(pty_line, the_relay_closing_its_side_is_lost_carrier) {
    ASSERT_EQ(fossil(fossil_fn_init), fossil_signature);
    EXPECT_TRUE(carrier());
    close(master);
    // Marks the master as closed, so TearDown does not close the same number twice.
    master = -1;
    EXPECT_FALSE(wait_pass() & fossil_status_carrier);
}

TEST_F(pty_line, sighup_is_lost_carrier_and_a_stop_request) {
    ASSERT_EQ(fossil(fossil_fn_init), fossil_signature);
    // raise returns only after the handler has run, so the next lines need no wait. The master is
    // still open: the signal alone drops the carrier.
    raise(SIGHUP);
    EXPECT_FALSE(carrier());
    EXPECT_TRUE(linux_stop_requested);
}

TEST_F(pty_line, standard_error_on_the_same_terminal_is_the_callers_too) {
    ASSERT_EQ(fossil(fossil_fn_init), fossil_signature);
    std::string name = ttyname(slave);
    // A second open gives another number for the same terminal, so the match cannot rest on the
    // number. O_NOCTTY keeps it from becoming the test's controlling terminal.
    int other_open = open(name.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(other_open, 0);
    EXPECT_TRUE(linux_fossil_uses_fd(other_open));
    EXPECT_FALSE(linux_fossil_uses_fd(master));
    close(other_open);
}

TEST_F(pipe_line, pipes_keep_their_modes_and_carry_bytes) {
    ASSERT_EQ(fossil(fossil_fn_init), fossil_signature);
    send_text("hello");
    wait_pass();
    EXPECT_EQ(read_bytes(caller_out[0], 5), "hello");
    ASSERT_EQ(write(caller_in[1], "x\r", 2), 2);
    EXPECT_EQ(take_received(), "x\r");
    fossil(fossil_fn_deinit);
    EXPECT_EQ(fcntl(caller_in[0], F_GETFL) & O_NONBLOCK, 0);
    EXPECT_EQ(fcntl(caller_out[1], F_GETFL) & O_NONBLOCK, 0);
}

TEST_F(pipe_line, end_of_input_or_a_closed_reader_is_lost_carrier) {
    for (bool input_ends : {true, false}) {
        SCOPED_TRACE(input_ends ? "input ended" : "reader gone");
        // Each round needs fresh pipes and a driver as at load. The first round discards the
        // unused set the framework made, and the framework tears down the last.
        TearDown();
        SetUp();
        ASSERT_EQ(fossil(fossil_fn_init), fossil_signature);
        // A reference, so that the -1 below lands in the fixture's array and TearDown skips that
        // end.
        int& end = input_ends ? caller_in[1] : caller_out[0];
        close(end);
        end = -1;
        send_text("lost?");
        wait_pass();  // a reader gone shows when the door's output is written
        EXPECT_FALSE(carrier());
    }
}

TEST_F(pipe_line, hang_up_closes_the_callers_pipes_and_leaves_dev_null_in_their_place) {
    ASSERT_EQ(fossil(fossil_fn_init), fossil_signature);
    send_text("bye");
    // AL 0 drops DTR, which hangs up. "bye" may still be buffered, so it has to be written before
    // the pipe is let go.
    fossil(fossil_fn_set_dtr, 0, 0);
    EXPECT_EQ(read_bytes(caller_out[0], 3), "bye");
    EXPECT_TRUE(reaches_end(caller_out[0]));
    struct stat null_node {
    }, in_now{}, out_now{};
    stat("/dev/null", &null_node);
    fstat(caller_in[0], &in_now);
    fstat(caller_out[1], &out_now);
    // st_rdev names the device behind a character node, so equal values mean that both numbers are
    // still open, now on the null device.
    EXPECT_EQ(in_now.st_rdev, null_node.st_rdev);
    EXPECT_EQ(out_now.st_rdev, null_node.st_rdev);
    EXPECT_FALSE(carrier());
}

TEST_F(stdio_line, a_closed_standard_input_is_no_connection) {
    int closed[2];
    ASSERT_EQ(pipe(closed), 0);
    close(closed[0]);
    fossil_stdio_use(closed[0], closed[1]);
    EXPECT_EQ(fossil(fossil_fn_init), 0);
    // This number is open, but only for writing, so init has to look at the access mode as well as
    // at whether the descriptor exists.
    fossil_stdio_use(closed[1], closed[1]);
    EXPECT_EQ(fossil(fossil_fn_init), 0) << "a write end is no input";
    close(closed[1]);
}

}  // namespace
