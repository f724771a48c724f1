#include "chain/runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>

extern char** environ;

namespace {

// Time a stopped group has between SIGTERM and SIGKILL.
constexpr double stop_grace_seconds = 1.0;
// How often to look again where no process descriptor can be had.
constexpr int fallback_poll_ms = 20;
// Where the child's own descriptors are parked while 0, 1 and 2 are set.
constexpr int parked_fd_floor = 10;

volatile sig_atomic_t stop_signal_number = 0;
// The write end of the pipe that wakes a waiting run; -1 until one exists.
std::atomic<int> stop_wake_fd{-1};
int stop_wait_fd = -1;
static_assert(std::atomic<int>::is_always_lock_free, "a stop request writes it from a handler");

// Makes the pipe a stop request wakes a waiting run through, once.
void make_stop_pipe() {
    if (stop_wait_fd >= 0) return;
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;
    stop_wait_fd = ends[0];
    stop_wake_fd.store(ends[1]);
}

// The tool chain_run waits for, for chain_end_running from inside a watch.
struct running_tool {
    pid_t pid;    // -1 when none runs
    int pidfd;    // -1 when the system gives none
    bool ended;   // chain_end_running stopped and reaped it
};
running_tool running = {-1, -1, false};

// Milliseconds until a monotonic time, rounded up, never below 0.
int ms_until(double when) {
    const double left = (when - chain_now()) * 1000.0;
    if (left <= 0) return 0;
    if (left > 1e9) return 1'000'000'000;
    return static_cast<int>(std::ceil(left));
}

// In the forked child: only async-signal-safe calls from here to exec.
[[noreturn]] void become_tool(const char* const* argv, const run_limits& limits, int input_fd,
                              int output_fd, int error_fd, int report_fd, pid_t parent) {
    // A group of its own, so that stopping it reaches all it starts.
    setpgid(0, 0);
    // Ended by the kernel with the program that runs it, however that one
    // ends (a door killed with SIGKILL included); one that died before this
    // line is not waited for.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    if (limits.file_size_cap > 0) {
        struct rlimit cap = {limits.file_size_cap, limits.file_size_cap};
        setrlimit(RLIMIT_FSIZE, &cap);
    }
    // The handlers of this program are not the tool's; a write past the
    // size cap fails as a full disk would instead of killing the tool.
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    for (int number = 1; number < NSIG; ++number) {
        action.sa_handler = number == SIGXFSZ ? SIG_IGN : SIG_DFL;
        sigaction(number, &action, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);

    // Parked above 2 first, so that setting one of 0-2 cannot close another.
    const int wanted[3] = {input_fd, output_fd >= 0 ? output_fd : 2, error_fd >= 0 ? error_fd : 2};
    int parked[3];
    for (int i = 0; i < 3; ++i) {
        parked[i] = fcntl(wanted[i], F_DUPFD, parked_fd_floor);
        if (parked[i] < 0) break;
    }
    int error = 0;
    for (int i = 0; i < 3 && error == 0; ++i)
        if (parked[i] < 0 || dup2(parked[i], i) < 0) error = errno != 0 ? errno : EBADF;
    // Nothing else this program holds goes along.
    if (error == 0 && close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
        const long limit = sysconf(_SC_OPEN_MAX);
        for (long fd = 3; fd < limit; ++fd) fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    }
    if (error == 0) {
        execve(argv[0], const_cast<char* const*>(argv), environ);
        error = errno;
    }
    const ssize_t ignored = write(report_fd, &error, sizeof error);
    (void)ignored;
    _exit(127);
}

// Answers the errno the child reported, or 0 once its program runs.
int read_start_error(int fd) {
    int error = 0;
    for (;;) {
        const ssize_t got = read(fd, &error, sizeof error);
        if (got >= 0) return got == static_cast<ssize_t>(sizeof error) ? error : 0;
        if (errno != EINTR) return 0;
    }
}

// True once the child has ended; it is left unreaped (WNOWAIT), so its
// process id and its group's stay taken while the group is signalled.
bool has_ended(pid_t pid) {
    for (;;) {
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0)
            return info.si_pid == pid;
        if (errno != EINTR) return true;
    }
}

