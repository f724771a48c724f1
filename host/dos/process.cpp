// Running a child program as DOS would, and waiting for it.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/dos.h"
#include "host/dos/lift_fd.h"
#include "host/dos/monotonic.h"
#include "host/host_hooks.h"

namespace {

constexpr int status_not_started = -1;
constexpr int status_interrupted = 256;  // ended by Ctrl-C
constexpr int status_signalled = 512;    // ended by any other signal

// Most words a command tail can hold: each takes a blank and a character.
constexpr int tail_word_capacity = dos_command_tail_capacity / 2;
// The host must be asked at least every 50 ms whether to stop.
constexpr int check_interval_ms = 40;
// Time a child has to end after SIGTERM before it gets SIGKILL.
constexpr long stop_grace_ms = 1000;
// Descriptors closed one by one where close_range is missing.
constexpr long closing_limit = 1 << 20;

const char* const program_suffixes[] = {"", ".COM", ".EXE"};

// The child's path and words, kept in place: nothing is allocated per run.
struct child_command {
    char path[dos_host_path_capacity];
    char words[tail_word_capacity][dos_host_path_capacity];
    char* argv[tail_word_capacity + 2];
};
child_command command;

// True when path is a regular file, through a link too.
bool is_program_file(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// Writes directory/name to out; false when it does not fit.
bool join(const char* directory, const char* name, char* out) {
    int length = std::snprintf(out, dos_host_path_capacity, "%s/%s", directory, name);
    return length >= 0 && length < dos_host_path_capacity;
}

// Looks in one directory for a file of that name, case ignored, and writes
// its path to out.
bool find_in(const char* directory, const char* name, char* out) {
    if (join(directory, name, out) && is_program_file(out)) return true;
    DIR* listing = opendir(directory);
    if (listing == nullptr) return false;
    bool found = false;
    while (dirent* entry = readdir(listing)) {
        if (strcasecmp(entry->d_name, name) != 0 || std::strcmp(entry->d_name, name) == 0) continue;
        if (join(directory, entry->d_name, out) && is_program_file(out)) {
            found = true;
            break;
        }
    }
    closedir(listing);
    return found;
}

// Tries name, then name.COM, then name.EXE in one directory.
bool find_in_directory(const char* directory, const char* name, char* out) {
    char candidate[dos_host_name_capacity];
    for (const char* suffix : program_suffixes) {
        int length = std::snprintf(candidate, sizeof candidate, "%s%s", name, suffix);
        if (length < 0 || length >= static_cast<int>(sizeof candidate)) continue;
        if (find_in(directory, candidate, out)) return true;
    }
    return false;
}

// Finds the program as DOS does: in the current directory, then in each
// PATH entry in turn (an empty one is the current directory).
bool find_program(const char* name, char* out) {
    if (find_in_directory(".", name, out)) return true;
    const char* path = std::getenv("PATH");
    if (path == nullptr) return false;
    for (const char* p = path;;) {
        const char* end = std::strchr(p, ':');
        if (end == nullptr) end = p + std::strlen(p);
        char directory[dos_host_path_capacity];
        size_t length = static_cast<size_t>(end - p);
        if (length == 0) {
            std::memcpy(directory, ".", 2);
        } else if (length < sizeof directory) {
            std::memcpy(directory, p, length);
            directory[length] = '\0';
        } else {
            directory[0] = '\0';
        }
        if (directory[0] != '\0' && find_in_directory(directory, name, out)) return true;
        if (*end == '\0') return false;
        p = end + 1;
    }
}

// Joins the arguments into a DOS command tail, each after one blank; false
// when the tail would not fit.
bool build_tail(const char* const* arguments, int count, char* tail) {
    int used = 0;
    for (int i = 0; i < count; ++i) {
        int length = static_cast<int>(std::strlen(arguments[i]));
        if (used + 1 + length > dos_command_tail_capacity) return false;
        tail[used++] = ' ';
        std::memcpy(tail + used, arguments[i], length);
        used += length;
    }
    tail[used] = '\0';
    return true;
}

// Blanks and tabs part the words of a command tail.
bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

// Splits the tail at blanks into the child's words, each backslash made a
// slash and each path spelled as it is on disk; answers the word count.
int split_tail(char* tail) {
    int count = 0;
    char* p = tail;
    while (count < tail_word_capacity) {
        while (is_blank(*p)) ++p;
        if (*p == '\0') break;
        char* start = p;
        for (; *p != '\0' && !is_blank(*p); ++p)
            if (*p == '\\') *p = '/';
        char ended = *p;
        *p = '\0';
        char* word = command.words[count];
        if (!dos_resolve_path(start, word, dos_host_path_capacity)) {
            std::memcpy(word, start, static_cast<size_t>(p - start) + 1);
        }
        *p = ended;
        command.argv[++count] = word;
    }
    command.argv[count + 1] = nullptr;
    return count;
}

struct child_plan {
    int null_fd;    // /dev/null, the child's standard input
    int output_fd;  // the child's standard output and error
    int report_fd;  // write end: errno when the program could not be run
    long open_limit;
};

// In the forked child: only async-signal-safe calls from here to exec.
[[noreturn]] void become_child(const child_plan& plan) {
    // A group of its own, so that stopping it reaches what it starts too.
    setpgid(0, 0);
    // An ignored SIGPIPE or a blocked signal of the door is not the child's.
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    for (int signal_number = 1; signal_number < NSIG; ++signal_number)
        sigaction(signal_number, &default_action, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);

    int output = plan.output_fd >= 0 ? plan.output_fd : plan.null_fd;
    if (output != 1) dup2(output, 1);
    if (output != 2) dup2(output, 2);
    dup2(plan.null_fd, 0);
    // Nothing of the caller's connection, nor any other descriptor, goes along.
    int report = plan.report_fd;
    bool closed =
        (report == 3 || close_range(3, report - 1, 0) == 0) && close_range(report + 1, ~0U, 0) == 0;
    if (!closed) {
        for (long fd = 3; fd < plan.open_limit; ++fd)
            if (fd != report) close(static_cast<int>(fd));
    }

    execv(command.path, command.argv);
    int error = errno;
    ssize_t ignored = write(report, &error, sizeof error);
    (void)ignored;
    _exit(127);
}

// Answers the errno the child reported, or 0 once its program runs.
int read_start_report(int report_fd) {
    int error = 0;
    for (;;) {
        ssize_t got = read(report_fd, &error, sizeof error);
        if (got >= 0) return got == static_cast<ssize_t>(sizeof error) ? error : 0;
        if (errno != EINTR) return 0;
    }
}

// Signals the child's group, or the child alone if it has none yet.
void signal_group(pid_t pid, int signal_number) {
    if (kill(-pid, signal_number) != 0) kill(pid, signal_number);
}

// The child now running, for a way out of the door from inside the watch.
struct running_child {
    pid_t pid;  // -1 when none runs
    int pidfd;  // -1 when the system gives none
};
running_child running = {-1, -1};

// The door's own work while a child runs.
void (*child_watch)() = nullptr;

// True once the child has ended; it is not reaped, so its process id, and
// its group's, stay taken (WNOWAIT) until the wait status is fetched.
bool has_ended(pid_t pid) {
    for (;;) {
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0)
            return info.si_pid == pid;
        // No such child left to wait for: nothing more will come of it.
        if (errno != EINTR) return true;
    }
}

// Sleeps up to ms, less when the child ends first.
void wait_a_little(int pidfd, int ms) {
    if (pidfd >= 0) {
        struct pollfd ended = {pidfd, POLLIN, 0};
        poll(&ended, 1, ms);
    } else {
        struct timespec pause = {0, 10'000'000};
        nanosleep(&pause, nullptr);
    }
}

// Reaps the child: its wait status, or -1 when it cannot be had.
int reap(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return status;
}

// Stops the child's group: SIGTERM, then SIGKILL to whatever is left once
// the child has ended or the grace time is over. Answers the wait status.
int stop_child(pid_t pid, int pidfd) {
    signal_group(pid, SIGTERM);
    const long kill_at = monotonic_ms() + stop_grace_ms;
    while (!has_ended(pid)) {
        const long left = kill_at - monotonic_ms();
        if (left <= 0) break;
        wait_a_little(pidfd, static_cast<int>(left < check_interval_ms ? left : check_interval_ms));
    }
    // What is left of its group goes with it when the door is stopping.
    signal_group(pid, SIGKILL);
    return reap(pid);
}

// Forgets the running child once it is reaped.
void forget_child() {
    if (running.pidfd >= 0) close(running.pidfd);
    running = running_child{-1, -1};
}

// Waits for the child to end, asking the host between short waits whether
// to stop it, and doing the door's work meanwhile. Answers the child's wait
// status, or -1 when it cannot be had.
int wait_for_child(pid_t pid) {
    // Called directly: this C library's header for it lacks C linkage.
    running = running_child{pid, static_cast<int>(syscall(SYS_pidfd_open, pid, 0))};
    for (;;) {
        if (has_ended(pid)) break;
        const bool stop = host_child_should_stop();
        // First, so that a door told to stop ends its own way, through
        // dos_end_child, rather than go on with a stopped child's result.
        if (child_watch != nullptr) child_watch();
        if (stop) {
            const int status = stop_child(pid, running.pidfd);
            forget_child();
            return status;
        }
        wait_a_little(running.pidfd, check_interval_ms);
    }
    const int status = reap(pid);
    forget_child();
    return status;
}

// The DOS status of a wait status.
int status_of(int wait_status) {
    if (wait_status == -1) return status_signalled;
    if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
    if (WIFSIGNALED(wait_status) && WTERMSIG(wait_status) == SIGINT) return status_interrupted;
    return status_signalled;
}

}  // namespace

