/*
 * Turns termination signals into a request the runner polls, then lets the program end by that
 * same signal once its own cleanup is done.
 */
#include "chain/program_stops.h"

#include <signal.h>
#include <unistd.h>

#include <initializer_list>

#include "chain/runner.h"

namespace {

extern "C" void on_stop(int signal_number) {
    chain_request_stop(signal_number);
}

}  // namespace

void program_stops_catch() {
    struct sigaction action {};
    action.sa_handler = on_stop;
    sigemptyset(&action.sa_mask);
    for (int signal_number : {SIGTERM, SIGHUP, SIGINT}) sigaction(signal_number, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

void program_stops_die() {
    const int signal_number = chain_stop_signal();
    // The default action comes back first; otherwise raise would only run on_stop again.
    signal(signal_number, SIG_DFL);
    raise(signal_number);
    _exit(128 + signal_number);
}
