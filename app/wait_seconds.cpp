#include "app/wait_seconds.h"

#include "host/dos.h"
#include "host/idle.h"

namespace {

// True once now has reached target, reading the difference as signed so
// that the wrap of a 32-bit clock does not end a pause early or never.
bool reached(int32_t now, int32_t target) {
    return static_cast<int32_t>(static_cast<uint32_t>(now) - static_cast<uint32_t>(target)) >= 0;
}

}  // namespace

void wait_seconds(int16_t seconds) {
    const int32_t target = static_cast<int32_t>(static_cast<uint32_t>(dos_time_seconds()) +
                                                static_cast<uint32_t>(seconds));
    // Nothing is polled here; a hang-up only shortens the pause, and the
    // next door call ends the session.
    while (!reached(dos_time_seconds(), target)) {
        if (host_stop_requested()) return;
        dos_nap();
    }
}
