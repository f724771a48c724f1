// Asking a DOOR32.SYS caller's terminal for its character set: the cursor
// position report read out of the caller's bytes, and the question asked
// only where the port leaves the answer open.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "door/door.h"
#include "door/terminal_probe.h"
#include "host/fossil_driver.h"
#include "tests/door/door_session.h"

namespace {

// ---- The report among the caller's bytes ---------------------------------

struct read_result {
    std::string keys;
    std::vector<int> columns;  // one per report read
};

read_result read_all(const std::string& bytes) {
    position_report_reader reader{};
    read_result out;
    for (const char c : bytes) {
        const position_report_step step = position_report_read(&reader, static_cast<uint8_t>(c));
        out.keys.append(reinterpret_cast<const char*>(step.keys), static_cast<size_t>(step.key_count));
        if (step.answered) out.columns.push_back(step.column);
    }
    out.keys.append(reinterpret_cast<const char*>(reader.held), static_cast<size_t>(reader.held_length));
    return out;
}

TEST(position_report, answers_are_taken_out_and_everything_else_is_keys) {
    const struct {
        const char* what;
        std::string bytes;
        std::string keys;
        std::vector<int> columns;
    } cases[] = {
        {"a report alone", "\x1b[24;2R", "", {2}},
        {"keys around it", "ab\x1b[1;3Rc", "abc", {3}},
        {"Esc typed just before it", "\x1b\x1b[1;2R", "\x1b", {2}},
        {"Esc and a letter", "\x1bx", "\x1bx", {}},
        {"an arrow key", "\x1b[A", "\x1b[A", {}},
        {"no row", "\x1b[;2R", "\x1b[;2R", {}},
        {"no column", "\x1b[1;R", "\x1b[1;R", {}},
        {"a number too long to be one", "\x1b[123456;2R", "\x1b[123456;2R", {}},
        {"cut short by the end of the wait", "x\x1b[1;", "x\x1b[1;", {}},
        {"five digits each", "\x1b[99999;99999R", "", {99999}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const read_result got = read_all(c.bytes);
        EXPECT_EQ(shown(got.keys), shown(c.keys));
        EXPECT_EQ(got.columns, c.columns);
    }
}

// ---- At session start ----------------------------------------------------

const std::string question = "\r\xc3\xa9\x1b[6n";
const std::string erase_line = "\r        \r";

class terminal_probe_session : public session_test {
   protected:
    void SetUp() override {
        session_test::SetUp();
        fake_host.takes_hand_over = true;
        fake_host.character_set_open = true;
    }
    // A telnet caller on handle 5, as DOOR32.SYS hands one over.
    void write_door32() {
        write_file(path("DOOR32.SYS"),
                   "2\r\n5\r\n38400\r\nBBS\r\n1\r\nJane Caller\r\nJANE\r\n10\r\n60\r\n1\r\n1\r\n");
    }
    // Keys the door has queued for the application, oldest first.
    static std::string queued_keys() {
        std::string keys;
        for (uint8_t k = key_buffer_get(); k != 0; k = key_buffer_get()) keys += static_cast<char>(k);
        return keys;
    }
    // What the caller got before the grey of session start's last step.
    static std::string before_grey() {
        const std::string& got = fake_host.caller_received;
        return got.substr(0, got.find("\x1b[0;0;37;40m"));
    }
};

// "answer waiting -> column 2: UTF-8; column 3: code page 437", each with
// the question and the erase around it and nothing of the answer queued.
TEST_F(terminal_probe_session, the_column_the_terminal_reports_decides) {
    const struct {
        std::string answer;
        bool utf8;
    } cases[] = {
        {"\x1b[1;2R", true},
        {"\x1b[1;3R", false},
        {"\x1b[1;1R", false},
        {"\x1b[7;12R", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(shown(c.answer));
        reset_program_state();
        SetUp();
        write_door32();
        fake_host.caller_sends = c.answer;
        door_init();
        EXPECT_EQ(fake_host.terminal_utf8, c.utf8);
        EXPECT_EQ(shown(before_grey()), shown(question + erase_line));
        EXPECT_EQ(fake_host.idle_calls, 0) << "an answer already there needs no wait";
        EXPECT_EQ(queued_keys(), "");
    }
}

// "no answer: ticks +1 per wait -> nine waits, then code page 437".
TEST_F(terminal_probe_session, a_terminal_that_does_not_answer_is_given_half_a_second) {
    write_door32();
    const uint32_t start = fake_host.ticks;
    fake_host.on_idle = [] { ++fake_host.ticks; };
    door_init();
    EXPECT_FALSE(fake_host.terminal_utf8);
    EXPECT_EQ(fake_host.ticks - start, 9u);
    EXPECT_EQ(fake_host.line_wait_until, start + 9) << "each wait told when the half second ends";
    EXPECT_EQ(shown(before_grey()), shown(question + erase_line));
}

// "a, b typed, then the answer in two pieces, then c -> a b c for the
// application, UTF-8 for the terminal".
TEST_F(terminal_probe_session, keys_typed_meanwhile_are_kept_and_the_answer_is_not) {
    write_door32();
    fake_host.caller_sends = "ab\x1b[3";
    int waits = 0;
    fake_host.on_idle = [&waits] {
        if (++waits == 1) fake_host.caller_sends += ";2R" "c";
    };
    door_init();
    EXPECT_TRUE(fake_host.terminal_utf8);
    EXPECT_EQ(waits, 1);
    door_poll();
    EXPECT_EQ(queued_keys(), "abc");
}

// "the line drops while the door waits -> no more waits; session start's
// first pass ends the session, errorlevel 1".
TEST_F(terminal_probe_session, a_lost_line_ends_the_wait) {
    write_door32();
    fake_host.on_idle = [] { fake_host.carrier = false; };
    EXPECT_EQ(exit_code_of([] { door_init(); }), 1);
    EXPECT_EQ(fake_host.idle_calls, 1);
}

// Where the hand-off or the port says the character set, nothing new is
// sent: DORINFO1.DEF, a port with ",utf8" or ",cp437", a local caller.
TEST_F(terminal_probe_session, nothing_is_asked_where_the_answer_is_known) {
    const struct {
        const char* what;
        bool door32;
        bool open;
        std::string comm_type;
        bool asks_driver;
    } cases[] = {
        {"DORINFO1.DEF on a port left open", false, true, "", false},
        {"DOOR32.SYS on a port that says", true, false, "2", true},
        {"DOOR32.SYS local", true, true, "0", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reset_program_state();
        SetUp();
        fake_host.character_set_open = c.open;
        if (c.door32) {
            write_file(path("DOOR32.SYS"), c.comm_type +
                                               "\r\n5\r\n38400\r\nBBS\r\n1\r\nJANE\r\nJANE\r\n10\r\n60\r\n1\r\n1\r\n");
        } else {
            write_dorinfo();
        }
        door_init();
        const std::vector<uint8_t> functions = fake_fossil_functions();
        bool asked = false;
        for (uint8_t f : functions) asked = asked || f == fossil_fn_character_set;
        EXPECT_EQ(asked, c.asks_driver);
        EXPECT_EQ(fake_host.caller_received.find('\xc3'), std::string::npos) << shown(fake_host.caller_received);
        EXPECT_EQ(fake_host.idle_calls, 0);
        std::filesystem::remove(path("DOOR32.SYS"));
        std::filesystem::remove(path("DORINFO1.DEF"));
    }
}

}  // namespace
