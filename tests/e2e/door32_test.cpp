// Today's hand-offs with the real program: DOOR32.SYS alone, a telnet end
// that negotiates, a caller on a UTF-8 terminal, and a raw caller whose
// Enter is CR LF.
#include <fcntl.h>
#include <pty.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/door_run.h"

namespace {

const std::string esc = "\x1b";
const std::string iac = "\xff";
const std::string prompt = "\n\r Please enter the name of the file you want to test: " + esc + "[35m";
const std::string closing = "\n\r                      <Press any key to return to the BBS>";
const std::string offer = iac + "\xfb\x01" + iac + "\xfb\x03" + iac + "\xfd\x03";
const std::string grey_then_title = esc + "[0;0;37;40m\x0c" + esc + "[1;34m   ";
// The terminal asked for its character set, and the line erased.
const std::string terminal_question = "\r\xc3\xa9" + esc + "[6n\r        \r";

std::string command(uint8_t verb, uint8_t option) {
    return iac + static_cast<char>(verb) + static_cast<char>(option);
}

// The eleven lines, with the three that matter to a test given.
std::string door32(const std::string& comm_type, const std::string& handle, const std::string& rate,
                   const std::string& minutes = "60") {
    return comm_type + "\r\n" + handle + "\r\n" + rate + "\r\nSome BBS 1.0\r\n12\r\nJane Caller\r\nJANE\r\n100\r\n" +
           minutes + "\r\n1\r\n4\r\n";
}

// A node whose BBS wrote DOOR32.SYS and EXITINFO.BBS, no DORINFO1.DEF.
void use_door32(const door_node& node, const std::string& text) {
    std::filesystem::remove(node.drop_dir + "/DORINFO1.DEF");
    node.write("drop/DOOR32.SYS", text);
}

// Splits the door's output into its telnet commands and the rest.
struct telnet_split {
    std::vector<std::string> commands;
    std::string data;
};
telnet_split split_telnet(const std::string& bytes) {
    telnet_split out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (static_cast<uint8_t>(bytes[i]) == 0xFF && i + 2 < bytes.size()) {
            out.commands.push_back(bytes.substr(i, 3));
            i += 2;
        } else {
            out.data += bytes[i];
        }
    }
    return out;
}

std::string pkunzip_args(const door_node& node) {
    return "-q-\n" + node.file_area + "/CLEAN.ZIP\n" + node.work_dir + "\n";
}

TEST(door32, telnet_caller_on_descriptor_3_at_115200_without_door_com1) {
    door_node node;
    use_door32(node, door32("2", "3", "115200"));
    socket_pair line;
    door_process door;
    door.start(node, {{3, line.door}}, {});
    line.close_door_end();

    std::string seen;
    ASSERT_TRUE(read_until(line.caller, prompt, 10, &seen)) << shown(seen);
    const std::string start = offer + terminal_question + grey_then_title;
    EXPECT_EQ(shown(seen.substr(0, start.size())), shown(start))
        << "the offer first, the terminal's character set asked, then the title in ANSI";
    // A client that repeats what the door already agreed to, asks for what
    // it does not do, and puts commands inside the name.
    const std::string typed = command(253, 1) + command(253, 1) + command(251, 3) + "cle" + command(253, 24) +
                              "an." + command(251, 31) + "zip" + std::string("\r\0", 2);
    write_all(line.caller, typed);
    const size_t after_prompt = seen.size();
    ASSERT_TRUE(read_until(line.caller, closing, 10, &seen)) << shown(seen);
    write_all(line.caller, "x");
    EXPECT_EQ(door.wait_exit(10), 0);

    const telnet_split reply = split_telnet(seen.substr(after_prompt));
    EXPECT_EQ(reply.commands, (std::vector<std::string>{command(252, 24), command(254, 31)}))
        << "TTYPE and NAWS refused once each, nothing else answered";
    EXPECT_EQ(reply.data.substr(0, 11), "clean.zip\n\r") << shown(reply.data);
    EXPECT_EQ(node.read("pkunzip.args"), pkunzip_args(node));
}

TEST(door32, comm_type_0_is_a_local_session) {
    door_node node;
    use_door32(node, door32("0", "0", "115200"));
    int keys[2], transcript[2];
    ASSERT_EQ(pipe(keys), 0);
    ASSERT_EQ(pipe(transcript), 0);
    write_all(keys[1], "clean.zip\r ");
    close(keys[1]);
    door_process door;
    door.start(node, {{0, keys[0]}, {1, transcript[1]}}, {});
    close(keys[0]);
    close(transcript[1]);
    std::string local;
    EXPECT_TRUE(read_to_end(transcript[0], 15, &local));
    close(transcript[0]);
    EXPECT_EQ(door.wait_exit(10), 0);
    EXPECT_NE(local.find("test: clean.zip"), std::string::npos) << local;
    EXPECT_EQ(node.read("pkunzip.args"), pkunzip_args(node));
}

