// Session start and end: defaults and drop files, the local screen, the
// caller's line, the failures before a session exists, and the way back.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "door/door.h"
#include "host/dos.h"
#include "host/fossil_driver.h"
#include "host/pc_keys.h"
#include "host/screen.h"
#include "tests/door/door_session.h"

namespace {

// Starts and ends door sessions in the test process and checks what reaches the record, the local
// screen, the fossil driver, the console and the drop files on disk. A start sets defaults, reads
// the drop files, clears the screen and opens the caller's line; an error on the way ends with
// errorlevel 0 and a message on stdout. An end runs the exit work, writes EXITINFO.BBS back, hangs
// up if asked, releases the port and restores the screen. As a start works once per process,
// tables reset the global state before each row.
const std::string no_fossil = "Critical Error [door]: Fossil driver not installed.\n\n";
const std::string invalid_baud = "Critical Error [door]: Invalid Baud rate\n\n";
const std::string dorinfo_missing =
    "Critical Error [door]: Door caller information file missing.\n\n";
const std::string dorinfo_invalid =
    "Critical Error [door]: Invalid door caller information file\n\n";

// Set in memory after the start, so that its presence in the file shows that the write-back has
// happened.
constexpr uint16_t written_marker = 4321;

// Marks every row of the local screen, so a test can see what was cleared.
void scribble_on_screen() {
    for (int row = 0; row < screen_rows; ++row) {
        // One cell in the first column is enough: a clear must replace both the character and the
        // attribute, and screen_blank looks at both.
        local_screen.cells[row][0] = screen_cell{'X', 0x1F};
    }
}

bool row_blank(int row) {
    char text[screen_columns + 1];
    // Rows are counted from 1 in this call, while the cell array starts at 0, which is why
    // screen_blank subtracts 1 for the attribute.
    screen_row_text(local_screen, row, text);
    return std::string(text).find_first_not_of(' ') == std::string::npos;
}

bool screen_blank() {
    for (int row = 1; row <= screen_rows; ++row)
        if (!row_blank(row) || local_screen.cells[row - 1][0].attr != 7) return false;
    return true;
}

class session_start : public session_test {};

TEST_F(session_start, defaults_then_drop_files_then_the_last_default) {
    // Whatever was in the record before: session start decides, and what
    // it decided shows in what the session then does.
    door_control.caller_keyboard_on = 0;
    // The values set here are wrong on purpose. Left standing, Alt-H would be no hot key, and 5
    // seconds, or 90 ticks, would end the session at the first later pass.
    door_control.key_hang_up = 0x1234;
    door_control.inactivity_timeout = 5;
    fake_host.ticks = 777;
    caller_line ansi_caller;
    ansi_caller.graphics = "1";
    write_dorinfo(ansi_caller);
    door_init();
    // Drops the colour sequence sent at the start, so that the comparison below sees just the
    // answer to door_set_attrib.
    forget();

    fake_host.caller_sends = "k";
    EXPECT_EQ(door_get_key(0), 'k') << "the caller's keyboard is on";
    // From grey on black (7) to 0x0E the background stays the same, so just the bright flag (1)
    // and the foreground (33) are sent.
    door_set_attrib(0x0E);
    EXPECT_EQ(shown(fake_host.caller_received), shown("\x1b[1;33m"))
        << "line 10 outranks the default of no ANSI";

    // Minutes and inactivity both count from the tick the session started.
    fake_host.ticks = 777 + 1092;
    door_poll();
    EXPECT_EQ(door_control.time_left, 60);
    fake_host.ticks = 777 + 1093;
    door_poll();
    EXPECT_EQ(door_control.time_left, 59);
    forget();
    // The last key came at tick 777, so 4377 is the deadline itself. It is not yet past, and the
    // pass warns without ending the session.
    fake_host.ticks = 777 + 200 * 18;  // 200 s, set after the drop files
    door_poll();
    EXPECT_EQ(shown(fake_host.caller_received),
              shown("Inactivity timeout in 5 seconds...\n\r\n\r"));

    fake_host.local_keys.push_back(key_alt_h);
    EXPECT_EQ(exit_code_of([] { door_poll(); }), 2) << "Alt-H hangs up";
    EXPECT_TRUE(fake_host.dtr_lowered);
}

TEST_F(session_start, exitinfo_replaces_what_the_defaults_and_dorinfo_gave) {
    // EXITINFO.BBS gives 45 minutes against 60 from DORINFO1.DEF. The first ends up in time_left
    // and the second stays in session_minutes, so the two counts can start apart.
    std::string image = exitinfo_image(exitinfo_full_size, 45);
    image[exitinfo_user_attribute] = 2;
    image[exitinfo_sysop_next] = 1;
    image[475] = 1;  // the caller wants a chat
    write_exitinfo(image);
    // Neither drop file sets the timeout, so this 5 must give way to the default of 200.
    door_control.inactivity_timeout = 5;
    start(caller_line{});
    EXPECT_EQ(door_control.user_attribute, 2);
    EXPECT_EQ(door_control.user_screen_length, 24);
    EXPECT_EQ(door_control.sysop_next, 1);
    EXPECT_EQ(door_control.user_wants_chat, 1);
    EXPECT_EQ(door_control.time_left, 45);
    EXPECT_EQ(door_control.session_minutes, 60);
    EXPECT_EQ(door_control.inactivity_timeout, 200);
}

// All 25 rows are cleared, but the window ends at row 23, so the door's own output leaves the two
// rows below it alone.
TEST_F(session_start, clears_the_whole_screen_and_keeps_to_rows_1_to_23) {
    scribble_on_screen();
    screen_set_attrib(local_screen, 0x4E);
    start_local();
    EXPECT_TRUE(screen_blank());
    EXPECT_EQ(local_screen.attribute, 7);
    EXPECT_EQ(local_screen.window_left, 1);
    EXPECT_EQ(local_screen.window_top, 1);
    EXPECT_EQ(local_screen.window_right, 80);
    EXPECT_EQ(local_screen.window_bottom, 23);
    EXPECT_EQ(local_screen.cursor_column, 1);
    EXPECT_EQ(local_screen.cursor_row, 1);
}

TEST_F(session_start, opens_the_line_then_gives_the_caller_grey_on_black) {
    struct row {
        const char* what;
        std::string graphics;
        uint8_t attribute2;  // in EXITINFO.BBS; bit 1 is AVATAR
        std::string received;
        uint8_t current_after;
    };
    // A caller without graphics gets no bytes, so the attribute on the far side stays unknown.
    // ANSI gets a reset followed by grey on black, and AVATAR gets its set-attribute command with
    // 7 as the operand.
    const row rows[] = {
        {"plain", "0", 0, "", attribute_unknown},
        {"ansi", "1", 0, "\x1b[0;0;37;40m", 7},
        {"avatar", "0", 2, "\x16\x01\x07", 7},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        reset_program_state();
        std::string image = exitinfo_image(exitinfo_record_size, 60);
        image[exitinfo_user_attribute2] = static_cast<char>(r.attribute2);
        write_exitinfo(image);
        caller_line line;
        line.graphics = r.graphics;
        write_dorinfo(line);
        door_init();
        EXPECT_EQ(shown(fake_host.caller_received), shown(r.received));
        EXPECT_EQ(door_output_state.current_attribute, r.current_after);
        const std::vector<uint8_t> f = fake_fossil_functions();
        // Guards the two reads by index below. The port must be taken (04) before its parameters
        // are set (00).
        ASSERT_GE(f.size(), 2u);
        EXPECT_EQ(f[0], 0x04);
        EXPECT_EQ(f[1], 0x00);
        // The driver counts ports from 0, so COM2 is port 1.
        EXPECT_EQ(fake_host.fossil_calls[0].dx, 1);  // COM2
        EXPECT_EQ(fake_host.fossil_calls[0].bx, 0);
    }
}

TEST_F(session_start, line_parameters_by_rate) {
    struct row {
        std::string speed;
        uint8_t parameters;
    };
    // The top three bits hold the rate and the low five, 00011, mean 8 data bits, no parity and
    // one stop bit. For 2400 the rate bits are 101, which gives 0xA3. The driver has no code for
    // 14400, which shares that of 19200.
    const row rows[] = {
        {"300 BAUD", 0x43},   {"600 BAUD", 0x63},   {"1200 BAUD", 0x83},
        {"2400 BAUD", 0xA3},  {"4800 BAUD", 0xC3},  {"9600 BAUD", 0xE3},
        {"14400 BAUD", 0x03}, {"19200 BAUD", 0x03}, {"38400 BAUD", 0x23},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.speed);
        reset_program_state();
        caller_line line;
        line.speed = r.speed;
        write_dorinfo(line);
        door_init();
        // Asserts the whole list before the second call is read by index. It also shows that a
        // plain caller costs no further driver calls.
        ASSERT_EQ(fake_fossil_functions(), (std::vector<uint8_t>{0x04, 0x00}));
        EXPECT_EQ(fake_host.fossil_calls[1].al, r.parameters);
        EXPECT_EQ(fake_host.fossil_calls[1].dx, 1);
    }
}

