// Today's date, the calendar clock and the short sleep of a pause.
#include <time.h>

#include "host/dos.h"
#include "host/linux/linux_host.h"

namespace {

// Short enough that a pause of whole seconds ends close to its second.
constexpr long nap_nanoseconds = 50'000'000;

}  // namespace

void dos_get_date(dos_date* date) {
    time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    date->year = static_cast<int16_t>(local.tm_year + 1900);
    date->month = static_cast<uint8_t>(local.tm_mon + 1);
    date->day = static_cast<uint8_t>(local.tm_mday);
}

int32_t dos_time_seconds() {
    return static_cast<int32_t>(time(nullptr));
}

void dos_nap() {
    // The stop signal interrupts the sleep; once it came, a pause is over.
    linux_signals_install();
    if (linux_stop_requested) return;
    // The door waits here: what it wrote before the pause shows now.
    linux_fossil_flush();
    linux_view_flush();
    struct timespec nap = {0, nap_nanoseconds};
    nanosleep(&nap, nullptr);
}