// A BBS's "unlimited" (any number past what the record holds) is a session;
// 0 or less ends it at once.
TEST(door32, minutes_past_the_record_run_and_none_left_ends_with_errorlevel_3) {
    const struct {
        const char* minutes;
        bool runs;
    } cases[] = {
        {"32767", true}, {"32768", true}, {"65536", true}, {"99999", true}, {"0", false}, {"-5", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.minutes);
        door_node node;
        use_door32(node, door32("2", "3", "38400", c.minutes));
        socket_pair line;
        door_process door;
        door.start(node, {{3, line.door}}, {});
        line.close_door_end();
        std::string seen;
        if (c.runs) {
            EXPECT_TRUE(read_until(line.caller, prompt, 10, &seen)) << shown(seen);
            shutdown(line.caller, SHUT_RDWR);  // the caller hangs up
            EXPECT_EQ(door.wait_exit(10), 1);
        } else {
            EXPECT_TRUE(read_to_end(line.caller, 10, &seen));
            EXPECT_EQ(seen.find(prompt), std::string::npos) << shown(seen);
            EXPECT_EQ(door.wait_exit(10), 3);
        }
    }
}

// Descriptors of the sorts a BBS may wrongly write as its handle: 5 a
// regular file, 6 a directory; 9 is never open.
struct wrong_handles {
    int file = -1, directory = -1;
    explicit wrong_handles(const door_node& node) {
        file = open((node.root + "/not-a-line").c_str(), O_RDWR | O_CREAT, 0600);
        directory = open(node.root.c_str(), O_RDONLY | O_DIRECTORY);
    }
    ~wrong_handles() {
        close(file);
        close(directory);
    }
};