TEST_F(session_start, failures_before_a_session_exists) {
    struct row {
        const char* what;
        std::string speed;
        uint16_t rate;      // as EXITINFO.BBS, which has the last word, gives it
        int dorinfo_lines;  // 0: no file
        bool driver_installed;
        std::string message;
        std::vector<uint8_t> functions;
        bool screen_cleared;
    };
    // The columns follow the order of the start: drop files, screen, driver, rate. A bad drop file
    // leaves the screen and the driver alone, while a bad rate is found after the port was taken.
    // In the last row 65836 would wrap to 300 in 16 bits, a valid rate, so the field has to stop
    // at 65535.
    const row rows[] = {
        {"no DORINFO1.DEF", "2400 BAUD", 2400, 0, true, dorinfo_missing, {}, false},
        {"DORINFO1.DEF of 11 lines", "2400 BAUD", 2400, 11, true, dorinfo_invalid, {}, false},
        {"no driver", "2400 BAUD", 2400, 12, false, no_fossil, {0x04}, true},
        // The driver stays taken: nothing releases it.
        {"rate 57600", "57600 BAUD", 57600, 12, true, invalid_baud, {0x04}, true},
        {"rate 2401", "2401 BAUD", 2401, 12, true, invalid_baud, {0x04}, true},
        {"rate 110", "110 BAUD", 110, 12, true, invalid_baud, {0x04}, true},
        {"rate too large for the field", "65836 BAUD", 65535, 12, true, invalid_baud, {0x04}, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        reset_program_state();
        // The file of the row before would otherwise still be there for a row that wants none.
        std::filesystem::remove(path("DORINFO1.DEF"));
        caller_line line;
        line.speed = r.speed;
        if (r.dorinfo_lines > 0) write_dorinfo(line, r.dorinfo_lines);
        std::string image = exitinfo_image(exitinfo_full_size, 60);
        // EXITINFO.BBS is read after DORINFO1.DEF and replaces its rate, so a valid rate here
        // would hide the bad one under test.
        put_word(image, exitinfo_baud_rate, r.rate);
        write_exitinfo(image);
        fake_host.driver_installed = r.driver_installed;
        scribble_on_screen();

        // These failures end with 0, so the message on stdout is what tells them from a normal
        // end.
        EXPECT_EQ(exit_code_of([] { door_init(); }), 0);
        EXPECT_EQ(fake_host.stdout_text, r.message);
        EXPECT_EQ(fake_fossil_functions(), r.functions);
        EXPECT_EQ(fake_host.caller_received, "");
        EXPECT_EQ(screen_blank(), r.screen_cleared);
        // No session came into being, so the write-back must not happen and the file has to match
        // byte for byte.
        EXPECT_TRUE(exitinfo_on_disk() == image) << "EXITINFO.BBS was written";
    }
}

TEST_F(session_start, local_session_never_meets_the_driver) {
    fake_host.driver_installed = false;
    caller_line line;
    // A rate of 0 makes the session local. With no driver installed, a start that asked for one
    // would stop with an error.
    line.speed = "0 BAUD";
    line.graphics = "1";
    write_dorinfo(line);
    door_init();
    door_puts("local");
    EXPECT_TRUE(fake_host.fossil_calls.empty());
    EXPECT_EQ(fake_host.stdout_text, "");
    EXPECT_EQ(local_screen.cells[0][0].ch, 'l');
}

// DOOR32.SYS: a local caller never meets the driver; a remote one's
// handle is handed to it before anything is touched, and refused with the
// drop file when it carries no call (this fake driver knows no handle).
TEST_F(session_start, door32_hands_its_handle_over_or_is_refused_before_the_screen) {
    struct row {
        const char* what;
        std::string comm_type, handle;
        std::string message;
        std::vector<uint8_t> functions;
    };
    const std::string not_open =
        "Critical Error [door]: Invalid door caller information file\nDOOR32.SYS line 2: "
        "handle not open\n\n";
    // Both line types offer the handle to the driver, and its refusal decides. A handle that is
    // too large or no number is not turned away earlier, so all four rows make the same single
    // call.
    const row rows[] = {
        {"telnet", "2", "5", not_open, {fossil_fn_hand_over}},
        {"serial", "1", "5", not_open, {fossil_fn_hand_over}},
        // No descriptor, but the driver is asked: its port may have its own.
        {"handle beyond 16 bits", "2", "70000", not_open, {fossil_fn_hand_over}},
        {"handle no number", "2", "none", not_open, {fossil_fn_hand_over}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        reset_program_state();
        // With DORINFO1.DEF gone, the caller's details have to come from DOOR32.SYS.
        std::filesystem::remove(path("DORINFO1.DEF"));
        write_file(path("DOOR32.SYS"),
                   r.comm_type + "\r\n" + r.handle +
                       "\r\n38400\r\nBBS\r\n1\r\nJANE\r\nJANE\r\n10\r\n60\r\n1\r\n1\r\n");
        scribble_on_screen();
        EXPECT_EQ(exit_code_of([] { door_init(); }), 0);
        EXPECT_EQ(fake_host.stdout_text, r.message);
        EXPECT_EQ(fake_fossil_functions(), r.functions);
        // The scribbled cells are still there, so the refusal came before the screen was cleared,
        // unlike a failure of the driver itself.
        EXPECT_FALSE(screen_blank());
    }

    reset_program_state();
    fake_host.driver_installed = false;
    // Type 0 on the first line means a local caller, so neither the handle nor the absent driver
    // may matter.
    write_file(path("DOOR32.SYS"),
               "0\r\n0\r\n115200\r\nBBS\r\n1\r\nJANE\r\nJANE\r\n10\r\n60\r\n1\r\n1\r\n");
    door_init();
    door_puts("local");
    EXPECT_TRUE(fake_host.fossil_calls.empty());
    EXPECT_EQ(fake_host.stdout_text, "");
    EXPECT_EQ(local_screen.cells[0][0].ch, 'l');
}

TEST_F(session_start, runs_once_per_process) {
    start(caller_line{});
    // A second start would show in several ways: an error for the deleted file, a cleared screen
    // and a timeout back at 200. None of these may happen.
    std::filesystem::remove(path("DORINFO1.DEF"));
    scribble_on_screen();
    door_control.inactivity_timeout = 5;
    door_init();
    door_get_key(0);
    EXPECT_EQ(fake_host.stdout_text, "");
    EXPECT_EQ(local_screen.cells[0][0].ch, 'X');
    EXPECT_EQ(door_control.inactivity_timeout, 5);
    // Just two status requests from the key read; a repeated start would have added 04 and 00.
    EXPECT_EQ(fake_fossil_functions(), (std::vector<uint8_t>{3, 3}));
}

// ---- door_exit ------------------------------------------------------------------

class session_end : public session_test {};

TEST_F(session_end, writes_back_releases_the_line_and_restores_the_screen) {
    struct row {
        int16_t errorlevel;
        uint8_t hang_up;
        std::vector<std::string> events;
    };
    // Without a hang-up the port is released and DTR left as it is. With one, DTR goes down first,
    // since the port cannot be used for that once it is released.
    const row rows[] = {
        {0, 0, {"fossil:05", "exit:0"}},
        {10, 0, {"fossil:05", "exit:10"}},
        {2, 1, {"fossil:06", "fossil:05", "exit:2"}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.errorlevel);
        reset_program_state();
        write_exitinfo(exitinfo_image(exitinfo_full_size, 60));
        start(caller_line{});
        door_control.user_calls = written_marker;
        door_puts("Goodbye");
        // Clears the recorded calls as well as the text, so the hook below can know the first call
        // of the exit by a list size of 1.
        forget();
        bool written_first = false;
        // Looks at the disk at the moment of the first driver call. Checked after the exit, the
        // file would look the same whichever came first.
        fake_host.on_fossil_call = [&](const fossil_call&) {
            if (fake_host.fossil_calls.size() == 1)
                written_first = word_at(exitinfo_on_disk(), exitinfo_user_calls) == written_marker;
        };

        EXPECT_EQ(exit_code_of([&] { door_exit(r.errorlevel, r.hang_up); }), r.errorlevel);
        EXPECT_EQ(fake_host.events, r.events);
        EXPECT_TRUE(written_first);
        EXPECT_EQ(fake_host.caller_received, "");  // nothing more for the caller
        EXPECT_EQ(fake_host.fossil_calls.back().dx, 1);
        if (r.hang_up) {
            EXPECT_EQ(fake_host.fossil_calls.front().al, 0);  // DTR down
        }
        EXPECT_TRUE(screen_blank());
        // During the session the window ended at row 23; whatever runs next gets all 25 rows back.
        EXPECT_EQ(local_screen.window_bottom, 25);
        EXPECT_EQ(local_screen.attribute, 7);
    }
}

TEST_F(session_end, local_session_hangs_up_nothing) {
    start_local();
    // A hang-up is asked for, but a local session has no line, so the request is passed over and
    // the errorlevel is kept.
    EXPECT_EQ(exit_code_of([] { door_exit(2, 1); }), 2);
    EXPECT_TRUE(fake_host.fossil_calls.empty());
    EXPECT_EQ(fake_host.events, (std::vector<std::string>{"exit:2"}));
}

TEST_F(session_end, writes_no_drop_file_it_did_not_read) {
    // None at the start: none is made.
    start(caller_line{});
    // The session started without EXITINFO.BBS, so there is no record to write back, and creating
    // one would leave behind a file the host did not supply.
    EXPECT_EQ(exit_code_of([] { door_exit(0, 0); }), 0);
    EXPECT_FALSE(file_exists(path("EXITINFO.BBS")));

    // Deleted during the session: not made again, same errorlevel.
    reset_program_state();
    write_exitinfo(exitinfo_image(exitinfo_record_size, 60));
    start(caller_line{});
    std::filesystem::remove(path("EXITINFO.BBS"));
    EXPECT_EQ(exit_code_of([] { door_exit(3, 0); }), 3);
    EXPECT_FALSE(file_exists(path("EXITINFO.BBS")));
}

// The application's exit work runs once, before the drop file goes back,
// on every way out; the poll's ends included.
int exit_work_runs = 0;
// The exit work is a lambda without captures, so it passes its findings to the test through these
// variables at namespace level.
bool exitinfo_there_at_exit_work = false;
std::string exitinfo_path;

TEST_F(session_end, runs_the_exit_work_once_before_the_write_back) {
    write_exitinfo(exitinfo_image(exitinfo_record_size, 60));
    start(caller_line{});
    door_control.user_calls = written_marker;
    exit_work_runs = 0;
    // The path is worked out beforehand because the lambda cannot reach the fixture that knows the
    // directory.
    exitinfo_path = path("EXITINFO.BBS");
    // The work has to come before the write-back so that changes it makes to the record still
    // reach the file. It is given a time budget in milliseconds.
    door_at_exit([](int32_t budget_ms) {
        EXPECT_EQ(budget_ms, 1200) << "no child ran, so the whole time is left";
        ++exit_work_runs;
        exitinfo_there_at_exit_work =
            word_at(read_file(exitinfo_path), exitinfo_user_calls) == written_marker;
    });
    fake_host.carrier = false;
    EXPECT_EQ(exit_code_of([] { door_poll(); }), 1);
    EXPECT_EQ(exit_work_runs, 1);
    EXPECT_FALSE(exitinfo_there_at_exit_work) << "the drop file went back first";
    EXPECT_EQ(word_at(exitinfo_on_disk(), exitinfo_user_calls), written_marker);
    // Done: a later end does not run it again.
    EXPECT_EQ(exit_code_of([] { door_exit(0, 0); }), 0);
    EXPECT_EQ(exit_work_runs, 1);
}

// The sysop hears of a drop file that is there but cannot be written; the
// caller sees nothing and the errorlevel stays.
TEST_F(session_end, exitinfo_that_cannot_be_written_back_is_told_on_the_local_console) {
    write_exitinfo(exitinfo_image(exitinfo_record_size, 60));
    start(caller_line{});
    std::filesystem::remove(path("EXITINFO.BBS"));
    // A directory of the same name exists but cannot be opened for writing, which gives EISDIR.
    // That sets this case apart from a deleted file, which is passed over in silence.
    std::filesystem::create_directory(path("EXITINFO.BBS"));
    EXPECT_EQ(exit_code_of([] { door_exit(3, 0); }), 3);
    EXPECT_EQ(fake_host.stderr_text, std::string("\nEXITINFO.BBS could not be written back: ") +
                                         dos_error_text(EISDIR) + "\n");
    EXPECT_EQ(fake_host.caller_received, "");

    // A full disk shows at the write.
    reset_program_state();
    // Takes the directory away again, or the drop file could not be written under that name.
    std::filesystem::remove(path("EXITINFO.BBS"));
    write_exitinfo(exitinfo_image(exitinfo_record_size, 60));
    start(caller_line{});
    std::filesystem::remove(path("EXITINFO.BBS"));
    // On Linux /dev/full opens normally and fails on writing with ENOSPC, so this covers an error
    // that a check of the open alone would miss.
    std::filesystem::create_symlink("/dev/full", path("EXITINFO.BBS"));
    EXPECT_EQ(exit_code_of([] { door_exit(0, 0); }), 0);
    EXPECT_EQ(fake_host.stderr_text, std::string("\nEXITINFO.BBS could not be written back: ") +
                                         dos_error_text(ENOSPC) + "\n");
}

}  // namespace
