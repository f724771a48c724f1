// The kernel poll: carrier, inactivity, the caller's minutes, the sysop's
// hot keys and the caller's bytes, once per output or input call.
#include <cstdint>
#include <cstdio>

#include "door/door.h"
#include "door/fossil.h"
#include "door/status_line.h"
#include "host/bios.h"
#include "host/idle.h"

namespace {

constexpr int ticks_per_second = 18;
constexpr uint32_t ticks_per_minute = 1092;
constexpr uint32_t inactivity_warning_ticks = 90;  // 5 seconds
constexpr int16_t most_minutes = 1440;
constexpr int16_t minutes_worth_warning = 3;

const char message_inactivity_warning[] = "Inactivity timeout in 5 seconds...\n\r\n\r";
const char message_inactivity_timeout[] =
    "User sleeping at keyboard, inactivity timeout...\n\r\n\r";
const char format_minutes_warning[] = "Warning, only %d minute(s) remaining today...\n\r\n\r";
const char message_time_used_up[] = "Sorry, you have used up your time for today...\n\r\n\r";

// T is past when it lies before now: high words compared as signed 16-bit
// numbers, then low words unsigned. A reference taken before midnight
// therefore lies ahead of every tick after it.
bool tick_is_past(uint32_t t, uint32_t now) {
    const int16_t t_high = static_cast<int16_t>(t >> 16);
    const int16_t now_high = static_cast<int16_t>(now >> 16);
    if (t_high != now_high) return t_high < now_high;
    return static_cast<uint16_t>(t) < static_cast<uint16_t>(now);
}

// A minute count moved by delta, held at the ends of its 16 bits: a count
// that wrapped would turn "no time left" into hours, or a sysop's extra
// minute into "time used up".
int16_t moved(int16_t minutes, int delta) {
    const int sum = minutes + delta;
    if (sum > INT16_MAX) return INT16_MAX;
    if (sum < INT16_MIN) return INT16_MIN;
    return static_cast<int16_t>(sum);
}

// Both minute counts move together.
void add_minutes(int delta) {
    door_control.time_left = moved(door_control.time_left, delta);
    door_control.session_minutes = moved(door_control.session_minutes, delta);
}

[[noreturn]] void hang_up() {
    door_exit(2, 1);
}
[[noreturn]] void drop_to_bbs() {
    door_exit(5, 0);
}
void toggle_sysop_next() {
    door_control.sysop_next = door_control.sysop_next == 0 ? 1 : 0;
}
[[noreturn]] void lock_out() {
    door_control.security_level = 0;
    door_exit(2, 1);
}
void toggle_caller_keyboard() {
    door_control.caller_keyboard_on = door_control.caller_keyboard_on == 0 ? 1 : 0;
}
void more_time() {
    add_minutes(1);
}
void less_time() {
    add_minutes(-1);
}

bool always() {
    return true;
}
bool below_most_minutes() {
    return door_control.time_left < most_minutes;
}
bool minutes_left() {
    return door_control.time_left > 0;
}

// The sysop's hot keys in the order they are tried; the first whose code
// matches and whose condition holds acts.
struct sysop_key {
    uint16_t door_control_block::*code;
    bool (*condition)();
    void (*action)();
};
constexpr sysop_key sysop_keys[] = {
    {&door_control_block::key_hang_up, always, hang_up},
    {&door_control_block::key_drop_to_bbs, always, drop_to_bbs},
    {&door_control_block::key_sysop_next, always, toggle_sysop_next},
    {&door_control_block::key_lock_out, always, lock_out},
    {&door_control_block::key_caller_keyboard, always, toggle_caller_keyboard},
    {&door_control_block::key_more_time, below_most_minutes, more_time},
    {&door_control_block::key_less_time, minutes_left, less_time},
};

// A local key: a hot key acts, any other key goes to the caller's queue
// as its character code (0 for function, arrow and Alt keys).
void take_local_key(uint16_t key) {
    for (const sysop_key& k : sysop_keys) {
        if (key == door_control.*k.code && k.condition()) {
            k.action();
            return;
        }
    }
    key_buffer_put(static_cast<uint8_t>(key & 0xFF));
}

// The tick the caller is hung up after for want of a key: the timeout is
// formed in 16 bits, as the design has it.
uint32_t inactivity_deadline() {
    const int16_t timeout_ticks =
        static_cast<int16_t>(door_control.inactivity_timeout * ticks_per_second);
    return door_poll_state.last_activity_tick + static_cast<uint32_t>(int32_t{timeout_ticks});
}

// The first tick after now at which a pass has something to do: the next
// minute, the inactivity warning (unless given) or the hang-up, each one
// tick after the tick it is measured from, as tick_is_past counts.
uint32_t next_due(uint32_t now) {
    const poll_state& poll = door_poll_state;
    const uint32_t deadline = inactivity_deadline();
    uint32_t due = poll.minute_tick + ticks_per_minute + 1;
    const auto sooner = [&](uint32_t t) {
        if (static_cast<int32_t>(t - now) < static_cast<int32_t>(due - now)) due = t;
    };
    sooner(deadline + 1);
    if (!poll.inactivity_warned) sooner(deadline - inactivity_warning_ticks + 1);
    // Never now or before: the pass that is due has just run.
    if (static_cast<int32_t>(due - now) < 1) due = now + 1;
    return due;
}

}  // namespace

