// Where the local screen and the door's local messages go: drawn on a
// terminal, written as a transcript to a pipe, or kept off the caller's
// connection; and a child program's output among them.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/shown_bytes.h"
#include "host/console.h"
#include "host/dos.h"
#include "host/linux/linux_host.h"
#include "host/linux/view.h"
#include "host/screen.h"
#include "tests/host/fossil_test_line.h"

namespace {


// Everything fd holds now, without waiting for more.
std::string waiting_bytes(int fd) {
    std::string got;
    while (has_input(fd)) {
        char buffer[4096];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        // A descriptor at its end always counts as readable, so without this the loop would never
        // finish.
        if (n <= 0) break;
        got.append(buffer, static_cast<size_t>(n));
    }
    return got;
}

void put_text(const std::string& text) {
    for (char c : text) console_put_char(static_cast<uint8_t>(c));
}

// A program in a fresh directory, the current one while the test runs.
struct child_directory {
    std::string path;
    // Initialised before the constructor's body runs, so it holds the directory from before the
    // change.
    std::string previous = std::filesystem::current_path().string();

    child_directory() {
        // mkdtemp writes the final name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char name[] = "/tmp/tormali-view-XXXXXX";
        path = mkdtemp(name);
        std::filesystem::current_path(path);
    }
    ~child_directory() {
        // Leaves the directory before deleting it, so the process never stands in one that is
        // gone.
        std::filesystem::current_path(previous);
        std::filesystem::remove_all(path);
    }
    void program(const std::string& name, const std::string& script) {
        // The stream is a temporary that closes at the end of this statement. The script is
        // therefore complete, and no longer open for writing, when it is run; Linux refuses to
        // execute a file that is still open for writing.
        std::ofstream(path + "/" + name) << "#!/bin/sh\n" << script;
        chmod((path + "/" + name).c_str(), 0755);
    }
};

// Standard output and error as the ends of two pipes.
struct local_view_on_pipes : ::testing::Test {
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};

    void SetUp() override {
        ASSERT_EQ(pipe(out), 0);
        ASSERT_EQ(pipe(err), 0);
        // The screen is shared by all tests in the process, so text left by an earlier one would
        // otherwise show up in this transcript.
        screen_reset(local_screen);
        view_use_fds(out[1], err[1]);
    }
    void TearDown() override {
        linux_host_reset();
        for (int fd : {out[0], out[1], err[0], err[1]}) close(fd);
    }
};

TEST_F(local_view_on_pipes, a_message_before_the_session_is_written_at_once_as_text) {
    dos_write_stdout("Critical Error [door]: Door caller information file missing.\n");
    dos_write_stdout("\n");
    // No flush was called: before the session a message goes straight out.
    EXPECT_EQ(waiting_bytes(out[0]),
              "Critical Error [door]: Door caller information file missing.\n\n");
    EXPECT_EQ(waiting_bytes(err[0]), "");
}

TEST_F(local_view_on_pipes, the_transcript_follows_the_screen_at_each_flush_and_at_the_end) {
    console_set_window(1, 1, 80, 23);
    put_text("Please enter the name: ");
    // Backspace, space, backspace wipes the b and c takes its place. The transcript is made from
    // the finished line, so it reads "ac" with no trace of the correction.
    put_text("ab\b \bc\n\r");
    EXPECT_EQ(waiting_bytes(out[0]), "") << "nothing is written per character";
    linux_view_flush();
    EXPECT_EQ(waiting_bytes(out[0]), "Please enter the name: ac\n");
    dos_write_stdout("\nWork directory does not exist.  Attempting to create...");
    dos_write_stdout("Success!\n\n");
    put_text("\xC4\xC4 Press any key");
    // The last line has no line end of its own; finishing writes it out and adds the newline. The
    // two C4h bytes come out as box-drawing dashes in UTF-8.
    view_finish();
    EXPECT_EQ(waiting_bytes(out[0]),
              "\nWork directory does not exist.  Attempting to create...Success!\n\n"
              "── Press any key\n");
}

