// Asking the caller's terminal which character set it shows: one UTF-8
// character of two bytes takes one column on a UTF-8 terminal and two on
// a code page 437 one, and the cursor position report tells which.
#include "door/terminal_probe.h"

#include "door/door.h"
#include "door/fossil.h"
#include "host/bios.h"
#include "host/idle.h"
#include "host/pc_keys.h"

namespace {

constexpr int report_number_digits = 5;
// Half a second at most: 9 ticks are 0.49 s.
constexpr uint32_t answer_wait_ticks = 9;
// The column after a carriage return and one character of one column.
constexpr int utf8_column = 2;

// CR, then U+00E9 in UTF-8, then ECMA-48 DSR 6 (report the cursor).
constexpr uint8_t question[] = {c0_cr, 0xC3, 0xA9, c0_esc, '[', '6', 'n'};
// CR, blanks over whatever a terminal showed of the question (two glyphs,
// and ESC [ 6 n on one that knows no ANSI), CR.
constexpr uint8_t erase_line[] = {c0_cr, ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', c0_cr};

bool is_digit(uint8_t byte) {
    return byte >= '0' && byte <= '9';
}

// The next phase for a byte that fits the report so far, or false.
bool fits(position_report_reader* r, uint8_t byte) {
    switch (r->phase) {
        case position_report_phase::escape:
            if (byte != c0_esc) return false;
            r->phase = position_report_phase::bracket;
            return true;
        case position_report_phase::bracket:
            if (byte != '[') return false;
            r->phase = position_report_phase::row;
            r->digits = 0;
            return true;
        case position_report_phase::row:
            if (is_digit(byte) && r->digits < report_number_digits) {
                ++r->digits;
                return true;
            }
            if (byte != ';' || r->digits == 0) return false;
            r->phase = position_report_phase::column;
            r->digits = 0;
            r->column = 0;
            return true;
        case position_report_phase::column:
            if (is_digit(byte) && r->digits < report_number_digits) {
                ++r->digits;
                r->column = r->column * 10 + (byte - '0');
                return true;
            }
            return byte == 'R' && r->digits > 0;
    }
    return false;
}

// Sends bytes to the caller as they are: no echo, no pass of the poll,
// which would take the answer for keys.
void send_raw(int8_t port, const uint8_t* bytes, int length) {
    for (int i = 0; i < length; ++i) fossil_send_char(port, bytes[i]);
}

// A byte the caller typed while the door waited for the answer.
void keep_key(uint8_t key) {
    door_poll_state.last_activity_tick = tick_count();
    if (door_control.caller_keyboard_on) key_buffer_put(key);
}

}  // namespace

position_report_step position_report_read(position_report_reader* reader, uint8_t byte) {
    position_report_step step{};
    position_report_reader& r = *reader;
    const position_report_phase before = r.phase;
    if (fits(&r, byte)) {
        if (before == position_report_phase::column && byte == 'R') {
            step.answered = true;
            step.column = r.column;
            r = position_report_reader{};
            return step;
        }
        r.held[r.held_length++] = byte;
        return step;
    }
    // Not a report after all: what was held is keys, and so is this byte,
    // unless it may begin the report itself.
    for (int i = 0; i < r.held_length; ++i) step.keys[step.key_count++] = r.held[i];
    r = position_report_reader{};
    if (fits(&r, byte))
        r.held[r.held_length++] = byte;
    else
        step.keys[step.key_count++] = byte;
    return step;
}

void terminal_probe() {
    const door_control_block& dc = door_control;
    if (!dc.door32_read || dc.baud_rate == 0) return;
    const int8_t port = dc.port_number;
    if (fossil_character_set(port, fossil_character_set_ask) != fossil_signature) return;

    send_raw(port, question, sizeof question);
    const uint32_t start = tick_count();
    position_report_reader reader{};
    bool answered = false;
    int column = 0;
    while (!answered) {
        uint16_t status = fossil_status(port);
        while (!answered && (status & fossil_status_byte_waiting)) {
            const position_report_step step =
                position_report_read(&reader, static_cast<uint8_t>(fossil_receive_char(port)));
            for (int i = 0; i < step.key_count; ++i) keep_key(step.keys[i]);
            answered = step.answered;
            column = step.column;
            status = fossil_status(port);
        }
        // A lost line or a stop is the first pass's to find.
        if (answered || !(status & fossil_status_carrier) || host_stop_requested()) break;
        if (tick_count() - start >= answer_wait_ticks) break;
        host_idle_line(start + answer_wait_ticks);
    }
    // A report cut short by the end of the wait was typed, after all.
    for (int i = 0; i < reader.held_length; ++i) keep_key(reader.held[i]);

    send_raw(port, erase_line, sizeof erase_line);
    if (answered && column == utf8_column)
        fossil_character_set(port, fossil_character_set_utf8);
}
