// The wait for the caller's line alone, as while the terminal is asked
// about its character set before the session's first pass.
#include <poll.h>

#include "host/idle.h"
#include "host/linux/linux_host.h"
#include "host/linux/ticks.h"

void host_idle_line(uint32_t tick) {
    linux_signals_install();
    linux_fossil_flush();
    linux_view_flush();
    if (linux_stop_requested) return;
    bool ready = false;
    const int line = linux_fossil_wait_fd(&ready);
    if (ready) return;
    int ms = ticks_ms_until(tick);
    const int carrier_look_ms = linux_fossil_wait_ms();
    if (carrier_look_ms >= 0 && carrier_look_ms < ms) ms = carrier_look_ms;
    pollfd waits[1] = {{line, POLLIN, 0}};
    linux_sleep(waits, line >= 0 ? 1 : 0, ms);
}
