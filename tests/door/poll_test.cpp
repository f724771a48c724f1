// The kernel poll over a scripted session: carrier, inactivity, the
// caller's minutes, the sysop's keys and the caller's bytes, in that order.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "door/door.h"
#include "host/pc_keys.h"
#include "tests/door/door_session.h"

namespace {

// Runs poll passes against a fake host whose clock, carrier, local keys and caller bytes are set
// by hand, then checks what the caller received, the minute counts, the key ring and the
// errorlevel. A pass looks at the carrier first, then inactivity, one local key, the received
// bytes and last the time limit, so several tests make two things due at once to pin that order.
// An end of the session surfaces as a thrown process_exit, which leaves the shared door state
// readable afterwards. State is global, so tables reset it and start a new session before each
// row.
constexpr uint16_t alt_h = key_alt_h, alt_d = key_alt_d, alt_n = key_alt_n, alt_l = key_alt_l,
                   alt_k = key_alt_k, up_arrow = key_up, down_arrow = key_down, f1 = key_f1,
                   alt_x = key_alt_x, letter_a = 0x1E61;

const std::string sleeping = "User sleeping at keyboard, inactivity timeout...\n\r\n\r";
const std::string sleep_warning = "Inactivity timeout in 5 seconds...\n\r\n\r";
const std::string time_up = "Sorry, you have used up your time for today...\n\r\n\r";
std::string minutes_warning(int minutes) {
    return "Warning, only " + std::to_string(minutes) + " minute(s) remaining today...\n\r\n\r";
}

// The tick at which the fixture's sessions start. Minutes and idle time are both measured from it,
// so the other ticks here are written as offsets from this one.
constexpr uint32_t start_tick = 1000;
// The default timeout of 200 seconds at 18 ticks a second: 1000 + 3600 = 4600. A pass at 4600
// still goes on, one at 4601 ends the session.
constexpr uint32_t idle_deadline = start_tick + 200 * 18;  // past one tick later
// Put into the session's record after the start, so finding it on disk proves that the record in
// memory was written back.
constexpr uint16_t written_marker = 4321;

// Fixture for the remote tests: SetUp leaves a running session, begin makes another one, and
// end_by runs a pass that must end it and reports how it ended.
class poll : public session_test {
   protected:
    // A remote session on COM2 with the whole EXITINFO.BBS, 60 minutes.
    void SetUp() override {
        session_test::SetUp();
        begin();
    }
    // The session again, for each case of a table (after reset_program_state).
    void begin() {
        // The drop file has to be on disk before the session starts, since it is read at the start
        // and written back at the end just if it was read.
        write_exitinfo(exitinfo_image(exitinfo_full_size, 60));
        start(caller_line{});
        // Only the write-back can bring this to the file.
        door_control.user_calls = written_marker;
    }