TEST(door32, refusals_name_the_line_and_end_with_errorlevel_0) {
    const std::string refused = "Critical Error [door]: Invalid door caller information file\nDOOR32.SYS line ";
    std::string ten_lines = door32("2", "3", "38400");
    ten_lines.resize(ten_lines.rfind("4\r\n"));
    const struct {
        const char* what;
        std::string text;
        std::string message;
    } cases[] = {
        {"ten lines", ten_lines, refused + "11: missing\n\n"},
        {"comm type 3", door32("3", "3", "38400"), refused + "1: comm type not 0, 1 or 2\n\n"},
        {"handle not open", door32("2", "9", "38400"), refused + "2: handle not open\n\n"},
        {"handle -1", door32("2", "-1", "38400"), refused + "2: handle not open\n\n"},
        {"handle 70000", door32("2", "70000", "38400"), refused + "2: handle not open\n\n"},
        {"handle a regular file", door32("2", "5", "38400"), refused + "2: handle not open\n\n"},
        {"handle a directory", door32("2", "6", "38400"), refused + "2: handle not open\n\n"},
        {"serial handle a regular file", door32("1", "5", "38400"), refused + "2: handle not open\n\n"},
        // A serial line keeps the rate rules; a pseudo-terminal stands in.
        {"serial at 115200", door32("1", "3", "115200"), "Critical Error [door]: Invalid Baud rate\n\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        door_node node;
        use_door32(node, c.text);
        const wrong_handles wrong(node);
        int master = -1, slave = -1;
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        door_process door;
        door.start(node, {{1, out[1]}, {3, slave}, {5, wrong.file}, {6, wrong.directory}}, {});
        close(out[1]);
        close(slave);
        std::string said;
        EXPECT_TRUE(read_to_end(out[0], 10, &said));
        close(out[0]);
        close(master);
        EXPECT_EQ(door.wait_exit(10), 0);
        EXPECT_NE(said.find(c.message), std::string::npos) << said;
    }
}

TEST(door32, dorinfo_and_door_com1_go_first) {
    door_node node;  // DORINFO1.DEF: COM1 at 38400
    node.write("drop/DOOR32.SYS", door32("9", "99", "0"));
    socket_pair line;
    door_process door;
    door.start(node, {{4, line.door}}, {"DOOR_COM1=fd:4"});
    line.close_door_end();
    std::string seen;
    ASSERT_TRUE(read_until(line.caller, prompt, 10, &seen)) << shown(seen);
    EXPECT_EQ(seen.rfind(grey_then_title, 0), 0u) << "raw, no offer: " << shown(seen.substr(0, 20));
    write_all(line.caller, "clean.zip\r");
    ASSERT_TRUE(read_until(line.caller, closing, 10, &seen)) << shown(seen);
    write_all(line.caller, "x");
    EXPECT_EQ(door.wait_exit(10), 0);
}

// DOOR_COM1 corrects a BBS whose handle is unusable, whatever is wrong with
// it: the caller is on the variable's descriptor, raw as it says.
TEST(door32, door_com1_replaces_any_unusable_handle) {
    for (const char* handle : {"-1", "70000", "9", "5", "6"}) {
        SCOPED_TRACE(handle);
        door_node node;
        use_door32(node, door32("2", handle, "38400"));
        const wrong_handles wrong(node);
        socket_pair line;
        door_process door;
        // ",cp437": the terminal is not asked, so the title comes first.
        door.start(node, {{4, line.door}, {5, wrong.file}, {6, wrong.directory}}, {"DOOR_COM1=fd:4,cp437"});
        line.close_door_end();
        std::string seen;
        EXPECT_TRUE(read_until(line.caller, prompt, 10, &seen)) << shown(seen);
        EXPECT_EQ(seen.rfind(grey_then_title, 0), 0u) << "raw, no offer: " << shown(seen.substr(0, 20));
        shutdown(line.caller, SHUT_RDWR);
        EXPECT_EQ(door.wait_exit(10), 1);
    }
}

TEST(utf8_caller, gets_the_title_in_utf8_a_real_clear_screen_and_del_erases) {
    door_node node;
    socket_pair line;
    door_process door;
    door.start(node, {{3, line.door}}, {"DOOR_COM1=fd:3,telnet,utf8"});
    line.close_door_end();

    std::string seen;
    ASSERT_TRUE(read_until(line.caller, prompt, 10, &seen)) << shown(seen);
    const std::string start = offer + esc + "[0;0;37;40m" + esc + "[2J" + esc + "[H" + esc + "[1;34m   \u2553\u2500\u2500";
    EXPECT_EQ(shown(seen.substr(0, start.size())), shown(start));
    EXPECT_EQ(seen.find('\x0c'), std::string::npos);
    write_all(line.caller, "cleax\x7fn.zip\r");
    const size_t after_prompt = seen.size();
    ASSERT_TRUE(read_until(line.caller, closing, 10, &seen)) << shown(seen);
    write_all(line.caller, "x");
    EXPECT_EQ(door.wait_exit(10), 0);
    const std::string echo = "cleax\b \bn.zip\n\r";
    EXPECT_EQ(shown(seen.substr(after_prompt, echo.size())), shown(echo));
    EXPECT_EQ(node.read("pkunzip.args"), pkunzip_args(node));
}

TEST(telnet_caller, name_after_a_subnegotiation_never_closed) {
    door_node node;
    socket_pair line;
    door_process door;
    door.start(node, {{3, line.door}}, {"DOOR_COM1=fd:3,telnet"});
    line.close_door_end();

    std::string seen;
    ASSERT_TRUE(read_until(line.caller, prompt, 10, &seen)) << shown(seen);
    // IAC SB TTYPE and 255 bytes more: the 256 a subnegotiation may take.
    write_all(line.caller, iac + "\xfa\x18" + std::string(255, 'x') + "clean.zip\r\n");
    ASSERT_TRUE(read_until(line.caller, closing, 10, &seen)) << shown(seen);
    write_all(line.caller, "x");
    EXPECT_EQ(door.wait_exit(10), 0);
    EXPECT_EQ(node.read("pkunzip.args"), pkunzip_args(node));
}

TEST(raw_caller, whose_enter_is_cr_lf_still_reads_the_verdict) {
    door_node node;
    socket_pair line;
    door_process door;
    door.start(node, {{3, line.door}}, {"DOOR_COM1=fd:3"});
    line.close_door_end();

    std::string seen;
    ASSERT_TRUE(read_until(line.caller, prompt, 10, &seen)) << shown(seen);
    write_all(line.caller, "clean.zip\r\n");
    ASSERT_TRUE(read_until(line.caller, closing, 10, &seen)) << shown(seen);
    // The closing line goes out when the door waits for its key; had the LF
    // been that key, it would have gone out as the door ended (errorlevel
    // 0) instead. Waiting, the door reads the hang-up as a lost carrier.
    line.close_caller_end();
    EXPECT_EQ(door.wait_exit(10), 1) << "the door took the LF for the closing key";
}

}  // namespace