poll_state door_poll_state{};

void door_poll_reset() {
    door_poll_state = poll_state{};
}

// One pass over everything that can end or change the session.
void door_poll() {
    poll_state& poll = door_poll_state;
    if (poll.poll_busy) return;  // our own messages go out through door_puts
    poll.poll_busy = 1;
    const bool remote = door_control.baud_rate != 0;
    const int8_t port = door_control.port_number;
    const uint32_t now = tick_count();

    // Carrier. A host told to stop (the BBS hung up on us, or is shutting
    // down) is treated as a lost caller, so the drop file still goes back.
    if (remote && !(fossil_status(port) & fossil_status_carrier)) door_exit(1, 0);
    if (host_stop_requested()) door_exit(1, 0);

    // Inactivity.
    const uint32_t deadline = inactivity_deadline();
    if (tick_is_past(deadline, now)) {
        door_puts(message_inactivity_timeout);
        door_exit(4, 1);
    } else if (tick_is_past(deadline - inactivity_warning_ticks, now)) {
        if (!poll.inactivity_warned) {
            door_puts(message_inactivity_warning);
            poll.inactivity_warned = 1;
        }
    } else {
        poll.inactivity_warned = 0;
    }

    // Minute: at most one per pass, counted from now rather than by steps.
    if (tick_is_past(poll.minute_tick + ticks_per_minute, now)) {
        poll.minute_tick = now;
        add_minutes(-1);
        if (door_control.time_left <= minutes_worth_warning) {
            std::snprintf(poll.warning_buffer, warning_buffer_size, format_minutes_warning,
                          door_control.time_left);
            door_puts(poll.warning_buffer);
        }
    }

    // One local key per pass.
    if (local_key_waiting()) {
        const uint16_t key = local_key_read();
        poll.last_activity_tick = now;
        take_local_key(key);
    }

    // Every byte the caller has sent; with the caller's keyboard off they
    // are thrown away, but typing still counts as activity.
    if (remote) {
        while (fossil_status(port) & fossil_status_byte_waiting) {
            poll.last_activity_tick = now;
            const uint8_t byte = static_cast<uint8_t>(fossil_receive_char(port));
            if (door_control.caller_keyboard_on) key_buffer_put(byte);
        }
    }

    if (door_control.session_minutes <= 0 || door_control.time_left <= 0) {
        door_puts(message_time_used_up);
        door_exit(3, 0);
    }
    door_status_update();  // the sysop sees what a hot key or a minute changed
    host_wake_by(next_due(now));
    poll.poll_busy = 0;
}

void door_poll_waiting() {
    // Only a pass that runs may move the reference: inside the poll's own
    // output the caller's time stays as it was.
    if (!door_poll_state.poll_busy) door_poll_state.last_activity_tick = tick_count();
    door_poll();
}
