/*
 * Stands in for the serial driver, BIOS, console, clock and process end by reading and writing one
 * global record, fake_host. A test fills the record, runs the door, then inspects what was
 * collected: driver calls, bytes sent, text and ordered events. Hooks in the record run in the
 * middle of waits, driver calls and child passes, so a script can change the state the door sees
 * next. An endless wait and a process end both leave by exception, which unwinds back to the test.
 */
#include "tests/fake_host/fake_host.h"

#include <cstring>
#include <stdexcept>

#include "host/bios.h"
#include "host/console.h"
#include "host/desqview.h"
#include "host/fossil_driver.h"
#include "host/idle.h"
#include "host/host_hooks.h"
#include "host/screen.h"

fake_host_state fake_host;

// Replacing the whole record also drops the hooks, so a lambda that captured an earlier test's
// locals cannot run later. The child watch and the screen live outside the record and need their
// own reset.
void fake_host_reset() {
    fake_host = fake_host_state{};
    dos_set_child_watch(nullptr);
    screen_reset(local_screen);
}

std::vector<uint8_t> fake_fossil_functions() {
    std::vector<uint8_t> functions;
    for (const fossil_call& call : fake_host.fossil_calls) functions.push_back(call.ah);
    return functions;
}

// ---- Serial driver ---------------------------------------------------------

namespace {

// Part of every status answer, so output never has to wait for room.
constexpr uint16_t output_empty =
    fossil_status_transmit_room | fossil_status_transmit_empty;

uint16_t driver_answer(uint8_t ah, uint8_t al) {
    switch (ah) {
        case fossil_fn_init:
            return fake_host.driver_installed ? fossil_signature : 0;
        case fossil_fn_set_baud:
        case fossil_fn_status: {
            uint16_t status = output_empty;
            if (!fake_host.caller_sends.empty()) status |= fossil_status_byte_waiting;
            if (fake_host.carrier) status |= fossil_status_carrier;
            return status;
        }
        case fossil_fn_send_char:
            fake_host.caller_received.push_back(static_cast<char>(al));
            return output_empty;
        // An empty buffer answers 0, the same as a waiting zero byte; only the status call tells
        // them apart. The cast to uint8_t stops sign extension: where char is signed, byte 0xE4
        // would otherwise answer 0xFFE4.
        case fossil_fn_receive_char: {
            if (fake_host.caller_sends.empty()) return 0;
            uint8_t byte = static_cast<uint8_t>(fake_host.caller_sends.front());
            fake_host.caller_sends.erase(0, 1);
            return byte;
        }
        case fossil_fn_set_dtr:
            // Latches: raising DTR again does not clear it, so a test can still see the drop
            // afterwards.
            if (al == 0) fake_host.dtr_lowered = true;
            return 0;
        case fossil_fn_hand_over:
            return fake_host.takes_hand_over ? fossil_signature : 0;
        case fossil_fn_character_set:
            // Choosing UTF-8 closes the choice, so a second request answers 0. Other values get
            // the signature and change nothing.
            if (!fake_host.character_set_open) return 0;
            if (al == fossil_character_set_utf8) {
                fake_host.character_set_open = false;
                fake_host.terminal_utf8 = true;
            }
            return fossil_signature;
        default:
            return 0;
    }
}

}  // namespace

// The answer is worked out first, so both the log entry and the hook see the call's effects and
// its ax. The hook runs last and cannot change the value returned.
uint16_t fossil_driver_call(uint8_t ah, uint8_t al, uint16_t bx, uint16_t dx) {
    uint16_t ax = driver_answer(ah, al);
    fake_host.fossil_calls.push_back(fossil_call{ah, al, bx, dx, ax});
    if (ah == fossil_fn_deinit || ah == fossil_fn_set_dtr)
        fake_host.events.push_back(ah == fossil_fn_deinit ? "fossil:05" : "fossil:06");
    if (fake_host.on_fossil_call) fake_host.on_fossil_call(fake_host.fossil_calls.back());
    return ax;
}

// ---- BIOS ------------------------------------------------------------------

uint32_t tick_count() { return fake_host.ticks; }

bool local_key_waiting() { return !fake_host.local_keys.empty(); }

uint16_t local_key_read() {
    if (fake_host.local_keys.empty()) return 0;
    uint16_t key = fake_host.local_keys.front();
    fake_host.local_keys.pop_front();
    return key;
}

// ---- Idle and stop ---------------------------------------------------------

void host_idle() {
    // The count runs from the last reset, not per wait. With a limit of 100000, call 100001 throws
    // before its hook runs.
    if (++fake_host.idle_calls > fake_host.idle_limit)
        throw std::runtime_error("the door waited forever: nothing the test scripted ended the wait");
    if (fake_host.on_idle) fake_host.on_idle();
}

// The line-only wait counts as a wait like any other.
void host_idle_line(uint32_t tick) {
    // Stored before idling, so the on_idle hook can read the deadline and move the ticks to it.
    fake_host.line_wait_until = tick;
    host_idle();
}

void host_wake_by(uint32_t tick) { fake_host.wake_by = tick; }

bool host_stop_requested() { return fake_host.stop_requested; }

void host_before_child() {}
bool host_program_file(char* out, int capacity) {
    // The terminator needs room too: a 12-character name fits a capacity of 13 but not 12. On
    // false, out is left untouched.
    if (fake_host.program_file.empty() || fake_host.program_file.size() >= static_cast<size_t>(capacity))
        return false;
    std::memcpy(out, fake_host.program_file.c_str(), fake_host.program_file.size() + 1);
    return true;
}
int host_child_output_fd() { return 1; }
bool host_child_should_stop() {
    ++fake_host.child_passes;
    // Runs before the stop flag is read, so a hook that sets it ends the same pass.
    if (fake_host.while_child_runs) fake_host.while_child_runs();
    return fake_host.stop_requested;
}
void host_after_child() {}

// ---- Local console: the screen model alone ---------------------------------

void console_set_window(int left, int top, int right, int bottom) {
    screen_set_window(local_screen, left, top, right, bottom);
}
void console_goto(int column, int row) { screen_goto(local_screen, column, row); }
void console_set_attrib(uint8_t attribute) { screen_set_attrib(local_screen, attribute); }
void console_clear_window() { screen_clear_window(local_screen); }
void console_put_char(uint8_t c) { screen_put_char(local_screen, c); }
void console_set_status(int line, const char* text) {
    if (line >= 0 && line < console_status_lines) fake_host.status_lines[line] = text;
}

// ---- DESQview: never there -------------------------------------------------

uint8_t desqview_presence_test() { return 0xFF; }
uint16_t desqview_shadow_buffer(uint16_t screen_segment) { return screen_segment; }

// ---- DOS: clock, date, standard handles, process end -----------------------

void dos_get_date(dos_date* date) { *date = fake_host.date; }
// Keeps the low 32 bits: 2147483648 seconds comes back as -2147483648.
int32_t dos_time_seconds() { return static_cast<int32_t>(fake_host.clock_seconds); }
int64_t dos_calendar_seconds() { return fake_host.clock_seconds; }
// A nap lets a second of fake time pass, so a pause ends without sleeping.
void dos_nap() { ++fake_host.clock_seconds; }

void dos_write_stdout(const char* text) { fake_host.stdout_text += text; }
void dos_write_stderr(const char* text) { fake_host.stderr_text += text; }

void dos_exit(int code) {
    // Logged before the throw, so the exit appears in events after any DTR or deinit step that
    // preceded it.
    fake_host.events.push_back("exit:" + std::to_string(code));
    throw process_exit{code};
}
