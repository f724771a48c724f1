// Giving the processor away while the door waits for the caller or the
// sysop, one tick at most.
#include "host/idle.h"

#include <poll.h>

#include "host/linux/linux_host.h"
#include "host/linux/ticks.h"

void host_idle() {
    linux_signals_install();
    linux_fossil_flush();
    linux_view_flush();
    if (linux_stop_requested) return;
    bool ready = false;
    pollfd waits[2];
    int count = 0;
    int line = linux_fossil_wait_fd(&ready);
    int keyboard = linux_keyboard_wait_fd(&ready);
    if (ready) return;
    if (line >= 0) waits[count++] = {line, POLLIN, 0};
    if (keyboard >= 0 && keyboard != line) waits[count++] = {keyboard, POLLIN, 0};
    // A signal cuts the wait short (EINTR); the door's next pass sees why.
    poll(waits, static_cast<nfds_t>(count), ticks_ms_until_next_tick());
}

bool host_stop_requested() {
    linux_signals_install();
    return linux_stop_requested != 0;
}
