#include "check/sweep.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "chain/runner.h"
#include "check/check_one.h"
#include "check/check_output.h"
#include "check/stop_signal.h"
#include "check/sweep_list.h"
#include "check/sweep_progress.h"
#include "check/sweep_summary.h"

namespace {

constexpr int read_chunk = 65536;
const int stop_signals[] = {SIGTERM, SIGINT, SIGHUP};

// One job: the process testing a file, and what it has sent so far.
struct job {
    pid_t pid = -1;
    int fd = -1;  // the read end of its answer's pipe
    size_t file = 0;
    std::string answer;
};

// What a job sends back, NUL after each field: its status, its output,
// then "v" before each virus and "r" before each reason. None of them can
// hold a NUL: they come from paths and the report's lines.
std::string encode(const check_answer& answer) {
    std::string out = std::to_string(answer.status) + '\0' + answer.output + '\0';
    for (const std::string& v : answer.viruses) out += "v" + v + '\0';
    for (const std::string& r : answer.reasons) out += "r" + r + '\0';
    return out;
}

// Reads a job's message; false when it is not whole (the job died first).
bool decode(const std::string& message, check_answer* answer) {
    std::vector<std::string> fields;
    for (size_t at = 0; at < message.size();) {
        const size_t end = message.find('\0', at);
        if (end == std::string::npos) return false;
        fields.push_back(message.substr(at, end - at));
        at = end + 1;
    }
    if (fields.size() < 2 || fields[0].empty()) return false;
    answer->status = static_cast<check_status>(std::atoi(fields[0].c_str()));
    answer->output = fields[1];
    for (size_t i = 2; i < fields.size(); ++i) {
        if (fields[i].empty()) return false;
        (fields[i][0] == 'v' ? answer->viruses : answer->reasons).push_back(fields[i].substr(1));
    }
    return true;
}

void write_all(int fd, const std::string& bytes) {
    for (size_t at = 0; at < bytes.size();) {
        const ssize_t put = write(fd, bytes.data() + at, bytes.size() - at);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return;
        at += static_cast<size_t>(put);
    }
}

// The stops, held back except while waiting, so none comes between a
// look at the flag and the wait.
void block_stops(int how, sigset_t* old) {
    sigset_t set;
    sigemptyset(&set);
    for (int s : stop_signals) sigaddset(&set, s);
    sigprocmask(how, &set, old);
}

// In the job's process: tests the file and sends the answer, then ends.
[[noreturn]] void run_job(const check_context& context, const check_settings& settings, bool json,
                          const std::string& path, int job_number, int answer_fd, int error_fd,
                          pid_t sweep) {
    // Ended by the kernel with the sweep, even by SIGKILL: its tools then
    // end with it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != sweep) _exit(0);
    if (error_fd >= 0) dup2(error_fd, STDERR_FILENO);
    setenv("TORMALI_CLAMD_SPREAD", std::to_string(job_number).c_str(), 1);
    block_stops(SIG_UNBLOCK, nullptr);
    if (stop_signal_number() != 0) stop_signal_die();
    check_answer answer;
    check_one(context, settings, json, path, &answer);
    write_all(answer_fd, encode(answer));
    std::fflush(stderr);
    _exit(0);
}

struct sweep_state {
    const check_context* context;
    const check_settings* settings;
    const sweep_options* options;
    const std::vector<std::string>* files;
    std::vector<job> jobs;
    size_t next = 0;
    size_t done = 0;
    int error_read = -1;   // the jobs' standard error, when the progress is drawn
    int error_write = -1;
    bool progress = false;
    double start = 0;
    sweep_summary summary;
};

void redraw(const sweep_state& s, const std::string& current) {
    if (!s.progress) return;
    const double elapsed = chain_now() - s.start;
    sweep_progress_draw(s.done, s.files->size(), elapsed > 0 ? static_cast<double>(s.done) / elapsed : 0,
                        current);
}

// Starts the next file in the free job slot; false when it could not.
bool start_job(sweep_state* s, int slot) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return false;
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t sweep = getpid();
    const size_t file = s->next;
    const pid_t pid = fork();
    if (pid == 0) {
        close(ends[0]);
        run_job(*s->context, *s->settings, s->options->json, (*s->files)[file], slot, ends[1],
                s->error_write, sweep);
    }
    close(ends[1]);
    if (pid < 0) {
        close(ends[0]);
        return false;
    }
    job& j = s->jobs[static_cast<size_t>(slot)];
    j.pid = pid;
    j.fd = ends[0];
    j.file = file;
    j.answer.clear();
    ++s->next;
    redraw(*s, (*s->files)[file]);
    return true;
}

// Shows what the jobs wrote to their standard error, above the progress.
void relay_errors(sweep_state* s) {
    char chunk[read_chunk];
    ssize_t got;
    bool any = false;
    while ((got = read(s->error_read, chunk, sizeof chunk)) > 0) {
        if (!any) sweep_progress_clear();
        any = true;
        write_all(STDERR_FILENO, std::string(chunk, static_cast<size_t>(got)));
    }
    if (any) redraw(*s, s->next > 0 ? (*s->files)[s->next - 1] : "");
}