void dos_set_child_watch(void (*watch)()) {
    child_watch = watch;
}

int32_t dos_end_child() {
    if (running.pid < 0) return 0;
    const long began = monotonic_ms();
    const pid_t pid = running.pid;
    // Taken first: a stop asked for while this one runs finds nothing to do.
    running.pid = -1;
    stop_child(pid, running.pidfd);
    forget_child();
    host_after_child();
    return static_cast<int32_t>(monotonic_ms() - began);
}

int run_and_wait(const char* program, const char* const* arguments, int count) {
    char name[dos_host_name_capacity];
    size_t name_length = std::strlen(program);
    while (name_length > 0 && program[name_length - 1] == ' ') --name_length;
    if (name_length == 0 || name_length >= sizeof name) return status_not_started;
    std::memcpy(name, program, name_length);
    name[name_length] = '\0';

    char tail[dos_command_tail_capacity + 1];
    if (!build_tail(arguments, count, tail)) return status_not_started;
    if (!find_program(name, command.path)) return status_not_started;
    command.argv[0] = command.path;
    split_tail(tail);

    int null_fd = lift_fd_above_standard(open("/dev/null", O_RDWR | O_CLOEXEC));
    int report[2];
    if (null_fd < 0 || pipe2(report, O_CLOEXEC) != 0) {
        if (null_fd >= 0) close(null_fd);
        return status_not_started;
    }
    report[0] = lift_fd_above_standard(report[0]);
    report[1] = lift_fd_above_standard(report[1]);
    struct rlimit files {};
    long open_limit = getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < closing_limit
                          ? static_cast<long>(files.rlim_cur)
                          : closing_limit;

    host_before_child();
    child_plan plan = {null_fd, host_child_output_fd(), report[1], open_limit};
    pid_t pid = report[0] >= 0 && report[1] >= 0 ? fork() : -1;
    if (pid == 0) become_child(plan);
    close(null_fd);
    if (report[1] >= 0) close(report[1]);
    if (pid < 0) {
        if (report[0] >= 0) close(report[0]);
        host_after_child();
        return status_not_started;
    }
    // Here as well as in the child, so the group is there for any signal.
    setpgid(pid, pid);
    int start_error = read_start_report(report[0]);
    close(report[0]);
    int wait_status = wait_for_child(pid);
    host_after_child();
    if (start_error != 0) return status_not_started;
    return status_of(wait_status);
}

bool dos_find_program(const char* program, char* host_path, int capacity) {
    char found[dos_host_path_capacity];
    if (!find_program(program, found)) return false;
    const size_t length = std::strlen(found);
    if (length + 1 > static_cast<size_t>(capacity)) return false;
    std::memcpy(host_path, found, length + 1);
    return true;
}
