// The signals a BBS sends its door: SIGHUP when the caller's line drops,
// SIGTERM before a SIGKILL. Both ask the door to end as on lost carrier.
#include <signal.h>

#include "host/linux/linux_host.h"

volatile std::sig_atomic_t linux_stop_requested = 0;
volatile std::sig_atomic_t linux_hangup_received = 0;

namespace {

void on_stop_signal(int signal_number) {
    if (signal_number == SIGHUP) linux_hangup_received = 1;
    linux_stop_requested = 1;
}

// Installed at load, so no entry point depends on main() having run.
struct signals_at_load {
    signals_at_load() { linux_signals_install(); }
} installed_at_load;

}  // namespace

void linux_signals_install() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
    // No SA_RESTART: a poll() or a sleep in progress returns at once, so the
    // door ends well within the time the BBS gives it.
    struct sigaction stop {};
    stop.sa_handler = on_stop_signal;
    sigemptyset(&stop.sa_mask);
    stop.sa_flags = 0;
    sigaction(SIGHUP, &stop, nullptr);
    sigaction(SIGTERM, &stop, nullptr);
}
