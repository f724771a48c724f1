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

}  // namespace
