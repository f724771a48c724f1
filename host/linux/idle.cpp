// Giving the processor away while the door waits for the caller or the
// sysop: asleep until something arrives or the door next has work.
#include "host/idle.h"

#include <poll.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <initializer_list>

#include "host/bios.h"
#include "host/linux/linux_host.h"
#include "host/linux/ticks.h"

namespace {

constexpr long nanoseconds_per_ms = 1'000'000;
constexpr long nanoseconds_per_second = 1'000'000'000;

// The earliest tick told since the last wait.
struct wake_state {
    bool told;
    uint32_t tick;
};
wake_state wake{};

timespec monotonic_now() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now;
}

timespec after_ms(timespec at, int ms) {
    at.tv_sec += ms / 1000;
    at.tv_nsec += (ms % 1000) * nanoseconds_per_ms;
    if (at.tv_nsec >= nanoseconds_per_second) {
        at.tv_nsec -= nanoseconds_per_second;
        ++at.tv_sec;
    }
    return at;
}

bool earlier(const timespec& a, const timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// Whole milliseconds from now to at, rounded up; 0 when it has come.
int ms_until(const timespec& at, const timespec& now) {
    if (!earlier(now, at)) return 0;
    const int64_t ns = static_cast<int64_t>(at.tv_sec - now.tv_sec) * nanoseconds_per_second +
                       (at.tv_nsec - now.tv_nsec);
    return static_cast<int>((ns + nanoseconds_per_ms - 1) / nanoseconds_per_ms);
}

// When the wait ends: at the tick told, else the next tick, and no later
// than an escape sequence typed at the keyboard may stay open or a serial
// line's carrier may go unlooked at.
timespec wait_deadline() {
    timespec at = ticks_monotonic_at(wake.told ? wake.tick : tick_count() + 1);
    wake.told = false;
    const timespec now = monotonic_now();
    for (const int limit : {linux_keyboard_wait_ms(), linux_fossil_wait_ms()}) {
        if (limit < 0) continue;
        const timespec by = after_ms(now, limit);
        if (earlier(by, at)) at = by;
    }
    return at;
}

// The descriptors a wait watches besides the stop signal and its timer, at
// most.
constexpr int wait_capacity = 4;
// Waits this long or longer take the timer: poll's slack on a shorter one
// is under a millisecond.
constexpr int precise_from_ms = 1000;

// The wait's own timer: the kernel gives poll's timeout a slack of 0.1 %
// of it (60 ms on a minute's sleep, more than a tick, so every minute came
// a tick late), where a timer keeps to the task's slack of microseconds.
// It is set for an absolute time, and only when that changes: the door
// mostly waits again and again for the same minute.
struct wait_timer {
    int fd = -2;  // -2 until made, -1 when it cannot be
    bool armed = false;
    timespec at{};
};
wait_timer timer;

// The timer set to fire at at; false when there is none.
bool timer_set(const timespec& at) {
    if (timer.fd == -2) timer.fd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    if (timer.fd < 0) return false;
    if (timer.armed && timer.at.tv_sec == at.tv_sec && timer.at.tv_nsec == at.tv_nsec) return true;
    const itimerspec setting = {{0, 0}, at};
    timer.armed = timerfd_settime(timer.fd, TFD_TIMER_ABSTIME, &setting, nullptr) == 0;
    timer.at = at;
    return timer.armed;
}

// poll until a descriptor is ready, the stop signal comes or at has come;
// answers the descriptors ready, the timer's and the stop's not counted.
int poll_until(pollfd* waits, int count, const timespec& at) {
    pollfd all[wait_capacity + 2];
    int watched = 0;
    for (int i = 0; i < count && i < wait_capacity; ++i) all[watched++] = waits[i];
    const int stop = linux_stop_fd();
    if (stop >= 0) all[watched++] = {stop, POLLIN, 0};
    const int ms = ms_until(at, monotonic_now());
    const bool timed = ms >= precise_from_ms && timer_set(at);
    if (timed) all[watched++] = {timer.fd, POLLIN, 0};
    int ready = poll(all, static_cast<nfds_t>(watched), timed ? -1 : ms);
    for (int i = 0; i < count && i < wait_capacity; ++i) waits[i].revents = all[i].revents;
    if (ready <= 0) return ready;
    for (int i = count; i < watched; ++i) {
        if (all[i].revents == 0) continue;
        --ready;
        if (timed && all[i].fd == timer.fd) {
            uint64_t expiries = 0;
            const ssize_t ignored = read(timer.fd, &expiries, sizeof expiries);
            (void)ignored;
            timer.armed = false;
        }
    }
    return ready;
}

// Sleeps until one of waits is ready, at has come or a stop signal comes,
// also one that came just before: the signal's handler makes the stop
// descriptor readable, so no signal mask need change around the wait.
int sleep_until(pollfd* waits, int count, const timespec& at) {
    linux_signals_install();
    if (linux_stop_requested) return 0;
    const int ready = poll_until(waits, count, at);
    linux_fossil_waited(waits, ready < 0 ? 0 : count);
    return ready;
}

}  // namespace

int linux_sleep(pollfd* waits, int count, int timeout_ms) {
    return sleep_until(waits, count, after_ms(monotonic_now(), timeout_ms));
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
    sleep_until(waits, count, wait_deadline());
}

// The caller's line alone is watched: a local key waits for the next pass.
void host_idle_line(uint32_t tick) {
    linux_signals_install();
    linux_fossil_flush();
    linux_view_flush();
    bool ready = false;
    const int line = linux_fossil_wait_fd(&ready);
    if (ready) return;
    pollfd waits[1] = {{line, POLLIN, 0}};
    sleep_until(waits, line >= 0 ? 1 : 0, ticks_monotonic_at(tick));
}

bool host_stop_requested() {
    linux_signals_install();
    return linux_stop_requested != 0;
}
