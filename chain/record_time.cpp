// Local time as the sysop's records write it: ISO 8601 with its UTC offset.
#include <time.h>

#include <cstdio>

#include "chain/record_time.h"

bool record_local_time(int64_t seconds, char* out, int capacity) {
    const time_t when = static_cast<time_t>(seconds);
    struct tm local {};
    if (localtime_r(&when, &local) == nullptr) return false;
    // strftime's %z has no colon in the offset (+0100); ISO 8601's extended
    // form, the one with dashes in the date, wants one (+01:00).
    char stamp[32];
    char offset[8];
    if (strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local) == 0) return false;
    if (strftime(offset, sizeof offset, "%z", &local) != 5) return false;
    int length =
        std::snprintf(out, static_cast<size_t>(capacity), "%s%.3s:%.2s", stamp, offset, offset + 3);
    return length > 0 && length < capacity;
}
