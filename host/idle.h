// What a busy-waiting door needs from a multitasking host.
#pragma once
#include <cstdint>

// Gives the processor away until a received byte or a local key may be
// waiting, a stop signal came, or the tick told by host_wake_by is reached;
// with none told since the last wait, at most one timer tick. Buffered
// caller output is written, and the local view drawn, before the wait.
void host_idle();

// Gives the processor away until a received byte may be waiting, a stop
// signal came, or tick is reached; the local keyboard waits for later, so
// a key typed meanwhile cuts nothing short. Buffered caller output is
// written first.
void host_idle_line(uint32_t tick);

// The tick by which the door next has something to do (the next minute of
// the caller's time, the inactivity warning or hang-up): the next
// host_idle sleeps no longer. The earliest told before a wait counts.
void host_wake_by(uint32_t tick);

// True once the host was asked to end the door (hang-up or terminate
// signal); the door ends its session as if the carrier had gone.
bool host_stop_requested();
