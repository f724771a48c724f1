// The one way the test chain runs a real tool: no shell between, no
// standard input, a process group of its own, the size cap set on the
// child itself (RLIMIT_FSIZE), the time left of the test's cap, and the
// whole group stopped on every way out.
#pragma once
#include <cstdint>

// Results as the door counts them: 0-255 the exit code, 256 an end by
// SIGINT, 512 by another signal, -1 not started.
constexpr int run_not_started = -1;
constexpr int run_interrupted = 256;
constexpr int run_signalled = 512;

struct run_limits {
    double deadline;         // monotonic seconds (chain_now) when it is stopped
    uint64_t file_size_cap;  // the largest file it may write; 0: no cap
};

struct run_result {
    int status;      // as above
    bool timed_out;  // the deadline stopped it
    bool stopped;    // a stop request ended it
};

// Monotonic seconds.
double chain_now();

// Runs argv[0], an absolute path, with argv (null-terminated) and this
// program's environment. Its standard input is input_fd (a file a stream
// is read from, positioned where it starts), or /dev/null when -1. Its
// standard output goes to output_fd, and its standard error to error_fd;
// either stays this program's standard error when -1. Waits until
// it has ended; at the deadline or on a stop request its group gets
// SIGTERM, then SIGKILL a second later, and nothing of the group is left.
// What a program does while its tool runs (the door watching its caller):
// on every pass, at least every interval_ms, should_stop is asked first
// (true stops the tool's group, as a stop request does), then watch does
// the program's own work, which may end the tool with chain_end_running
// (and then, usually, the program). Either may be null. A wake_fd makes a
// pass at once when it turns readable (once: it is not watched after).
struct run_watch {
    bool (*should_stop)();
    void (*watch)();
    int interval_ms;
    int wake_fd = -1;
};

void chain_run(const char* const* argv, const run_limits& limits, int input_fd, int output_fd,
               int error_fd, run_result* result, const run_watch* watch = nullptr);

// From inside a watch: stops the tool chain_run waits for (SIGTERM to its
// group, SIGKILL after the grace time) and reaps it; chain_run then answers
// it as stopped. Answers the milliseconds it took, 0 when none runs.
int chain_end_running();

// A stop request from a signal handler (async-signal-safe), and whether
// one came.
void chain_request_stop(int signal_number);
int chain_stop_signal();
