// The session layer's calls for the application.
#pragma once
#include <cstdint>

#include "door/door_control.h"

// Starts the session once per process (drop files, screen, serial line).
void door_init();
// Ends the session and the process: a running child stopped, the
// application's exit work done, EXITINFO.BBS back, DTR down when hang_up,
// driver released, local screen restored.
[[noreturn]] void door_exit(int16_t errorlevel, uint8_t hang_up);
// Work the application must finish on every way out of the session, before
// the drop file goes back (null: none). door_exit runs it once, with the
// milliseconds it may take: what is left, once a running child is stopped,
// of the two seconds a BBS gives a door it told to stop.
void door_at_exit(void (*work)(int32_t budget_ms));

// Output (caller and, with echo, the local screen). Each runs the poll.
void door_send(const char* bytes, int length, uint8_t echo_local);
void door_puts(const char* text);
// Formats into a 254-character buffer (longer text is cut) and puts it.
// The format is always the program's own, never caller text.
void door_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void door_clear_screen();
void door_set_attrib(int attribute);

// Input from the caller and the local keyboard.
uint8_t door_get_key(int wait);
void door_input_line(char* buffer, int max_length, uint8_t min_char, uint8_t max_char);

// The kernel poll, and the ring of received keys it fills.
void door_poll();
// A pass of the poll for a caller who is waiting on the door (a tool runs,
// another node's test is ending): the wait is not the caller's idleness.
void door_poll_waiting();
void key_buffer_put(uint8_t key);
uint8_t key_buffer_get();
