// A caller testing an archive with the real program, over each kind of
// connection a BBS hands over, and the ways a session ends early.
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/door_run.h"

namespace {

// Starts the real door as a child process, hands it descriptors as a BBS would, and plays the
// caller from the other end of a socket, pseudo-terminal or pipe. Except in the local session,
// whose keys are piped in beforehand, a test waits for a known piece of output before it types.
// The exit code and the files left in the node then show what the door did. Where end of file
// matters, this process closes its own copy of the door's end after the start, since a reader sees
// the end only once the last copy is gone.
const std::string esc = "\x1b";
const std::string prompt = "\n\r Please enter the name of the file you want to test: ";
const std::string closing = "\n\r                      <Press any key to return to the BBS>";

// What an ANSI caller sees from the prompt on for a clean CLEAN.ZIP, typed
// as `typed`.
std::string clean_zip_after_title(const std::string& typed) {
    // The result is compared byte for byte, so colour changes with no text between them, such as
    // 36 followed at once by 31, have to stay. The echo keeps the caller's lower case, while the
    // later lines show the name in capitals.
    return esc + "[36m" + prompt + esc + "[35m" + typed + "\n\r" + esc + "[36m" +  //
           esc + "[31m\n\r Uncompressing " + esc + "[33mCLEAN.ZIP" + esc + "[31m  -  Please stand by..." +
           "\n\r No errors in ZIP file...\n\r" +  //
           "\n\r Scanning " + esc + "[33mCLEAN.ZIP " + esc + "[31mfor viruses..." +  //
           esc + "[32m\n\r SCAN " + esc + "[31mhas detected " + esc + "[5;33mNO " + esc + "[0;0;34;40m" + esc +
           "[1;31mviruses in this ZIP file!\n\r" +  //
           esc + "[36m" + closing;
}

// The session start's colour, the clear screen and the title in light blue:
// eight lines, 40, 40 and six of 73 characters, each ending "\n\r".
void expect_title(const std::string& seen, std::string* rest) {
    const std::string start = esc + "[0;0;37;40m\x0c" + esc + "[1;34m";
    // A failed ASSERT leaves only this function, with *rest untouched, so the caller's comparison
    // of the rest then fails as well. ASSERT also needs a void function, hence the out parameter.
    ASSERT_EQ(shown(seen.substr(0, start.size())), shown(start));
    size_t at = start.size();
    const size_t widths[] = {40, 40, 73, 73, 73, 73, 73, 73};
    for (size_t width : widths) {
        size_t end = seen.find("\n\r", at);
        ASSERT_NE(end, std::string::npos) << shown(seen);
        EXPECT_EQ(end - at, width) << shown(seen.substr(at, end - at));
        // Skips the two bytes of "\n\r": a first line of 40 characters puts the next one 42 past
        // the start.
        at = end + 2;
    }
    *rest = seen.substr(at);
}

// Owns both ends and closes them on destruction; -1 marks an end that is not open, which is also
// the state after a failed pipe().
struct pipe_pair {
    int read_end = -1, write_end = -1;
    pipe_pair() {
        int fds[2];
        if (pipe(fds) == 0) {
            read_end = fds[0];
            write_end = fds[1];
        }
    }
    // Ends this process's copy of one end, so the other end sees EOF.
    void close_write_end() {
        close(write_end);
        // Without this the destructor would close the number again, by then perhaps another
        // descriptor's.
        write_end = -1;
    }
    ~pipe_pair() {
        if (read_end >= 0) close(read_end);
        if (write_end >= 0) close(write_end);
    }
};

TEST(caller_on_a_socket, tests_a_clean_zip_and_returns_errorlevel_zero) {
    door_node node;
    socket_pair line;
    door_process door;
    door.start(node, {{3, line.door}}, {"DOOR_COM1=fd:3"});
    line.close_door_end();

    std::string seen;
    ASSERT_TRUE(read_until(line.caller, prompt + esc + "[35m", 10, &seen)) << shown(seen);
    write_all(line.caller, "clean.zip\r");
    ASSERT_TRUE(read_until(line.caller, closing, 10, &seen)) << shown(seen);
    write_all(line.caller, " ");
    EXPECT_EQ(door.wait_exit(10), 0);

    std::string rest;
    expect_title(seen, &rest);
    EXPECT_EQ(shown(rest), shown(clean_zip_after_title("clean.zip")));
    // One argument to a line: the name typed in lower case reaches the unpacker in capitals, with
    // its full path.
    EXPECT_EQ(node.read("pkunzip.args"), "-q-\n" + node.file_area + "/CLEAN.ZIP\n" + node.work_dir + "\n");
    // The pattern arrives as a single argument with its stars intact, not expanded into file
    // names.
    EXPECT_EQ(node.read("scan.args"), "/nomem\n" + node.work_dir + "/*.*\n");
    EXPECT_NE(node.read("TORMALI.LOG").find("CLEAN.ZIP       No errors in file...   No viruses found....\r\n"),
              std::string::npos)
        << node.read("TORMALI.LOG");
}

TEST(caller_on_a_pseudo_terminal, tests_a_clean_zip_over_standard_input_and_output) {
    door_node node;
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    door_process door;
    // No DOOR_COM1 here: the caller's line is the terminal on descriptors 0 and 1.
    door.start(node, {{0, slave}, {1, slave}}, {});
    close(slave);

    std::string seen;
    ASSERT_TRUE(read_until(master, prompt + esc + "[35m", 10, &seen)) << shown(seen);
    write_all(master, "clean.zip\r");
    ASSERT_TRUE(read_until(master, closing, 10, &seen)) << shown(seen);
    write_all(master, "\r");
    EXPECT_EQ(door.wait_exit(10), 0);
    close(master);

    std::string rest;
    expect_title(seen, &rest);
    // The same bytes as over the socket, so the terminal's own echo and newline translation must
    // be off: translation would turn each "\n\r" into "\r\n\r".
    EXPECT_EQ(shown(rest), shown(clean_zip_after_title("clean.zip")));
}

TEST(caller_on_raw_telnet, gets_the_right_name_with_option_negotiation_inside_it) {
    door_node node;
    socket_pair line;
    door_process door;
    door.start(node, {{3, line.door}}, {"DOOR_COM1=fd:3,telnet"});
    line.close_door_end();

    std::string seen;
    ASSERT_TRUE(read_until(line.caller, prompt, 10, &seen)) << shown(seen);
    // IAC DO ECHO, a window-size subnegotiation and CR NUL around the name.
    // Sized by hand: the NUL bytes inside would end a plain C string.
    const char typed[] = "cle\xff\xfd\x01" "an.\xff\xfa\x1f\x00\x50\x00\x19\xff\xf0zip\r\x00";
    // Minus one drops only the terminator the compiler adds; the NUL written after the CR is still
    // sent. The literal is split after \x01 because the "a" that follows would be read as another
    // hex digit.
    write_all(line.caller, std::string(typed, sizeof typed - 1));
    ASSERT_TRUE(read_until(line.caller, closing, 10, &seen)) << shown(seen);
    write_all(line.caller, "x");
    EXPECT_EQ(door.wait_exit(10), 0);
    // The echo holds the name in one piece, with neither the commands nor the NUL in it.
    EXPECT_NE(seen.find(esc + "[35mclean.zip\n\r"), std::string::npos) << shown(seen);
    EXPECT_EQ(node.read("pkunzip.args"), "-q-\n" + node.file_area + "/CLEAN.ZIP\n" + node.work_dir + "\n");
}

TEST(carrier_lost, at_the_prompt_ends_with_errorlevel_one_and_writes_exitinfo_back) {
    for (bool on_pty : {false, true}) {
        SCOPED_TRACE(on_pty ? "pty master closed" : "socket closed");
        door_node node;
        door_process door;
        int caller = -1;
        if (on_pty) {
            int slave = -1;
            ASSERT_EQ(openpty(&caller, &slave, nullptr, nullptr, nullptr), 0);
            door.start(node, {{0, slave}, {1, slave}}, {});
            close(slave);
        } else {
            int fds[2];
            ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
            door.start(node, {{3, fds[0]}}, {"DOOR_COM1=fd:3"});
            close(fds[0]);
            caller = fds[1];
        }
        std::string seen;
        ASSERT_TRUE(read_until(caller, prompt, 10, &seen)) << shown(seen);
        write_all(caller, "cle");
        // The echo shows that the door has read the letters, so the line drops with a name half
        // typed.
        ASSERT_TRUE(read_until(caller, "cle", 10, &seen));
        close(caller);
        EXPECT_EQ(door.wait_exit(10), 1);
        // The record went back: its chat byte is cleared when no extension was read.
        std::string exitinfo = node.read("drop/EXITINFO.BBS");
        // The size comes first because the next check indexes the last byte, 475 of 476.
        ASSERT_EQ(exitinfo.size(), 476u);
        EXPECT_EQ(exitinfo[475], '\0');
    }
}

TEST(sysop_keys, alt_h_on_the_local_keyboard_hangs_up_with_errorlevel_two) {
    door_node node;
    socket_pair line;
    pipe_pair keyboard;
    door_process door;
    door.start(node, {{0, keyboard.read_end}, {3, line.door}}, {"DOOR_COM1=fd:3"});
    line.close_door_end();

    std::string seen;
    ASSERT_TRUE(read_until(line.caller, prompt, 10, &seen)) << shown(seen);
    // Alt-H arrives as Esc followed by the letter. The keyboard pipe stays open, so the door sees
    // a key and not the end of its input.
    write_all(keyboard.write_end, "\x1bh");
    EXPECT_EQ(door.wait_exit(10), 2);
    std::string after_hang_up;
    EXPECT_TRUE(read_to_end(line.caller, 5, &after_hang_up)) << "the connection stayed open";
}

// How soon the door is gone, bench/stop_bench.py measures.
TEST(termination, sigterm_while_the_scanner_runs_ends_the_door_and_the_scanner) {
    door_node node;
    const stub_gate never(node.root + "/never");
    // The stub writes its process number before it prints the marker, so scan.pid is complete once
    // "scan-started" has been seen. It then waits on a gate this test does not open, and only the
    // signal can end the run.
    node.stub("scan", "echo $$ > '" + node.root + "/scan.pid'\necho scan-started\n" + never.wait_command());
    socket_pair line;
    pipe_pair transcript;
    door_process door;
    door.start(node, {{1, transcript.write_end}, {3, line.door}}, {"DOOR_COM1=fd:3"});
    line.close_door_end();
    transcript.close_write_end();

    std::string seen, local;
    ASSERT_TRUE(read_until(line.caller, prompt, 10, &seen)) << shown(seen);
    write_all(line.caller, "clean.zip\r");
    ASSERT_TRUE(read_until(transcript.read_end, "scan-started", 10, &local)) << local;
    kill(door.pid, SIGTERM);
    EXPECT_EQ(door.wait_exit(10), 1);
    pid_t scanner = std::stoi(node.read("scan.pid"));
    // Signal 0 delivers nothing and only asks whether the process exists. One that has ended but
    // not been reaped still counts as existing, and there is no retry, so the scanner must be
    // fully gone by the time the door has exited.
    EXPECT_NE(kill(scanner, 0), 0) << "the scanner is still running";
    EXPECT_EQ(node.read("drop/EXITINFO.BBS")[475], '\0');
}

TEST(local_session, runs_from_piped_keys_with_a_transcript_on_standard_output) {
    door_node node(0);
    pipe_pair keys, transcript;
    // The whole session's input goes in before the start: the name, Enter, and a space for the
    // closing key. These eleven bytes fit in the pipe, so the write does not block with nobody
    // reading.
    write_all(keys.write_end, "clean.zip\r ");
    keys.close_write_end();
    door_process door;
    door.start(node, {{0, keys.read_end}, {1, transcript.write_end}}, {});
    transcript.close_write_end();

    std::string local;
    // Read before waiting for the exit: a door blocked on a full transcript pipe would never
    // finish.
    EXPECT_TRUE(read_to_end(transcript.read_end, 15, &local));
    EXPECT_EQ(door.wait_exit(10), 0);
    // Each text is looked for in one piece, so the transcript must carry no colour sequences
    // inside these lines, unlike what an ANSI caller gets.
    for (const char* line : {"Please enter the name of the file you want to test: clean.zip",
                             "Uncompressing CLEAN.ZIP  -  Please stand by...", "No errors in ZIP file...",
                             "SCAN has detected NO viruses in this ZIP file!", "<Press any key to return to the BBS>"})
        EXPECT_NE(local.find(line), std::string::npos) << line << "\n" << local;
}

}  // namespace
