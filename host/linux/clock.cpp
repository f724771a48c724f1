// Today's date, the calendar clock and the sleep inside a pause.
#include <time.h>

#include "host/dos.h"
#include "host/linux/linux_host.h"

void dos_get_date(dos_date* date) {
    time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    date->year = static_cast<int16_t>(local.tm_year + 1900);
    date->month = static_cast<uint8_t>(local.tm_mon + 1);
    date->day = static_cast<uint8_t>(local.tm_mday);
}

// The same clock the nap sleeps by: time() reads a coarse copy of it that
// can still give the old second just after it turned, which made each pause
// a whole second too long.
int32_t dos_time_seconds() {
    return static_cast<int32_t>(dos_calendar_seconds());
}

int64_t dos_calendar_seconds() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec);
}

void dos_nap() {
    // The stop signal cuts the sleep short; once it came, a pause is over.
    linux_signals_install();
    if (linux_stop_requested) return;
    // The door waits here: what it wrote before the pause shows now.
    linux_fossil_flush();
    linux_view_flush();
    // Until the calendar second turns, which is all a pause of whole
    // seconds looks at.
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const int ms = static_cast<int>((1'000'000'000L - now.tv_nsec + 999'999) / 1'000'000);
    linux_sleep(nullptr, 0, ms);
}