// A job has ended: its answer is printed and counted.
void finish_job(sweep_state* s, job* j) {
    int status = 0;
    while (waitpid(j->pid, &status, 0) < 0 && errno == EINTR) {
    }
    close(j->fd);
    j->fd = -1;
    j->pid = -1;
    const std::string& path = (*s->files)[j->file];
    check_answer answer;
    if (!decode(j->answer, &answer)) {
        answer = check_answer{};
        answer.status = check_not_checked;
        answer.reasons = {WIFSIGNALED(status) ? "its test ended by signal " + std::to_string(WTERMSIG(status))
                                              : "its test ended without an answer"};
        answer.output = s->options->json ? "" : check_shown(path) + ": not checked: " + answer.reasons[0] + "\n";
    }
    ++s->done;
    if (s->progress) sweep_progress_clear();
    std::fwrite(answer.output.data(), 1, answer.output.size(), stdout);
    std::fflush(stdout);
    sweep_summary_add(&s->summary, path, answer);
    redraw(*s, s->next > 0 ? (*s->files)[s->next - 1] : path);
}

// Reads what the jobs sent; answers after a stop request or when one
// job has ended.
void wait_for_jobs(sweep_state* s, const sigset_t& waiting_mask) {
    std::vector<pollfd> fds;
    std::vector<job*> owners;
    for (job& j : s->jobs) {
        if (j.pid < 0) continue;
        fds.push_back({j.fd, POLLIN, 0});
        owners.push_back(&j);
    }
    if (s->error_read >= 0) fds.push_back({s->error_read, POLLIN, 0});
    if (ppoll(fds.data(), fds.size(), nullptr, &waiting_mask) < 0) return;
    if (s->error_read >= 0 && fds.back().revents != 0) relay_errors(s);
    for (size_t i = 0; i < owners.size(); ++i) {
        if (fds[i].revents == 0) continue;
        char chunk[read_chunk];
        const ssize_t got = read(fds[i].fd, chunk, sizeof chunk);
        if (got > 0)
            owners[i]->answer.append(chunk, static_cast<size_t>(got));
        else if (got == 0 || errno != EINTR)
            finish_job(s, owners[i]);
    }
}

// On a stop: every job gets it at once; each ends its tools and removes
// its directory; then this program ends by the signal.
[[noreturn]] void stop_jobs(sweep_state* s) {
    for (const job& j : s->jobs)
        if (j.pid > 0) kill(j.pid, stop_signal_number());
    for (const job& j : s->jobs)
        if (j.pid > 0)
            while (waitpid(j.pid, nullptr, 0) < 0 && errno == EINTR) {
            }
    if (s->progress) sweep_progress_clear();
    stop_signal_die();
}

int running(const sweep_state& s) {
    int count = 0;
    for (const job& j : s.jobs) count += j.pid > 0 ? 1 : 0;
    return count;
}

}  // namespace

int sweep_run(const check_context& context, const check_settings& settings,
              const std::vector<std::string>& roots, const sweep_options& options) {
    sweep_state s;
    s.context = &context;
    s.settings = &settings;
    s.options = &options;
    s.start = chain_now();
    sweep_listing listing;
    sweep_list(roots, &listing);
    s.files = &listing.files;
    for (const sweep_entry& skipped : listing.skipped)
        std::fprintf(stderr, "tormali-check: %s: skipped: %s\n", check_shown(skipped.path).c_str(),
                     skipped.why.c_str());
    s.summary.skipped = static_cast<int>(listing.skipped.size());
    for (const sweep_entry& unreadable : listing.unreadable) {
        check_answer answer;
        answer.status = check_not_checked;
        answer.reasons = {unreadable.why};
        sweep_summary_add(&s.summary, unreadable.path, answer);
        std::fprintf(stderr, "tormali-check: %s: not checked: %s\n", check_shown(unreadable.path).c_str(),
                     unreadable.why.c_str());
    }

    s.progress = sweep_progress_wanted();
    int error_ends[2];
    if (s.progress && pipe2(error_ends, O_CLOEXEC) == 0) {
        s.error_read = error_ends[0];
        s.error_write = error_ends[1];
        fcntl(s.error_read, F_SETFL, O_NONBLOCK);
    }
    s.jobs.resize(static_cast<size_t>(options.jobs));
    sigset_t waiting_mask;
    block_stops(SIG_BLOCK, &waiting_mask);
    redraw(s, "");
    for (;;) {
        if (stop_signal_number() != 0) stop_jobs(&s);
        for (int slot = 0; slot < options.jobs && s.next < s.files->size(); ++slot)
            if (s.jobs[static_cast<size_t>(slot)].pid < 0 && !start_job(&s, slot)) break;
        if (running(s) == 0) {
            if (s.next >= s.files->size()) break;
            // Not even one job could be started: the rest is not checked.
            for (; s.next < s.files->size(); ++s.next) {
                check_answer answer;
                answer.status = check_not_checked;
                answer.reasons = {std::string("no job could be started: ") + std::strerror(errno)};
                sweep_summary_add(&s.summary, (*s.files)[s.next], answer);
            }
            break;
        }
        wait_for_jobs(&s, waiting_mask);
    }
    if (s.error_read >= 0) {
        relay_errors(&s);
        close(s.error_read);
        close(s.error_write);
    }
    if (s.progress) sweep_progress_clear();
    block_stops(SIG_SETMASK, &waiting_mask);
    if (stop_signal_number() != 0) stop_signal_die();
    s.summary.seconds = chain_now() - s.start;
    sweep_summary_print(s.summary, options.json, stdout);
    std::fflush(stdout);
    return sweep_summary_status(s.summary);
}
