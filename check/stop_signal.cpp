#include "check/stop_signal.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

namespace {

const int stop_signals[] = {SIGTERM, SIGINT, SIGHUP};

volatile std::sig_atomic_t asked = 0;
// A pipe written once by the handler: poll wakes on it.
int stop_pipe[2] = {-1, -1};

void on_stop(int signal_number) {
    if (asked == 0) {
        asked = signal_number;
        const char byte = 1;
        const ssize_t ignored = write(stop_pipe[1], &byte, 1);
        (void)ignored;
    }
}

sigset_t stop_set() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : stop_signals) sigaddset(&set, s);
    return set;
}

}  // namespace

void stop_signal_catch() {
    if (pipe2(stop_pipe, O_CLOEXEC | O_NONBLOCK) != 0) std::abort();
    struct sigaction action {};
    action.sa_handler = on_stop;
    sigemptyset(&action.sa_mask);
    for (int s : stop_signals) sigaction(s, &action, nullptr);
}

int stop_signal_number() {
    return asked;
}

int stop_signal_fd() {
    return stop_pipe[0];
}

void stop_signal_block() {
    const sigset_t set = stop_set();
    sigprocmask(SIG_BLOCK, &set, nullptr);
}

void stop_signal_unblock() {
    const sigset_t set = stop_set();
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

void stop_signal_reset_in_child() {
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    for (int s : stop_signals) sigaction(s, &default_action, nullptr);
    // An ignored SIGPIPE of whoever started this program is not the tools'.
    sigaction(SIGPIPE, &default_action, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

void stop_signal_die() {
    const int signal_number = asked != 0 ? asked : SIGTERM;
    signal(signal_number, SIG_DFL);
    stop_signal_unblock();
    raise(signal_number);
    std::_Exit(128 + signal_number);
}
