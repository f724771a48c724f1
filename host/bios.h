// The PC BIOS services the session layer reads: the timer and the keyboard.
#pragma once
#include <cstdint>

// BIOS timer tick count (0040:006Ch), about 18.2 ticks a second.
uint32_t tick_count();

// Keyboard service 01h: true when a key is waiting; removes nothing.
bool local_key_waiting();

// Keyboard service 00h: the next key, scan code high, character low.
// Called only after local_key_waiting() said a key is there.
uint16_t local_key_read();
