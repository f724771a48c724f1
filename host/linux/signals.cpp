// The signals a BBS sends its door: SIGHUP when the caller's line drops,
// SIGTERM before a SIGKILL. Both ask the door to end as on lost carrier.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include "host/linux/linux_host.h"

volatile std::sig_atomic_t linux_stop_requested = 0;
volatile std::sig_atomic_t linux_hangup_received = 0;

namespace {

// A pipe the stop signal writes to: a wait that watches its read end wakes
// for a signal that came just before it began, too.
int stop_pipe[2] = {-1, -1};

void on_stop_signal(int signal_number) {
    if (signal_number == SIGHUP) linux_hangup_received = 1;
    linux_stop_requested = 1;
    if (stop_pipe[1] < 0) return;
    const int saved = errno;
    const char byte = 0;
    const ssize_t ignored = write(stop_pipe[1], &byte, 1);
    (void)ignored;
    errno = saved;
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
    if (pipe2(stop_pipe, O_CLOEXEC | O_NONBLOCK) != 0) stop_pipe[0] = stop_pipe[1] = -1;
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

int linux_stop_fd() {
    linux_signals_install();
    return stop_pipe[0];
}

void linux_stop_forget() {
    linux_signals_install();
    char bytes[64];
    while (stop_pipe[0] >= 0 && read(stop_pipe[0], bytes, sizeof bytes) > 0) {
    }
    linux_stop_requested = 0;
    linux_hangup_received = 0;
}
