// The sysop's terminal back as it was on every way out of the process: a
// normal end, a fatal signal, an exception that leaves main (which aborts).
// Hang-up and terminate signals end the door through dos_exit instead.
#include <signal.h>

#include <cerrno>
#include <cstdlib>

#include "host/linux/linux_host.h"
#include "host/linux/view.h"

namespace {

constexpr int fatal_signals[] = {SIGINT, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr int fatal_signal_count = sizeof fatal_signals / sizeof fatal_signals[0];

struct sigaction previous_actions[fatal_signal_count];

// Gives the terminal back, then lets the signal do what it did before us.
void on_fatal_signal(int signal_number) {
    const int saved_errno = errno;
    linux_view_restore();
    linux_keyboard_restore();
    for (int i = 0; i < fatal_signal_count; ++i)
        if (fatal_signals[i] == signal_number)
            sigaction(signal_number, &previous_actions[i], nullptr);
    errno = saved_errno;
    raise(signal_number);
}

void at_exit() {
    view_finish();
    linux_keyboard_restore();
}

}  // namespace

void linux_local_restore_install() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    std::atexit(at_exit);
    struct sigaction restore {};
    restore.sa_handler = on_fatal_signal;
    sigfillset(&restore.sa_mask);
    for (int i = 0; i < fatal_signal_count; ++i) {
        sigaction(fatal_signals[i], nullptr, &previous_actions[i]);
        // A signal the parent had ignored stays ignored.
        if (previous_actions[i].sa_handler == SIG_IGN) continue;
        sigaction(fatal_signals[i], &restore, nullptr);
    }
}
