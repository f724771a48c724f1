// What a busy-waiting door needs from a multitasking host.
#pragma once

// Gives the processor away until a received byte or a local key may be
// waiting, or at most one timer tick has passed. Buffered caller output
// is written before the wait.
void host_idle();

// True once the host was asked to end the door (hang-up or terminate
// signal); the door ends its session as if the carrier had gone.
bool host_stop_requested();
