// The one runner of real tools: results as the door counts them, the whole
// group stopped at the deadline, on a stop request and when the tool ends,
// the file size cap as a failed write, only the descriptors given, and the
// watch's passes.
#include "chain/runner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/waits.h"
#include "zip_fixture.h"

namespace {

using zip_fixture::fresh_dir;
using zip_fixture::read_file;

// Runs a shell script with the given limits and descriptors.
run_result run_script(const std::string& script, double seconds = 30, uint64_t cap = 0,
                      int input_fd = -1, int output_fd = -1, int error_fd = -1) {
    const char* argv[] = {"/bin/sh", "-c", script.c_str(), nullptr};
    run_result result;
    chain_run(argv, run_limits{chain_now() + seconds, cap}, input_fd, output_fd, error_fd, &result);
    return result;
}

// Waits for a process this test adopted as subreaper; true when a signal
// ended it (the runner stopped it) rather than its own end.
bool ended_by_signal(const std::string& pid_file) {
    const pid_t pid = static_cast<pid_t>(std::atoi(read_file(pid_file).c_str()));
    if (pid <= 0) return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    return WIFSIGNALED(status);
}

TEST(ChainRun, CountsResultsAsTheDoorDoes) {
    const struct {
        const char* script;
        int status;
    } cases[] = {
        {"exit 0", 0},
        {"exit 3", 3},
        {"exit 255", 255},
        {"kill -INT $$", run_interrupted},
        {"kill -TERM $$", run_signalled},
        {"kill -KILL $$", run_signalled},
    };
    for (const auto& c : cases) {
        const run_result r = run_script(c.script);
        EXPECT_EQ(r.status, c.status) << c.script;
        EXPECT_FALSE(r.timed_out) << c.script;
        EXPECT_FALSE(r.stopped) << c.script;
    }
}

TEST(ChainRun, ProgramsThatCannotRunAreNotStarted) {
    const std::string dir = fresh_dir("runner-test");
    const std::string plain = dir + "/not-executable";
    std::ofstream(plain) << "#!/bin/sh\nexit 0\n";
    const std::string missing = dir + "/missing";
    for (const char* path : {plain.c_str(), missing.c_str(), "sh", "bin/sh"}) {
        const char* argv[] = {path, nullptr};
        run_result r;
        chain_run(argv, run_limits{chain_now() + 30, 0}, -1, -1, -1, &r);
        EXPECT_EQ(r.status, run_not_started) << path;
    }
    // A deadline already past starts nothing.
    const run_result late = run_script("exit 0", -1);
    EXPECT_EQ(late.status, run_not_started);
    EXPECT_TRUE(late.timed_out);
}

TEST(ChainRun, TheDeadlineStopsTheWholeGroup) {
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    const std::string dir = fresh_dir("runner-test");
    // The tool ignores SIGTERM, as does the grandchild it starts: only the
    // SIGKILL after the grace time ends them.
    const stub_gate never(dir + "/never");
    const std::string script = "trap '' TERM; " + never.wait_command() + " & echo $! >" + dir + "/pid; wait; exit 0";
    const run_result r = run_script(script, 0.2);
    EXPECT_TRUE(r.timed_out);
    EXPECT_FALSE(r.stopped);
    EXPECT_EQ(r.status, run_signalled);
    EXPECT_TRUE(ended_by_signal(dir + "/pid"));
}

TEST(ChainRun, NothingOfTheGroupOutlivesATool) {
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    const std::string dir = fresh_dir("runner-test");
    const stub_gate never(dir + "/never");
    const run_result r = run_script(never.wait_command() + " & echo $! >" + dir + "/pid; exit 0");
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(r.timed_out);
    EXPECT_TRUE(ended_by_signal(dir + "/pid"));
}

TEST(ChainRun, AWritePastTheFileSizeCapFails) {
    const std::string dir = fresh_dir("runner-test");
    const std::string script = "head -c 5000 /dev/zero >" + dir + "/out; echo $? >" + dir + "/rc";
    const run_result r = run_script(script, 30, 1000);
    // The tool goes on after the failed write instead of dying of SIGXFSZ.
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(read_file(dir + "/rc"), "0\n");
    struct stat st;
    ASSERT_EQ(stat((dir + "/out").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 1000);
}

TEST(ChainRun, TheToolGetsTheGivenDescriptorsAndNoOthers) {
    const std::string dir = fresh_dir("runner-test");
    const int input = open((dir + "/in").c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(input, 0);
    ASSERT_EQ(write(input, "skip:the input\n", 15), 15);
    ASSERT_EQ(lseek(input, 5, SEEK_SET), 5);
    const int output = open((dir + "/out").c_str(), O_WRONLY | O_CREAT, 0600);
    const int error = open((dir + "/err").c_str(), O_WRONLY | O_CREAT, 0600);
    // Left open without close-on-exec, as a careless caller would.
    const int stray = open("/dev/null", O_RDONLY);
    ASSERT_GE(stray, 3);
    // Each descriptor this program holds is looked for in the tool.
    std::string held;
    for (int fd : {input, output, error, stray}) held += " " + std::to_string(fd);
    const run_result r = run_script(
        "cat; for n in" + held + "; do [ -e /proc/$$/fd/$n ] && echo $n; done; echo err >&2", 30, 0,
        input, output, error);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(dir + "/out"), "the input\n");
    EXPECT_EQ(read_file(dir + "/err"), "err\n");

    // Without an input it reads /dev/null, and its output goes with its
    // errors where they are sent.
    const int both = open((dir + "/both").c_str(), O_WRONLY | O_CREAT, 0600);
    const run_result quiet = run_script("cat; echo out; echo err >&2", 30, 0, -1, both, both);
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(read_file(dir + "/both"), "out\nerr\n");
    for (int fd : {input, output, error, stray, both}) close(fd);
}

// What the watch of the wake test sees: its passes, and the gate it lets
// the tool through on its second.
int wake_passes = 0;
const stub_gate* wake_gate = nullptr;

void count_pass() {
    if (++wake_passes == 2) wake_gate->let_through();
}

TEST(ChainRun, AWakeDescriptorMakesAPassAtOnceAndOnlyOnce) {
    const std::string dir = fresh_dir("runner-test");
    const stub_gate go(dir + "/go");
    wake_gate = &go;
    wake_passes = 0;
    int wake[2];
    ASSERT_EQ(pipe(wake), 0);
    ASSERT_EQ(write(wake[1], "x", 1), 1);
    // Without the wake the second pass would come at the deadline; a wake
    // watched after it fired, still readable, would make pass after pass.
    const run_watch watch = {nullptr, count_pass, 600'000, wake[0]};
    const std::string script = go.wait_command();
    const char* argv[] = {"/bin/sh", "-c", script.c_str(), nullptr};
    run_result r;
    chain_run(argv, run_limits{chain_now() + 30, 0}, -1, -1, -1, &r, &watch);
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(wake_passes, 2);
    close(wake[0]);
    close(wake[1]);
}

// The stop request's handler, as a program installs it.
void on_stop(int signal_number) {
    chain_request_stop(signal_number);
}

TEST(ChainRunDeathTest, AStopRequestEndsTheToolAndAllLaterRuns) {
    // In a process of its own: a stop request lasts for the program's life.
    EXPECT_EXIT(
        {
            struct sigaction action {};
            action.sa_handler = on_stop;
            sigaction(SIGUSR1, &action, nullptr);
            // The tool asks for the stop itself, then waits to be stopped.
            const stub_gate never(fresh_dir("runner-test") + "/never");
            const run_result r = run_script("kill -USR1 $PPID; " + never.wait_command());
            const bool ended = r.stopped && !r.timed_out && r.status == run_signalled &&
                               chain_stop_signal() == SIGUSR1;
            const run_result later = run_script("exit 0");
            std::exit(ended && later.stopped && later.status == run_not_started ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