// Waits for the child to end, stopping its group at the deadline or on a
// stop request: SIGTERM, then SIGKILL once the grace time is over.
void wait_for_end(pid_t pid, const run_limits& limits, run_result* result,
                  const run_watch* watch) {
    running = running_tool{pid, static_cast<int>(syscall(SYS_pidfd_open, pid, 0)), false};
    bool stopping = false;
    bool killed = false;
    double kill_at = 0;
    int wake_fd = watch != nullptr ? watch->wake_fd : -1;
    while (!has_ended(pid)) {
        if (watch != nullptr) {
            const bool stop = watch->should_stop != nullptr && watch->should_stop();
            if (watch->watch != nullptr) watch->watch();
            if (running.ended) return;
            if (stop && !stopping) {
                stopping = true;
                result->stopped = true;
                kill(-pid, SIGTERM);
                kill_at = chain_now() + stop_grace_seconds;
            }
        }
        if (!stopping && (stop_signal_number != 0 || chain_now() >= limits.deadline)) {
            stopping = true;
            result->stopped = stop_signal_number != 0;
            result->timed_out = !result->stopped;
            kill(-pid, SIGTERM);
            kill_at = chain_now() + stop_grace_seconds;
        }
        if (stopping && !killed && chain_now() >= kill_at) {
            kill(-pid, SIGKILL);
            killed = true;
        }
        int timeout = killed ? -1 : ms_until(stopping ? kill_at : limits.deadline);
        if (running.pidfd < 0 && (timeout < 0 || timeout > fallback_poll_ms)) timeout = fallback_poll_ms;
        if (watch != nullptr && (timeout < 0 || timeout > watch->interval_ms)) timeout = watch->interval_ms;
        // Once stopping, the stop pipe stays readable: only the child counts.
        struct pollfd fds[3] = {{running.pidfd, POLLIN, 0},
                                {stopping ? -1 : stop_wait_fd, POLLIN, 0},
                                {stopping ? -1 : wake_fd, POLLIN, 0}};
        if (poll(fds, 3, timeout) > 0 && fds[2].revents != 0) wake_fd = -1;
    }
}

// Forgets the running tool once it is reaped.
void forget_running() {
    if (running.pidfd >= 0) close(running.pidfd);
    running = running_tool{-1, -1, false};
}

// The door's count of a wait status.
int status_of(int wait_status) {
    if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
    if (WIFSIGNALED(wait_status) && WTERMSIG(wait_status) == SIGINT) return run_interrupted;
    return run_signalled;
}

}  // namespace

double chain_now() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void chain_request_stop(int signal_number) {
    const int saved = errno;
    if (stop_signal_number == 0) stop_signal_number = signal_number != 0 ? signal_number : SIGTERM;
    const int fd = stop_wake_fd.load();
    if (fd >= 0) {
        const char byte = 1;
        const ssize_t ignored = write(fd, &byte, 1);
        (void)ignored;
    }
    errno = saved;
}

int chain_stop_signal() {
    return stop_signal_number;
}

void chain_run(const char* const* argv, const run_limits& limits, int input_fd, int output_fd,
               int error_fd, run_result* result, const run_watch* watch) {
    *result = run_result{run_not_started, false, false};
    if (argv == nullptr || argv[0] == nullptr || argv[0][0] != '/') return;
    make_stop_pipe();
    if (stop_signal_number != 0) {
        result->stopped = true;
        return;
    }
    if (chain_now() >= limits.deadline) {
        result->timed_out = true;
        return;
    }
    const int null_fd = input_fd >= 0 ? -1 : open("/dev/null", O_RDONLY | O_CLOEXEC);
    int report[2];
    if (input_fd < 0 && null_fd < 0) return;
    if (pipe2(report, O_CLOEXEC) != 0) {
        if (null_fd >= 0) close(null_fd);
        return;
    }
    // No handler of this program runs in the child before it resets them.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &before);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0)
        become_tool(argv, limits, input_fd >= 0 ? input_fd : null_fd, output_fd, error_fd,
                    report[1], parent);
    // Set from both sides, so that the group exists whichever runs first.
    if (pid > 0) setpgid(pid, pid);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    if (null_fd >= 0) close(null_fd);
    close(report[1]);
    if (pid < 0) {
        close(report[0]);
        return;
    }
    const int start_error = read_start_error(report[0]);
    close(report[0]);
    if (start_error == 0) wait_for_end(pid, limits, result, watch);
    if (running.ended) {
        // Stopped and reaped from inside the watch.
        forget_running();
        result->stopped = true;
        result->status = run_signalled;
        return;
    }
    // Whatever the tool left in its group ends with it; the unreaped child
    // keeps the group's id from being taken by another meanwhile.
    kill(-pid, SIGKILL);
    int wait_status = 0;
    while (waitpid(pid, &wait_status, 0) < 0) {
        if (errno != EINTR) {
            forget_running();
            result->status = run_signalled;
            return;
        }
    }
    forget_running();
    result->status = start_error != 0 ? run_not_started : status_of(wait_status);
}

int chain_end_running() {
    if (running.pid < 0 || running.ended) return 0;
    const double began = chain_now();
    const pid_t pid = running.pid;
    kill(-pid, SIGTERM);
    const double kill_at = began + stop_grace_seconds;
    while (!has_ended(pid) && chain_now() < kill_at) {
        struct pollfd ended = {running.pidfd, POLLIN, 0};
        const int left = ms_until(kill_at);
        poll(&ended, 1, running.pidfd >= 0 ? left : (left < fallback_poll_ms ? left : fallback_poll_ms));
    }
    // What is left of its group goes with it.
    kill(-pid, SIGKILL);
    int wait_status = 0;
    while (waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
    }
    running.ended = true;
    return static_cast<int>((chain_now() - began) * 1000.0);
}
