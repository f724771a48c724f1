// A stop from the BBS in the middle of a test: the tools are ended, the
// private directory is removed, and tormali-check ends by the signal.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "tests/check/check_run.h"

namespace fs = std::filesystem;

namespace {

// Reads what a writer puts into the pipe, waiting at most seconds for it.
std::string read_pipe(int fd, int seconds) {
    struct pollfd ready = {fd, POLLIN, 0};
    if (poll(&ready, 1, seconds * 1000) != 1) return "";
    char buffer[64] = {};
    const ssize_t got = read(fd, buffer, sizeof buffer - 1);
    return got > 0 ? std::string(buffer, static_cast<size_t>(got)) : "";
}

TEST_F(check_test, a_stop_ends_the_tools_and_leaves_no_directory) {
    const std::string dir = tmpdir.substr(0, tmpdir.rfind('/'));
    const std::string fifo = dir + "/running";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Read and write: the stub's open never waits, nor does a read see an end.
    const int fifo_fd = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(fifo_fd, 0);
    // An unzip that says it runs, with its process id, and hangs.
    const std::string stub = dir + "/unzip";
    {
        std::FILE* f = std::fopen(stub.c_str(), "w");
        std::fprintf(f, "#!/bin/sh\necho $$ >'%s'\nexec sleep 300\n", fifo.c_str());
        std::fclose(f);
        chmod(stub.c_str(), 0700);
    }
    for (int signal_number : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(signal_number));
        check_process p = start({archive("CLEAN.ZIP"), archive("CLEAN.ARJ")}, {"TORMALI_UNZIP=" + stub});
        const std::string said = read_pipe(fifo_fd, 30);
        ASSERT_FALSE(said.empty()) << "the stub did not start";
        const pid_t tool = static_cast<pid_t>(std::atoi(said.c_str()));
        const int tool_fd = static_cast<int>(syscall(SYS_pidfd_open, tool, 0));
        ASSERT_GE(tool_fd, 0);
        EXPECT_EQ(entries_of(tmpdir).size(), 1u) << "the private directory is there while it runs";

        ASSERT_EQ(kill(p.pid, signal_number), 0);
        ASSERT_TRUE(p.wait(30)) << "tormali-check did not end after the stop";
        EXPECT_EQ(p.status, 128 + signal_number);
        struct pollfd ended = {tool_fd, POLLIN, 0};
        EXPECT_EQ(poll(&ended, 1, 10'000), 1) << "the hanging tool was not stopped";
        close(tool_fd);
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
    const std::string stub = dir + "/unzip";
    {
        std::FILE* f = std::fopen(stub.c_str(), "w");
        std::fprintf(f, "#!/bin/sh\nhead -c 100000 /dev/zero >\"$TMPDIR/left\"\necho $$ >'%s'\nexec sleep 300\n",
                     fifo.c_str());
        std::fclose(f);
        chmod(stub.c_str(), 0700);
    }
    check_process killed = start({archive("CLEAN.ZIP")}, {"TORMALI_UNZIP=" + stub});
    const std::string said = read_pipe(fifo_fd, 30);
    ASSERT_FALSE(said.empty()) << "the stub did not start";
    const int tool_fd = static_cast<int>(syscall(SYS_pidfd_open, std::atoi(said.c_str()), 0));
    ASSERT_GE(tool_fd, 0);
    const std::vector<std::string> left = entries_of(tmpdir);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(left[0].starts_with("tormali-check." + std::to_string(killed.pid) + ".")) << left[0];

    ASSERT_EQ(kill(killed.pid, SIGKILL), 0);
    ASSERT_TRUE(killed.wait(30));
    EXPECT_EQ(killed.status, 128 + SIGKILL);
    struct pollfd ended = {tool_fd, POLLIN, 0};
    EXPECT_EQ(poll(&ended, 1, 10'000), 1) << "the tool outlived the run that started it";
    close(tool_fd);
    EXPECT_EQ(entries_of(tmpdir), left) << "a killed run removes nothing";

    check_process next = run({archive("CLEAN.ZIP")});
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(entries_of(tmpdir), std::vector<std::string>{});
    close(fifo_fd);
}

}  // namespace
