// Session start and end: the door takes the caller over from the BBS and
// hands the caller back with an errorlevel.
#include "door/door.h"
#include "door/drop_files.h"
#include "door/fossil.h"
#include "door/status_line.h"
#include "door/terminal_probe.h"
#include "host/bios.h"
#include "host/console.h"
#include "host/desqview.h"
#include "host/dos.h"
#include "host/fossil_driver.h"
#include "host/pc_keys.h"

namespace {

// What door_exit runs before the drop file goes back (door_at_exit).
struct exit_work_state {
    void (*work)(int32_t budget_ms);
};
exit_work_state door_exit_work{};

constexpr uint8_t desqview_absent = 0xFF;
constexpr uint16_t text_screen_segment = 0xB800;

// FOSSIL line parameters by rate: bits 7-5 the rate code, then no parity,
// one stop bit, 8 data bits. 14400 has no code of its own and runs at 19200.
struct line_speed {
    uint16_t baud_rate;
    uint8_t parameters;
};
constexpr line_speed line_speeds[] = {
    {300, 0x43},  {600, 0x63},   {1200, 0x83},  {2400, 0xA3},  {4800, 0xC3},
    {9600, 0xE3}, {14400, 0x03}, {19200, 0x03}, {38400, 0x23},
};

// Of the two seconds a BBS gives a door it told to stop, what the child's
// stop and the application's exit work may use together; the rest is for
// the drop file, the line and the screen.
constexpr int32_t exit_work_ms = 1200;

const char message_no_fossil[] = "Critical Error [door]: Fossil driver not installed.\n";
const char message_invalid_baud[] = "Critical Error [door]: Invalid Baud rate\n";

// A session that cannot start: the sysop reads why; the BBS gets 0.
[[noreturn]] void session_start_failure(const char* message) {
    dos_write_stdout(message);
    dos_write_stdout("\n");
    dos_exit(0);
}

// The defaults a drop file may replace.
void set_first_defaults() {
    door_control_block& dc = door_control;
    dc.user_wants_chat = 0;
    dc.user_ansi = 0;
    dc.caller_keyboard_on = 1;
    dc.sysop_next = 0;
    dc.user_avatar = 0;
    dc.user_attribute = 6;
    dc.user_screen_length = 23;
    dc.key_hang_up = key_alt_h;          // Alt-H
    dc.key_drop_to_bbs = key_alt_d;      // Alt-D
    dc.key_sysop_next = key_alt_n;       // Alt-N
    dc.key_lock_out = key_alt_l;         // Alt-L
    dc.key_caller_keyboard = key_alt_k;  // Alt-K
    dc.key_more_time = key_up;           // Up arrow
    dc.key_less_time = key_down;         // Down arrow
}

// DOOR32.SYS's connection to the driver, before anything is touched: a
// handle that carries no call is refused like the rest of the file.
void hand_over_connection() {
    const door_control_block& dc = door_control;
    if (!dc.door32_read || dc.comm_type == comm_type_local) return;
    const uint16_t port = static_cast<uint16_t>(static_cast<int16_t>(dc.port_number));
    // BX carries 16 bits; no descriptor above them is handed to a door. The
    // driver still hears of the port, whose own configuration goes first.
    const bool fits = dc.comm_handle >= 0 && dc.comm_handle <= 0xFFFF;
    const uint8_t kind = !fits                              ? fossil_hand_over_none
                         : dc.comm_type == comm_type_telnet ? fossil_hand_over_telnet
                                                            : fossil_hand_over_serial;
    const uint16_t handle = fits ? static_cast<uint16_t>(dc.comm_handle) : 0;
    if (fossil_driver_call(fossil_fn_hand_over, kind, handle, port) != fossil_signature)
        door32_refusal(2, "handle not open");
}

// Opens the caller's line at the drop file's rate, or ends the process.
void open_serial_line() {
    const int8_t port = door_control.port_number;
    if (fossil_init(port) != fossil_signature) session_start_failure(message_no_fossil);
    // On a socket the rate is what the BBS reports, not a speed to set.
    if (door_control.door32_read && door_control.comm_type == comm_type_telnet) return;
    for (const line_speed& speed : line_speeds) {
        if (speed.baud_rate == door_control.baud_rate) {
            fossil_set_baud(port, speed.parameters);
            return;
        }
    }
    session_start_failure(message_invalid_baud);
}

}  // namespace

void door_exit_work_reset() {
    door_exit_work = exit_work_state{};
}

// Starts the session once per process: defaults, drop files, timers,
// local screen, serial line, grey on black.
void door_init() {
    // Set first: the session start's own output must not start it again.
    if (session_started) return;
    session_started = 1;

    // DESQview is told the door writes the screen; the host's console
    // writes wherever its shadow buffer lies, so no segment is kept.
    if (desqview_presence_test() != desqview_absent) desqview_shadow_buffer(text_screen_segment);

    set_first_defaults();
    read_drop_files();
    hand_over_connection();
    door_control.inactivity_timeout = 200;

    const uint32_t now = tick_count();
    door_poll_state.last_activity_tick = now;
    door_poll_state.minute_tick = now;

    // All 25 rows blanked, then the session keeps to rows 1-23.
    console_set_attrib(7);
    console_clear_window();
    console_set_window(1, 1, 80, 23);
    console_goto(1, 1);

    if (door_control.baud_rate != 0) open_serial_line();
    terminal_probe();
    // The caller is watched while a tool runs, as while the door waits.
    dos_set_child_watch(door_poll_waiting);
    door_status_update();
    door_set_attrib(7);
}

void door_at_exit(void (*work)(int32_t budget_ms)) {
    door_exit_work.work = work;
}

// Hands the caller back to the BBS: drop file, line, screen, errorlevel.
void door_exit(int16_t errorlevel, uint8_t hang_up) {
    // A tool still running goes first: nothing it writes may outlast the
    // application's cleaning-up.
    const int32_t stopping_ms = dos_end_child();
    if (door_exit_work.work != nullptr) {
        // Taken off first, so it runs once whatever it meets.
        void (*const work)(int32_t) = door_exit_work.work;
        door_exit_work.work = nullptr;
        work(stopping_ms < exit_work_ms ? exit_work_ms - stopping_ms : 0);
    }
    if (door_control.exitinfo_read) write_exitinfo();
    if (door_control.baud_rate != 0) {
        const int8_t port = door_control.port_number;
        if (hang_up) fossil_set_dtr(port, 0);
        fossil_deinit(port);
    }
    console_set_window(1, 1, 80, 25);
    console_set_attrib(7);
    console_clear_window();
    dos_exit(errorlevel);
}
