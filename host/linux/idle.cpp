// Giving the processor away while the door waits for the caller or the
// sysop: asleep until something arrives or the door next has work.
#include "host/idle.h"

#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>
#include <signal.h>
#include <time.h>

#include <cstdint>
#include <initializer_list>

#include "host/linux/linux_host.h"
#include "host/linux/ticks.h"

namespace {

// The earliest tick told since the last wait.
struct wake_state {
    bool told;
    uint32_t tick;
};
wake_state wake{};

// Milliseconds the wait may last: to the tick told, else one tick, and no
// longer than an escape sequence typed at the keyboard may stay open or a
// serial line's carrier may go unlooked at.
int wait_ms() {
    int ms = wake.told ? ticks_ms_until(wake.tick) : ticks_ms_until_next_tick();
    wake.told = false;
    for (const int limit : {linux_keyboard_wait_ms(), linux_fossil_wait_ms()})
        if (limit >= 0 && limit < ms) ms = limit;
    return ms;
}

// The descriptors the wait watches besides its timer, at most.
constexpr int wait_capacity = 4;
// Waits this long or longer take the timer: poll's slack on a shorter one
// is under a millisecond.
constexpr int precise_from_ms = 1000;

// The wait's own timer: the kernel gives poll's timeout a slack of 0.1 %
// of it (60 ms on a minute's sleep, more than a tick, so every minute came
// a tick late), where a timer keeps to the task's slack of microseconds.
int wait_timer() {
    static const int timer = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    return timer;
}

// ppoll until a descriptor is ready or timeout_ms have passed, with the
// signal mask given; answers the descriptors ready, the timer's not counted.
int timed_poll(pollfd* waits, int count, int timeout_ms, const sigset_t* mask) {
    const int timer = timeout_ms >= precise_from_ms && count < wait_capacity ? wait_timer() : -1;
    const itimerspec at = {{0, 0}, {timeout_ms / 1000, (timeout_ms % 1000) * 1'000'000L}};
    if (timer < 0 || timerfd_settime(timer, 0, &at, nullptr) != 0) {
        const timespec timeout = {timeout_ms / 1000, (timeout_ms % 1000) * 1'000'000L};
        return ppoll(waits, static_cast<nfds_t>(count), &timeout, mask);
    }
    pollfd all[wait_capacity + 1];
    for (int i = 0; i < count; ++i) all[i] = waits[i];
    all[count] = {timer, POLLIN, 0};
    int ready = ppoll(all, static_cast<nfds_t>(count + 1), nullptr, mask);
    for (int i = 0; i < count; ++i) waits[i].revents = all[i].revents;
    // A timer still armed is set anew, its count of expiries cleared, by
    // the next wait that uses it.
    if (ready > 0 && (all[count].revents & POLLIN)) {
        --ready;
        uint64_t expiries = 0;
        const ssize_t ignored = read(timer, &expiries, sizeof expiries);
        (void)ignored;
    }
    return ready;
}

}  // namespace

int linux_sleep(pollfd* waits, int count, int timeout_ms) {
    linux_signals_install();
    // The stop signals stay blocked from the look at the flag until the
    // wait has begun, so one that comes in between still cuts it short.
    sigset_t stop, before;
    sigemptyset(&stop);
    sigaddset(&stop, SIGHUP);
    sigaddset(&stop, SIGTERM);
    sigprocmask(SIG_BLOCK, &stop, &before);
    int ready = 0;
    if (!linux_stop_requested) ready = timed_poll(waits, count, timeout_ms, &before);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return ready;
}

void host_wake_by(uint32_t tick) {
    if (!wake.told || static_cast<int32_t>(tick - wake.tick) < 0) wake.tick = tick;
    wake.told = true;
}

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
    if (ready) {
        wake.told = false;
        return;
    }
    if (line >= 0) waits[count++] = {line, POLLIN, 0};
    if (keyboard >= 0 && keyboard != line) waits[count++] = {keyboard, POLLIN, 0};
    linux_sleep(waits, count, wait_ms());
}

bool host_stop_requested() {
    linux_signals_install();
    return linux_stop_requested != 0;
}
