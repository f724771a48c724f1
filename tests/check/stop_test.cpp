// A stop from the BBS in the middle of a test: the tools are ended, the
// private directory is removed, and tormali-check ends by the signal.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/check/check_run.h"

namespace fs = std::filesystem;

namespace {

// Reads the line a stub writes into the pipe: its process id.
pid_t told_pid(int fd) {
    std::string said;
    if (!read_until(fd, "\n", 30, &said)) return -1;
    return static_cast<pid_t>(std::atoi(said.c_str()));
}

TEST_F(check_test, a_stop_ends_the_tools_and_leaves_no_directory) {
    const std::string dir = tmpdir.substr(0, tmpdir.rfind('/'));
    const std::string fifo = dir + "/running";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Read and write: the stub's open never waits, nor does a read see an end.
    const int fifo_fd = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(fifo_fd, 0);
    // An unzip that says it runs, with its process id, and hangs.
    const stub_gate never(dir + "/never");
    const std::string stub = dir + "/unzip";
    std::ofstream(stub) << "#!/bin/sh\necho $$ >'" << fifo << "'\n" << never.wait_command() << "\n";
    chmod(stub.c_str(), 0700);
    for (int signal_number : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(signal_number));
        check_process p = start({archive("CLEAN.ZIP"), archive("CLEAN.ARJ")}, {"TORMALI_UNZIP=" + stub});
        const pid_t tool = told_pid(fifo_fd);
        ASSERT_GT(tool, 0) << "the stub did not start";
        process_end tool_end(tool);
        EXPECT_EQ(entries_of(tmpdir).size(), 1u) << "the private directory is there while it runs";

        ASSERT_EQ(kill(p.pid, signal_number), 0);
        ASSERT_TRUE(p.wait(30)) << "tormali-check did not end after the stop";
        EXPECT_EQ(p.status, 128 + signal_number);
        EXPECT_TRUE(tool_end.within(10)) << "the hanging tool was not stopped";
        EXPECT_EQ(entries_of(tmpdir), std::vector<std::string>{});
        // The stop came before the first archive had its answer.
        EXPECT_EQ(p.out, "");
        EXPECT_FALSE(fs::exists(record));
    }
    close(fifo_fd);
}

// Killed with SIGKILL, tormali-check removes nothing: its tools end with
// it, and the private directory it left goes with the next run's start,
// before that run tests anything.
TEST_F(check_test, a_killed_runs_directory_goes_with_the_next_run) {
    const std::string dir = tmpdir.substr(0, tmpdir.rfind('/'));
    const std::string fifo = dir + "/running";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int fifo_fd = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(fifo_fd, 0);
    // An unzip that leaves a file in its TMPDIR, says it runs, and hangs.
    const stub_gate never(dir + "/never");
    const std::string stub = dir + "/unzip";
    std::ofstream(stub) << "#!/bin/sh\nhead -c 100000 /dev/zero >\"$TMPDIR/left\"\necho $$ >'" << fifo << "'\n"
                        << never.wait_command() << "\n";
    chmod(stub.c_str(), 0700);
    check_process killed = start({archive("CLEAN.ZIP")}, {"TORMALI_UNZIP=" + stub});
    const pid_t tool = told_pid(fifo_fd);
    ASSERT_GT(tool, 0) << "the stub did not start";
    process_end tool_end(tool);
    const std::vector<std::string> left = entries_of(tmpdir);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(left[0].starts_with("tormali-check." + std::to_string(killed.pid) + ".")) << left[0];

    ASSERT_EQ(kill(killed.pid, SIGKILL), 0);
    ASSERT_TRUE(killed.wait(30));
    EXPECT_EQ(killed.status, 128 + SIGKILL);
    EXPECT_TRUE(tool_end.within(10)) << "the tool outlived the run that started it";
    EXPECT_EQ(entries_of(tmpdir), left) << "a killed run removes nothing";

    check_process next = run({archive("CLEAN.ZIP")});
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(entries_of(tmpdir), std::vector<std::string>{});
    close(fifo_fd);
}

}  // namespace
