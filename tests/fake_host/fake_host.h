// The in-memory host the unit tests run the door on: a scripted serial
// line, settable ticks, queued local keys, the screen model, a fake clock
// and a process end that throws.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "host/dos.h"

// One call of the serial driver, with its registers.
struct fossil_call {
    uint8_t ah;
    uint8_t al;
    uint16_t bx;
    uint16_t dx;
    uint16_t ax;  // what the driver answered

    bool operator==(const fossil_call&) const = default;
};

// Thrown by dos_exit, so a test can catch the errorlevel.
struct process_exit {
    int code;
};

struct fake_host_state {
    // Serial line.
    bool driver_installed = true;
    bool carrier = true;
    bool dtr_lowered = false;
    std::string caller_sends;     // bytes waiting in the driver's receive buffer
    std::string caller_received;  // bytes the door sent to the caller
    std::vector<fossil_call> fossil_calls;
    // A DOOR32.SYS handle is taken as the caller's connection.
    bool takes_hand_over = false;
    // The port leaves the caller's character set open (no ",utf8" or
    // ",cp437"), until the door says the terminal is a UTF-8 one.
    bool character_set_open = false;
    bool terminal_utf8 = false;

    // Local console: the sysop's status lines, as last set.
    std::string status_lines[2];

    // BIOS.
    uint32_t ticks = 1000;
    std::deque<uint16_t> local_keys;

    // Idle: called on every host_idle(); a test uses it to let time pass
    // or type a key while the door waits. Null means nothing happens.
    std::function<void()> on_idle;
    long idle_calls = 0;
    long idle_limit = 100000;  // a wait that never ends fails the test
    bool stop_requested = false;
    // The tick the door last said it next has work by (host_wake_by).
    uint32_t wake_by = 0;
    // The tick the last wait for the line alone was to end by.
    uint32_t line_wait_until = 0;
    // Called on every pass of the wait for a child program, before the
    // door's watch; a test uses it to drop the carrier, let time pass or
    // type a key while a tool runs. Null means nothing happens.
    std::function<void()> while_child_runs;
    long child_passes = 0;

    // DOS clock and date. The calendar clock is 64 bits wide; the DOS
    // services' one is its low 32 bits, wrapping as the real one does.
    int64_t clock_seconds = 700000000;
    dos_date date = {1992, 3, 5};

    // Standard handles.
    std::string program_file;  // the door's own program file; empty: not known
    std::string stdout_text;
    std::string stderr_text;

    // Called after every driver call; a test uses it to look at the disk
    // at the moment DTR drops, say.
    std::function<void(const fossil_call&)> on_fossil_call;

    // Order of the observable steps of a session end:
    // "fossil:06", "fossil:05", "exit:<code>".
    std::vector<std::string> events;
};

extern fake_host_state fake_host;

// Back to a fresh host: line up, no keys, screen as at load.
void fake_host_reset();

// The function numbers (AH) of the driver calls made so far, in order.
std::vector<uint8_t> fake_fossil_functions();