TEST_F(local_view_on_pipes, a_childs_output_joins_the_transcript_as_dos_shows_text) {
    child_directory dir;
    // The doubled backslashes leave the octal escapes for the shell's printf, which makes C3 A9 (e
    // acute) and E2 82 AC (the euro) of them.
    dir.program("kid", "printf 'one\\ttwo\\n\\303\\251t\\342\\202\\254\\n'\necho err >&2\n");
    put_text("Testing...\n\r");
    // "Testing..." has not been flushed yet, but must still come before the child's lines. The
    // child's standard error joins the same transcript.
    EXPECT_EQ(run_and_wait("kid", nullptr, 0), 0);
    put_text("Done\n\r");
    linux_view_flush();
    // A tab goes to the next stop of eight; UTF-8 becomes the screen's
    // characters, a euro (none there) a question mark.
    EXPECT_EQ(waiting_bytes(out[0]), "Testing...\none     two\nét?\nerr\nDone\n");
}

// The session's port on the same socket as standard output: the caller
// must see nothing of the local side.
struct local_view_on_the_callers_line : fossil_port_test {
    int door = -1, caller = -1;
    int err[2] = {-1, -1};

    void SetUp() override {
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        door = fds[0];
        caller = fds[1];
        ASSERT_EQ(pipe(err), 0);
        screen_reset(local_screen);
        configure("fd:" + std::to_string(door));
        // The port is opened here, so each test starts in a session whose line is also the
        // descriptor it then gives the view.
        ASSERT_EQ(fossil(fossil_fn_init), fossil_signature);
    }
    void TearDown() override {
        fossil_port_test::TearDown();
        for (int fd : {door, caller, err[0], err[1]}) close(fd);
    }
};

TEST_F(local_view_on_the_callers_line, messages_go_to_standard_error_and_nothing_is_drawn) {
    view_use_fds(door, err[1]);
    dos_write_stdout("Work directory does not exist.\n");
    // Messages are in code page 437 and leave as UTF-8: 82h becomes C3 A9 (e acute) and E9h
    // becomes CE 98 (capital theta).
    dos_write_stderr("Error creating work directory: \x82t\xE9\n");
    put_text("Hello\n\r");
    linux_view_flush();
    view_finish();
    // Pushes out anything the driver holds, so that local text queued for the caller by mistake
    // would show in the check below.
    linux_fossil_flush();
    EXPECT_EQ(waiting_bytes(caller), "");
    EXPECT_EQ(waiting_bytes(err[0]),
              "Work directory does not exist.\nError creating work directory: \xC3\xA9t\xCE\x98\n");
}

TEST_F(local_view_on_the_callers_line, a_childs_output_goes_to_standard_error_as_it_was_written) {
    child_directory dir;
    dir.program("kid", "printf '\\303\\251\\tx\\n'\n");
    view_use_fds(door, err[1]);
    EXPECT_EQ(run_and_wait("kid", nullptr, 0), 0);
    // Unlike in the transcript, the child's bytes are not converted here: the tab stays a tab and
    // the UTF-8 stays as it was.
    EXPECT_EQ(waiting_bytes(err[0]), "\xC3\xA9\tx\n");
    EXPECT_EQ(waiting_bytes(caller), "");
}

TEST_F(local_view_on_the_callers_line, with_standard_error_on_the_line_too_the_text_is_dropped) {
    child_directory dir;
    dir.program("kid", "echo out; echo err >&2\n");
    // Both outputs are the caller's line, so local text has nowhere to go. The child must still
    // run and return 0.
    view_use_fds(door, door);
    dos_write_stdout("PANIC\n");
    EXPECT_EQ(run_and_wait("kid", nullptr, 0), 0);
    linux_fossil_flush();
    EXPECT_EQ(waiting_bytes(caller), "");
}

// Standard output a terminal: the sysop's view.
struct local_view_on_a_terminal : ::testing::Test {
    int master = -1, slave = -1;
    int err[2] = {-1, -1};

    void SetUp() override {
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        struct termios raw;
        tcgetattr(slave, &raw);
        // In the default modes the terminal would itself put a CR before each LF, and the test
        // could not tell whether the view had written it.
        cfmakeraw(&raw);  // the bytes exactly as the view writes them
        tcsetattr(slave, TCSANOW, &raw);
        ASSERT_EQ(pipe(err), 0);
        screen_reset(local_screen);
        view_use_fds(slave, err[1]);
    }
    void TearDown() override {
        linux_host_reset();
        for (int fd : {master, slave, err[0], err[1]}) close(fd);
    }
};