    // What a pass that ended the session left behind.
    struct ending {
        int errorlevel = -1;
        bool written_before_driver = false;
    };
    // Runs a pass that is expected to end the session. A hook on the fossil driver reads
    // EXITINFO.BBS from disk at the first call that releases the port (05) or changes DTR (06),
    // which fixes the order of write-back and line handling.
    ending end_by(const std::function<void()>& pass) {
        ending e;
        // Just the first of the two calls counts: a hang-up makes call 06 and then 05, and the
        // file must be back before the 06.
        bool driver_seen = false;
        fake_host.on_fossil_call = [&](const fossil_call& call) {
            // Other driver functions, such as the status request a pass makes for the carrier,
            // come before the end and say nothing about the write-back.
            if ((call.ah == 0x06 || call.ah == 0x05) && !driver_seen) {
                driver_seen = true;
                e.written_before_driver =
                    word_at(exitinfo_on_disk(), exitinfo_user_calls) == written_marker;
            }
        };
        e.errorlevel = exit_code_of(pass);
        // The hook holds references to e and driver_seen, which die when this method returns. Left
        // in place, the next driver call would write to dead stack variables.
        fake_host.on_fossil_call = nullptr;
        return e;
    }
};

TEST_F(poll, every_way_it_ends_the_session) {
    struct row {
        const char* what;
        std::function<void()> set_up;
        int errorlevel;
        bool hang_up;
        std::string message;
    };
    // Errorlevels are 1 for a lost carrier or stop request, 2 for the sysop's hang-up keys, 3 for
    // time, 4 for inactivity and 5 for Alt-D. The line is dropped for 2 and 4. Either minute count
    // ends the session, and a count below zero, here -2, ends it just as zero does.
    const row rows[] = {
        {"carrier lost", [] { fake_host.carrier = false; }, 1, false, ""},
        {"asked to stop", [] { fake_host.stop_requested = true; }, 1, false, ""},
        {"Alt-H", [] { fake_host.local_keys.push_back(alt_h); }, 2, true, ""},
        {"Alt-L", [] { fake_host.local_keys.push_back(alt_l); }, 2, true, ""},
        {"time used up", [] { door_control.time_left = 0; }, 3, false, time_up},
        {"session minutes used up", [] { door_control.session_minutes = -2; }, 3, false, time_up},
        {"inactivity", [] { fake_host.ticks = idle_deadline + 1; }, 4, true, sleeping},
        {"Alt-D", [] { fake_host.local_keys.push_back(alt_d); }, 5, false, ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // A session starts once per process, so without the reset begin could not start a new one
        // after the session of SetUp or of the row before.
        reset_program_state();
        begin();
        r.set_up();
        const ending e = end_by([] { door_poll(); });
        EXPECT_EQ(e.errorlevel, r.errorlevel);
        EXPECT_TRUE(e.written_before_driver) << "EXITINFO.BBS must be back before the line goes";
        EXPECT_EQ(shown(fake_host.caller_received), shown(r.message));
        std::vector<std::string> events = {"fossil:05", "exit:" + std::to_string(r.errorlevel)};
        // DTR goes down before the port is released, so the hang-up belongs in front. Alt-H gives
        // fossil:06, fossil:05, exit:2, while used-up time gives fossil:05, exit:3.
        if (r.hang_up) events.insert(events.begin(), "fossil:06");
        EXPECT_EQ(fake_host.events, events);
        EXPECT_EQ(fake_host.dtr_lowered, r.hang_up);
    }
}

// Alt-L ends with the same errorlevel and hang-up as Alt-H. The security level in the file is what
// tells the two apart, so it is checked on disk and not in memory.
TEST_F(poll, lock_out_writes_security_level_0_back) {
    fake_host.local_keys.push_back(alt_l);
    EXPECT_EQ(end_by([] { door_poll(); }).errorlevel, 2);
    EXPECT_EQ(word_at(exitinfo_on_disk(), exitinfo_security_level), 0);
}

// In the first three rows several ends are due in the same pass, and the errorlevel shows which
// check came first. Swapping two checks in the poll would change one of these numbers.
TEST_F(poll, checks_come_in_their_order) {
    struct row {
        const char* what;
        std::function<void()> set_up;
        int errorlevel;
    };
    const row rows[] = {
        {"carrier before inactivity",
         [] {
             // The idle time is over as well, so a 4 here would mean that inactivity was looked at
             // before the carrier.
             fake_host.carrier = false;
             fake_host.ticks = idle_deadline + 1;
         },
         1},
        // Bytes typed during a long pause come too late to count.
        {"inactivity before local key and received bytes",
         [] {
             fake_host.ticks = idle_deadline + 1;
             fake_host.local_keys.push_back(alt_d);
             fake_host.caller_sends = "hello";
         },
         4},
        {"local key before the time limit",
         [] {
             door_control.time_left = 0;
             fake_host.local_keys.push_back(alt_d);
         },
         5},
        {"Down arrow at 1 minute ends in the same pass",
         [] {
             // The key takes the count from 1 to 0, and the time limit is checked after the keys,
             // so the same pass ends with 3 instead of waiting for the next one.
             door_control.time_left = 1;
             fake_host.local_keys.push_back(down_arrow);
         },
         3},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        reset_program_state();
        begin();
        r.set_up();
        EXPECT_EQ(end_by([] { door_poll(); }).errorlevel, r.errorlevel);
    }
}

TEST_F(poll, received_bytes_are_taken_before_the_time_limit_ends_it) {
    door_control.time_left = 0;
    fake_host.caller_sends = "xy";
    EXPECT_EQ(end_by([] { door_poll(); }).errorlevel, 3);
    // The bytes have left the driver and lie in the key ring although the pass ended the session,
    // so reading comes before the time check.
    EXPECT_EQ(fake_host.caller_sends, "");
    EXPECT_EQ(key_buffer_get(), 'x');
}

TEST_F(poll, warns_once_per_idle_stretch_before_the_timeout) {
    // The warning falls due once more than 3600 - 90 = 3510 ticks are idle. At 4510 exactly 3510
    // have passed and nothing is sent; at 4511 the warning goes out.
    fake_host.ticks = idle_deadline - 90;  // not yet past
    door_poll();
    EXPECT_EQ(fake_host.caller_received, "");

    // Two passes at the same tick: the second finds the warning already given and must not send it
    // again.
    fake_host.ticks = idle_deadline - 89;
    door_poll();
    door_poll();
    EXPECT_EQ(shown(fake_host.caller_received), shown(sleep_warning));

    // The caller types: a new stretch, which earns its own warning.
    const uint32_t typed_at = idle_deadline - 50;
    // Tick 4550 lies after the warning and before the deadline, so the byte still counts. The
    // first pass checks inactivity before it reads the byte, and by the end of the second the
    // warning flag must be clear.
    fake_host.ticks = typed_at;
    fake_host.caller_sends = "a";
    door_poll();
    door_poll();
    EXPECT_EQ(door_poll_state.last_activity_tick, typed_at);
    EXPECT_EQ(door_poll_state.inactivity_warned, 0);
    forget();
    // Counted from the new start at 4550, the next warning falls due at 4550 + 3511 = 8061. A flag
    // left set would keep it from being sent.
    fake_host.ticks = typed_at + 3600 - 89;
    door_poll();
    EXPECT_EQ(shown(fake_host.caller_received), shown(sleep_warning));

    forget();
    fake_host.ticks = typed_at + 3600;  // the deadline itself is not past
    door_poll();
    EXPECT_EQ(fake_host.caller_received, "");
    fake_host.ticks = typed_at + 3601;
    EXPECT_EQ(end_by([] { door_poll(); }).errorlevel, 4);
    EXPECT_EQ(shown(fake_host.caller_received), shown(sleeping));
}

TEST_F(poll, tells_the_host_the_very_tick_its_next_timer_falls_due) {
    // A host that sleeps until the tick told: each timer acts at the tick it
    // always did, and a tick earlier nothing is due yet.
    std::vector<std::pair<uint32_t, std::string>> seen;
    // The first pass gives the host its wake tick; before it there is nothing to sleep towards.
    door_poll();
    // Ten wakes are more than the five expected, so a poll that never hangs up fails the
    // comparison below instead of looping for ever.
    for (int wake = 0; wake < 10 && (seen.empty() || seen.back().second != "hang-up"); ++wake) {
        const uint32_t due = fake_host.wake_by;
        // The wake tick must lie ahead of the clock. Otherwise due - 1 would set the clock back,
        // and a sleeping host would spin without getting on.
        ASSERT_GT(due, fake_host.ticks);
        const int16_t minutes = door_control.time_left;
        fake_host.ticks = due - 1;
        door_poll();
        EXPECT_EQ(fake_host.caller_received, "") << "a tick before " << due;
        EXPECT_EQ(door_control.time_left, minutes) << "a tick before " << due;
        fake_host.ticks = due;
        int errorlevel = -1;
        // Most wakes do not end the session, so the exit is caught here and errorlevel stays -1
        // when the pass simply returns.
        try {
            door_poll();
        } catch (const process_exit& end) {
            errorlevel = end.code;
        }
        // A wake without a visible effect is recorded as "nothing", which makes the comparison
        // fail: waking too early is an error just like acting too late.
        if (errorlevel == 4)
            seen.emplace_back(due, "hang-up");
        else if (fake_host.caller_received == sleep_warning)
            seen.emplace_back(due, "warning");
        else if (door_control.time_left == minutes - 1)
            seen.emplace_back(due, "minute");
        else
            seen.emplace_back(due, "nothing");
        forget();
    }
    // In ticks these are 2093, 3186, 4279, 4511 and 4601. A fourth minute would fall due at 5372,
    // after the hang-up, so it has no entry.
    const std::vector<std::pair<uint32_t, std::string>> expected = {
        {start_tick + 1093, "minute"},     {start_tick + 2 * 1093, "minute"},
        {start_tick + 3 * 1093, "minute"}, {idle_deadline - 89, "warning"},
        {idle_deadline + 1, "hang-up"},
    };
    EXPECT_EQ(seen, expected);
}

TEST_F(poll, every_local_key_and_received_byte_is_activity) {
    struct row {
        const char* what;
        std::function<void()> input;
    };
    // The last row matters most: with the keyboard off the byte is thrown away, yet it still shows
    // that the caller is there.
    const row rows[] = {
        {"letter", [] { fake_host.local_keys.push_back(letter_a); }},
        {"hot key", [] { fake_host.local_keys.push_back(alt_n); }},
        {"caller byte", [] { fake_host.caller_sends = "a"; }},
        {"caller byte, keyboard off",
         [] {
             door_control.caller_keyboard_on = 0;
             fake_host.caller_sends = "a";
         }},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        reset_program_state();
        begin();
        // An idle time of 3000 ticks is below the 3510 of the warning, so just the input itself
        // can move the activity tick from 1000 to 4000.
        fake_host.ticks = start_tick + 3000;
        r.input();
        door_poll();
        EXPECT_EQ(door_poll_state.last_activity_tick, start_tick + 3000);
    }
}

TEST_F(poll, counts_minutes_and_warns_at_3_2_1_and_0) {
    door_control.time_left = 5;
    door_control.session_minutes = 5;
    // 1800 seconds are 32400 ticks. The countdown runs for 5 * 1093 = 5465 ticks, which the
    // default timeout of 3600 would cut short.
    door_control.inactivity_timeout = 1800;  // the caller is not idle here
    uint32_t minute = start_tick;
    std::string seen;
    for (int left = 4; left >= 1; --left) {
        fake_host.ticks = minute + 1092;  // a minute is counted only past it
        door_poll();
        EXPECT_EQ(door_control.time_left, left + 1);
        // The new minute starts at the tick of the pass that counted the last one, so the expected
        // tick moves on by 1093 and not by 1092.
        minute += 1093;
        fake_host.ticks = minute;
        door_poll();
        EXPECT_EQ(door_control.time_left, left);
        EXPECT_EQ(door_control.session_minutes, left);
        EXPECT_EQ(door_poll_state.minute_tick, minute);
        if (left <= 3) seen += minutes_warning(left);
        // The received text is not cleared between rounds, so a warning sent twice, or one sent at
        // 4 minutes, would show in this comparison.
        EXPECT_EQ(shown(fake_host.caller_received), shown(seen));
    }
    // The last minute: its warning, then the end in the same pass.
    fake_host.ticks = minute + 1093;
    EXPECT_EQ(end_by([] { door_poll(); }).errorlevel, 3);
    EXPECT_EQ(shown(fake_host.caller_received), shown(seen + minutes_warning(0) + time_up));
}

TEST_F(poll, counts_one_minute_after_a_long_pause_from_the_present_tick) {
    door_control.inactivity_timeout = 1800;
    // Five minutes and 7 ticks have gone by, to tick 6467, yet one minute is taken. The count
    // restarts from 6467 and not from 1000 + 1092, or the second pass would take another.
    fake_host.ticks = start_tick + 5 * 1092 + 7;
    door_poll();
    door_poll();
    EXPECT_EQ(door_control.time_left, 59);
    EXPECT_EQ(door_poll_state.minute_tick, start_tick + 5 * 1092 + 7);
}

// A caller waiting on the door (a tool runs) is not idle: no warning, no
// hang-up, the idle time counted from the last such pass; the minutes go on.
TEST_F(poll, a_caller_waiting_on_the_door_is_not_idle_but_loses_minutes) {
    // At tick 5700 the caller has been silent for 4700 ticks, more than the 3600 allowed, so an
    // ordinary pass would end with 4. The same pause is longer than a minute and costs one.
    fake_host.ticks = start_tick + 3600 + 1100;
    door_poll_waiting();
    EXPECT_EQ(door_poll_state.last_activity_tick, start_tick + 3600 + 1100);
    EXPECT_EQ(door_control.time_left, 59);
    EXPECT_EQ(fake_host.caller_received, "");
    // From that pass on, idleness counts as ever.
    fake_host.ticks += 3601;
    EXPECT_EQ(end_by([] { door_poll(); }).errorlevel, 4);
}

TEST_F(poll, a_waiting_pass_inside_the_polls_own_output_changes_nothing) {
    // The busy flag marks a pass already under way. A waiting pass inside it returns at once, so
    // the activity tick stays at the start of the session.
    door_poll_state.poll_busy = 1;
    fake_host.ticks = start_tick + 50;
    door_poll_waiting();
    EXPECT_EQ(door_poll_state.last_activity_tick, start_tick);
    door_poll_state.poll_busy = 0;
}

TEST_F(poll, minutes_counted_apart_when_the_drop_files_disagree) {
    door_control.session_minutes = 2;
    door_control.inactivity_timeout = 1800;
    fake_host.ticks = start_tick + 1093;
    door_poll();
    EXPECT_EQ(door_control.time_left, 59);
    EXPECT_EQ(door_control.session_minutes, 1);
    // The warning follows time_left, the end either count.
    EXPECT_EQ(fake_host.caller_received, "");
    // The session count goes from 1 to 0 and ends the session while time_left still stands at 58,
    // which is why no minute warning comes before the final message.
    fake_host.ticks += 1093;
    EXPECT_EQ(end_by([] { door_poll(); }).errorlevel, 3);
    EXPECT_EQ(shown(fake_host.caller_received), shown(time_up));
}

TEST_F(poll, minute_counts_hold_at_the_ends_of_16_bits) {
    // The two counts may start far apart (each drop file gives one); a
    // count that wrapped would end or prolong the session wrongly.
    struct row {
        const char* what;
        int16_t time_left, session_minutes;
        uint16_t key;    // 0: a minute goes by instead
        int errorlevel;  // -1: the session goes on
        int16_t time_left_after, session_minutes_after;
    };
    // Adding to 32767 would wrap to -32768 and end the session at once; taking from -32768 would
    // wrap to 32767 and let it run on. Both counts therefore stop at their limit while the other
    // one still moves.
    const row rows[] = {
        {"Up arrow with the session count at the top", 100, INT16_MAX, up_arrow, -1, 101,
         INT16_MAX},
        {"a minute with time left at the bottom", INT16_MIN, 60, 0, 3, INT16_MIN, 59},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        reset_program_state();
        begin();
        door_control.inactivity_timeout = 1800;
        door_control.time_left = r.time_left;
        door_control.session_minutes = r.session_minutes;
        if (r.key != 0)
            fake_host.local_keys.push_back(r.key);
        else
            fake_host.ticks = start_tick + 1093;
        if (r.errorlevel < 0)
            door_poll();
        else
            EXPECT_EQ(end_by([] { door_poll(); }).errorlevel, r.errorlevel);
        EXPECT_EQ(door_control.time_left, r.time_left_after);
        EXPECT_EQ(door_control.session_minutes, r.session_minutes_after);
    }
}

TEST_F(poll, sysop_keys_act_under_their_conditions) {
    struct row {
        const char* what;
        uint16_t key;
        int16_t time_left;
        int16_t time_left_after;
        uint8_t sysop_next_after;
        uint8_t caller_keyboard_after;
        int queued;  // key put in the ring, -1 for none
    };
    // Up arrow works below 1440 minutes, the length of a day; at that limit it is passed on like
    // F1. A plain key puts its low byte in the ring: 0x1E61 gives 0x61, the letter a, and a key
    // without a character gives 0.
    const row rows[] = {
        {"Alt-N sets sysop next", alt_n, 60, 60, 1, 1, -1},
        {"Alt-K turns the caller's keyboard off", alt_k, 60, 60, 0, 0, -1},
        {"Up arrow adds a minute", up_arrow, 60, 61, 0, 1, -1},
        {"Up arrow at 1439", up_arrow, 1439, 1440, 0, 1, -1},
        {"Up arrow at 1440 is a plain key", up_arrow, 1440, 1440, 0, 1, 0},
        {"Down arrow takes a minute", down_arrow, 60, 59, 0, 1, -1},
        {"Down arrow to 3 minutes, no warning", down_arrow, 4, 3, 0, 1, -1},
        {"F1 is a plain key", f1, 60, 60, 0, 1, 0},
        {"a letter goes to the caller's queue", letter_a, 60, 60, 0, 1, 'a'},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        reset_program_state();
        begin();
        door_control.time_left = r.time_left;
        door_control.session_minutes = r.time_left;
        fake_host.local_keys.push_back(r.key);
        door_poll();
        EXPECT_EQ(door_control.time_left, r.time_left_after);
        EXPECT_EQ(door_control.session_minutes, r.time_left_after);
        EXPECT_EQ(door_control.sysop_next, r.sysop_next_after);
        EXPECT_EQ(door_control.caller_keyboard_on, r.caller_keyboard_after);
        // An empty ring and a queued function key both read as 0, so head and tail have to be
        // compared before the key is taken out.
        const bool queued = door_keys.key_buffer_head != door_keys.key_buffer_tail;
        EXPECT_EQ(queued, r.queued >= 0);
        if (queued) {
            EXPECT_EQ(key_buffer_get(), r.queued);
        }
        // A sysop's change of minutes earns no warning.
        EXPECT_EQ(fake_host.caller_received, "");
    }
}

TEST_F(poll, toggles_go_both_ways_and_keys_are_the_records_present_codes) {
    // A pass takes one local key, so four keys need four passes, and each pair of toggles ends
    // where it began.
    fake_host.local_keys = {alt_n, alt_n, alt_k, alt_k};
    for (int pass = 0; pass < 4; ++pass) door_poll();
    EXPECT_EQ(door_control.sysop_next, 0);
    EXPECT_EQ(door_control.caller_keyboard_on, 1);

    // The code is compared with the record at the time of the pass, so a change takes effect in
    // the running session and frees the old key.
    door_control.key_hang_up = alt_x;
    fake_host.local_keys = {alt_h};
    door_poll();
    EXPECT_EQ(key_buffer_get(), 0);  // Alt-H is no hot key any more
    fake_host.local_keys = {alt_x};
    EXPECT_EQ(end_by([] { door_poll(); }).errorlevel, 2);
}

TEST_F(poll, down_arrow_with_no_minutes_is_a_plain_key) {
    // With no minutes left the key must not push the count to -1. It goes to the ring as 0, and
    // the time check later in the same pass ends the session.
    door_control.time_left = 0;
    fake_host.local_keys.push_back(down_arrow);
    EXPECT_EQ(end_by([] { door_poll(); }).errorlevel, 3);
    EXPECT_EQ(door_control.time_left, 0);
    EXPECT_NE(door_keys.key_buffer_head, door_keys.key_buffer_tail);
    EXPECT_EQ(key_buffer_get(), 0);
}

TEST_F(poll, takes_one_local_key_but_every_received_byte_per_pass) {
    fake_host.local_keys = {0x1E61, 0x3062};
    fake_host.caller_sends = "123";
    door_poll();
    EXPECT_EQ(fake_host.local_keys.size(), 1u);
    EXPECT_EQ(fake_host.caller_sends, "");
    std::string queued;
    // A read of 0 means that the ring is empty. The local key comes out ahead of the caller's
    // bytes because the pass handles it first.
    for (uint8_t k; (k = key_buffer_get()) != 0;) queued += static_cast<char>(k);
    EXPECT_EQ(queued, "a123");
}

TEST_F(poll, bytes_are_read_and_lost_while_the_callers_keyboard_is_off) {
    // Alt-K is handled before the bytes are read, so it already applies to those waiting in the
    // same pass.
    fake_host.local_keys.push_back(alt_k);
    fake_host.caller_sends = "secret";
    door_poll();
    EXPECT_EQ(fake_host.caller_sends, "");
    EXPECT_EQ(key_buffer_get(), 0);

    // Full ring: further bytes still leave the driver.
    door_control.caller_keyboard_on = 1;
    fake_host.caller_sends = std::string(70, 'z');
    door_poll();
    EXPECT_EQ(fake_host.caller_sends, "");
    int kept = 0;
    while (key_buffer_get() != 0) ++kept;
    // The ring keeps 63 of the 70 bytes, and the last 7 are dropped instead of overwriting older
    // ones.
    EXPECT_EQ(kept, 63);
}

TEST_F(poll, nested_pass_does_nothing) {
    door_poll_state.poll_busy = 1;
    // Lost carrier and Alt-H would each end the session. The nested pass neither asks the driver
    // nor takes the key, so the outer pass still finds both.
    fake_host.carrier = false;
    fake_host.local_keys.push_back(alt_h);
    door_poll();
    EXPECT_TRUE(fake_host.fossil_calls.empty());
    EXPECT_EQ(fake_host.local_keys.size(), 1u);
}

TEST_F(poll, after_midnight_nothing_is_due_until_there_is_activity) {
    reset_program_state();
    // The clock has to be set before begin, so that the activity and minute ticks are taken late
    // in the day. After midnight the present tick is smaller than both; an unsigned difference
    // would come out huge and end the session at once.
    fake_host.ticks = 0x1800A0;  // a few ticks before midnight
    begin();
    fake_host.ticks = 100;
    for (int pass = 0; pass < 3; ++pass) door_poll();
    fake_host.ticks = 5000;
    door_poll();
    EXPECT_EQ(door_control.time_left, 60);
    EXPECT_EQ(fake_host.caller_received, "");

    // The key sets the activity tick to 5000, on the new day's clock, and the timeout is measured
    // normally again: it is past at 8601.
    fake_host.local_keys.push_back(letter_a);
    door_poll();
    fake_host.ticks = 5000 + 3601;
    EXPECT_EQ(end_by([] { door_poll(); }).errorlevel, 4);
}

// ---- A local session ---------------------------------------------------------

class local_poll : public session_test {};

TEST_F(local_poll, never_asks_the_driver) {
    start_local();
    fake_host.carrier = false;
    // The dead carrier set above must not matter, since a local session has no line to ask about.
    // Three passes take the three keys, and the letter is the one read back from the ring.
    fake_host.local_keys = {letter_a, alt_n, up_arrow};
    for (int pass = 0; pass < 3; ++pass) door_poll();
    EXPECT_EQ(key_buffer_get(), 'a');
    fake_host.ticks += 3601;
    EXPECT_EQ(exit_code_of([] { door_poll(); }), 4);
    EXPECT_TRUE(fake_host.fossil_calls.empty());
}

TEST_F(local_poll, stop_request_ends_it_as_lost_carrier) {
    start_local();
    fake_host.stop_requested = true;
    // The end is reached through a key read here and not through a direct pass, so a door waiting
    // for input notices the stop request as well.
    EXPECT_EQ(exit_code_of([] { door_get_key(1); }), 1);
    EXPECT_TRUE(fake_host.fossil_calls.empty());
    EXPECT_EQ(fake_host.caller_received, "");
}

}  // namespace
