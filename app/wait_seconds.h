// Pauses of whole seconds on the calendar clock.
#pragma once
#include <cstdint>

// Waits until the clock has moved on by seconds (the first second may be
// short); a stop request from the host cuts the wait short.
void wait_seconds(int16_t seconds);
