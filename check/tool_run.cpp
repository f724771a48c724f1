#include "check/tool_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "check/stop_signal.h"

extern char** environ;

namespace {

// An adapter passes a stop on to its tool and waits for it; after this it
// and all it started are killed.
constexpr long stop_grace_ms = 3000;
// How often to look again where no process descriptor can be had.
constexpr int fallback_poll_ms = 20;

long now_ms() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000L + now.tv_nsec / 1'000'000;
}

// The name part of "NAME=value".
std::string name_of(const std::string& setting) {
    return setting.substr(0, setting.find('='));
}

// This program's environment with the settings in place of any variable
// of the same name: an inherited TORMALI_REPORT never reaches a tool.
std::vector<std::string> environment_with(const std::vector<std::string>& settings) {
    std::vector<std::string> out;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        bool replaced = false;
        for (const std::string& s : settings)
            if (name_of(text) == name_of(s)) replaced = true;
        if (!replaced) out.push_back(text);
    }
    out.insert(out.end(), settings.begin(), settings.end());
    return out;
}

// In the forked child: only async-signal-safe calls from here to exec.
[[noreturn]] void become_tool(const char* path, char* const* argv, char* const* envp, int null_fd,
                              int report_fd) {
    setpgid(0, 0);
    stop_signal_reset_in_child();
    dup2(null_fd, 0);
    dup2(2, 1);
    if (report_fd != 3) {
        dup2(report_fd, 3);
        report_fd = 3;
    }
    close_range(4, ~0U, 0);
    fcntl(report_fd, F_SETFD, FD_CLOEXEC);
    execve(path, argv, envp);
    const int error = errno;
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

// Waits until the child has ended (not yet reaped, so its group is still
// its own), stopping the group when a stop is asked for.
void wait_for_end(pid_t pid, bool* stopped) {
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    long kill_at = 0;
    bool killed = false;
    for (;;) {
        siginfo_t info{};
        const int waited = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
        if (waited == 0 && info.si_pid == pid) break;
        if (waited != 0 && errno != EINTR) break;
        if (stop_signal_number() != 0 && !*stopped) {
            *stopped = true;
            kill(-pid, SIGTERM);
            kill_at = now_ms() + stop_grace_ms;
        }
        int timeout = pidfd >= 0 ? -1 : fallback_poll_ms;
        if (*stopped && !killed) {
            const long left = kill_at - now_ms();
            if (left <= 0) {
                kill(-pid, SIGKILL);
                killed = true;
            } else if (timeout < 0 || left < timeout) {
                timeout = static_cast<int>(left);
            }
        }
        struct pollfd fds[2] = {{stop_signal_fd(), POLLIN, 0}, {pidfd, POLLIN, 0}};
        // Once stopping, the stop's pipe stays readable: only the child counts.
        if (*stopped) fds[0].fd = -1;
        poll(fds, 2, timeout);
    }
    // What is left of its group goes with it on a stop.
    if (*stopped) kill(-pid, SIGKILL);
    if (pidfd >= 0) close(pidfd);
}

}  // namespace

int tool_run(const std::string& program, const std::vector<std::string>& arguments,
             const std::vector<std::string>& settings, bool* stopped) {
    *stopped = false;
    std::vector<std::string> words = {program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment = environment_with(settings);
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);

    const int null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    int report[2];
    if (null_fd < 0) return tool_not_started;
    if (pipe2(report, O_CLOEXEC) != 0) {
        close(null_fd);
        return tool_not_started;
    }
    // A stop between fork and the child's own handlers waits for them.
    stop_signal_block();
    const pid_t pid = fork();
    if (pid == 0) become_tool(program.c_str(), argv.data(), envp.data(), null_fd, report[1]);
    if (pid > 0) setpgid(pid, pid);
    stop_signal_unblock();
    close(null_fd);
    close(report[1]);
    if (pid < 0) {
        close(report[0]);
        return tool_not_started;
    }
    const int start_error = read_start_error(report[0]);
    close(report[0]);
    wait_for_end(pid, stopped);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return tool_signalled;
    }
    if (start_error != 0) return tool_not_started;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) return tool_interrupted;
    return tool_signalled;
}