TEST_F(local_view_on_a_terminal, text_before_the_view_stays_on_the_sysops_own_screen) {
    dos_write_stdout("\n*** PANIC *** Can't open config file!\n");
    EXPECT_EQ(shown(waiting_bytes(master)), shown("\r\n*** PANIC *** Can't open config file!\r\n"));
    view_finish();
    EXPECT_EQ(waiting_bytes(master), "") << "a view never drawn is not drawn at the end";
}

TEST_F(local_view_on_a_terminal, the_view_is_drawn_at_a_flush_then_only_what_changed) {
    // Attribute 1Eh is yellow (Eh) on blue (1), which the view writes as 93;44. The untouched cell
    // after the A is grey on black, 37;40.
    console_set_attrib(0x1E);
    put_text("A");
    EXPECT_EQ(waiting_bytes(master), "") << "nothing is drawn per character";

    linux_view_flush();
    const std::string first = waiting_bytes(master);
    // The four sequences are 8, 3, 4 and 3 bytes long, 18 in all.
    EXPECT_EQ(shown(first.substr(0, 18)), shown("\033[?1049h\033[H\033[2J\033[H"))
        << "alternate screen";
    EXPECT_NE(first.find("\033[0;93;44mA\033[37;40m "), std::string::npos) << shown(first);

    put_text("B\a");
    linux_view_flush();
    // No cursor move comes first, because the cursor already stands after the A. The bell changes
    // no cell but is still passed on.
    EXPECT_EQ(shown(waiting_bytes(master)), shown("\033[93;44mB\a"));
    linux_view_flush();
    EXPECT_EQ(waiting_bytes(master), "");

    dos_write_stdout("!\n");
    // The colour is unchanged, so the character goes out alone; the newline shows only as a cursor
    // move to row 2.
    EXPECT_EQ(shown(waiting_bytes(master)), shown("!\033[2H")) << "a message in the view, at once";

    view_finish();
    // Octal 030 is CAN, which makes a terminal abandon a half-received escape sequence. The
    // colours are then reset and the alternate screen is left.
    EXPECT_EQ(shown(waiting_bytes(master)), shown("\030\033[0m\033[?1049l"));
    linux_view_restore();
    EXPECT_EQ(waiting_bytes(master), "") << "given back once";
}

// The sysop's status lines take rows 24 and 25 of the drawn view while the
// screen leaves them blank, and give way to anything written there.
TEST_F(local_view_on_a_terminal, status_lines_show_on_the_blank_rows_below_the_window) {
    console_set_status(0, "Jane");
    console_set_status(1, "Alt-H");
    linux_view_flush();
    const std::string first = waiting_bytes(master);
    // Status 0 goes on row 24 and status 1 on row 25, both black on grey; the second needs no
    // colour sequence because the first has already set it.
    EXPECT_NE(first.find("\033[24H\033[30;47mJane "), std::string::npos) << shown(first);
    EXPECT_NE(first.find("\033[25HAlt-H "), std::string::npos) << shown(first);
    char row[screen_columns + 1];
    screen_row_text(local_screen, 24, row);
    EXPECT_EQ(row[0], ' ') << "the screen model itself is left alone";

    console_set_status(0, "Joan");
    linux_view_flush();
    // From "Jane" to "Joan" the J stays and the next three cells change, so an "o" has to be among
    // the bytes drawn.
    EXPECT_NE(waiting_bytes(master).find("o"), std::string::npos) << "a change is drawn";

    // With the window over all 25 rows, the X lands on row 24, where the status line is showing.
    console_set_window(1, 1, 80, 25);
    console_goto(1, 24);
    put_text("X");
    linux_view_flush();
    const std::string after = waiting_bytes(master);
    // The 17 bytes are the cursor move (5), the colours (8) and four cells: X over the J, and
    // blanks over "oan".
    EXPECT_EQ(shown(after.substr(0, 17)), shown("\033[24H\033[37;40mX   "))
        << "row 24 back to the screen's own";
}

}  // namespace
