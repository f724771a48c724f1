/*
 * Keeps the first stop signal in a flag that ordinary code polls; the handler only notes and
 * forwards, and the program ends later, outside it.
 */
#include "check/stop_signal.h"

#include <signal.h>

#include <csignal>
#include <cstdlib>

#include "chain/runner.h"

namespace {

// sweep.cpp blocks the same three from its own list; keep both alike.
const int stop_signals[] = {SIGTERM, SIGINT, SIGHUP};

volatile std::sig_atomic_t asked = 0;

void on_stop(int signal_number) {
    if (asked == 0) asked = signal_number;
    chain_request_stop(signal_number);
}

}  // namespace

void stop_signal_catch() {
    struct sigaction action {};
    action.sa_handler = on_stop;
    sigemptyset(&action.sa_mask);
    for (int s : stop_signals) sigaction(s, &action, nullptr);
}

int stop_signal_number() {
    return asked;
}

void stop_signal_die() {
    const int signal_number = asked != 0 ? asked : SIGTERM;
    // With on_stop still installed, raise would only run the handler again.
    signal(signal_number, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal_number);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal_number);
    std::_Exit(128 + signal_number);
}
