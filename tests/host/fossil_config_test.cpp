// What a sysop may write into DOOR_COM<n>, and what the driver makes of it,
// alone or over the handle a BBS wrote into its drop file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "host/linux/fossil_port.h"
#include "tests/host/fossil_test_line.h"
#include "tests/support/shown_bytes.h"

namespace {

// Checks which connection a configuration string selects, and what wins when a BBS hands over a
// handle as well. The first tests call fossil_config_parse directly and look at the struct it
// fills. The later ones run the driver on socket pairs, with the door end given to the driver and
// the caller end read by the test. Their order matters: reset the host, set or clear DOOR_COM1,
// hand over, init, and only then send, because the answer to the hand-over already depends on the
// variable.
TEST(fossil_config, each_value_names_one_kind_of_connection) {
    // Options may come in either case and, after fd:N, in any order, but each only once, and utf8
    // and cp437 exclude each other. An unknown word, an empty option or a descriptor number too
    // large for an int makes the whole value invalid.
    const struct {
        const char* value;
        bool valid;
        fossil_line_kind kind;
        int fd;
        bool telnet;
        // On a device path ",telnet" is no option but stays part of the name:
        // "/dev/ttyUSB0,telnet" is expected back whole, with telnet false. The character set is
        // taken off, so "/dev/ttyS1,utf8" leaves "/dev/ttyS1".
        const char* device;
        // Both false means the value said nothing about the character set, which is not the same
        // as asking for cp437.
        bool utf8 = false;
        bool cp437 = false;
    } cases[] = {
        {nullptr, true, fossil_line_kind::stdio, -1, false, ""},
        {"", true, fossil_line_kind::stdio, -1, false, ""},
        {"stdio", true, fossil_line_kind::stdio, -1, false, ""},
        {"stdio,telnet", true, fossil_line_kind::stdio, -1, true, ""},
        {"fd:0", true, fossil_line_kind::descriptor, 0, false, ""},
        {"fd:17,telnet", true, fossil_line_kind::descriptor, 17, true, ""},
        {"FD:3,Telnet", true, fossil_line_kind::descriptor, 3, true, ""},
        {"/dev/ttyS0", true, fossil_line_kind::serial, -1, false, "/dev/ttyS0"},
        {"/dev/ttyUSB0,telnet", true, fossil_line_kind::serial, -1, false, "/dev/ttyUSB0,telnet"},
        {"stdio,utf8", true, fossil_line_kind::stdio, -1, false, "", true},
        {"fd:4,telnet,utf8", true, fossil_line_kind::descriptor, 4, true, "", true},
        {"fd:4,UTF8,telnet", true, fossil_line_kind::descriptor, 4, true, "", true},
        {"/dev/ttyS1,utf8", true, fossil_line_kind::serial, -1, false, "/dev/ttyS1", true},
        {"fd:4,telnet,cp437", true, fossil_line_kind::descriptor, 4, true, "", false, true},
        {"stdio,CP437", true, fossil_line_kind::stdio, -1, false, "", false, true},
        {"/dev/ttyS1,cp437", true, fossil_line_kind::serial, -1, false, "/dev/ttyS1", false, true},
        {"fd:4,utf8,cp437", false, fossil_line_kind::stdio, -1, false, ""},
        {"fd:4,cp437,cp437", false, fossil_line_kind::stdio, -1, false, ""},
        {"fd:4,utf8,utf8", false, fossil_line_kind::stdio, -1, false, ""},
        {"fd:4,telnet,telnet", false, fossil_line_kind::stdio, -1, false, ""},
        {"fd:4,utf8x", false, fossil_line_kind::stdio, -1, false, ""},
        {"fd:4,telnetutf8", false, fossil_line_kind::stdio, -1, false, ""},
        {"fd:", false, fossil_line_kind::stdio, -1, false, ""},
        {"fd:-1", false, fossil_line_kind::stdio, -1, false, ""},
        {"fd:3x", false, fossil_line_kind::stdio, -1, false, ""},
        {"fd:99999999999", false, fossil_line_kind::stdio, -1, false, ""},
        {"stdio,", false, fossil_line_kind::stdio, -1, false, ""},
        {"stdio,ssh", false, fossil_line_kind::stdio, -1, false, ""},
        {"ttyS0", false, fossil_line_kind::stdio, -1, false, ""},
        {"socket", false, fossil_line_kind::stdio, -1, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value == nullptr ? "(unset)" : c.value);
        fossil_config config;
        ASSERT_EQ(fossil_config_parse(c.value, &config), c.valid);
        // The other columns of an invalid row are fillers, as nothing is expected of the struct
        // after a refusal.
        if (!c.valid) continue;
        EXPECT_EQ(config.kind, c.kind);
        EXPECT_EQ(config.fd, c.fd);
        EXPECT_EQ(config.telnet, c.telnet);
        EXPECT_STREQ(config.device, c.device);
        EXPECT_EQ(config.utf8, c.utf8);
        EXPECT_EQ(config.cp437, c.cp437);
    }
}

TEST(fossil_config, a_device_path_too_long_to_hold_is_refused_not_cut) {
    std::string path = "/dev/" + std::string(fossil_device_path_capacity, 'x');
    fossil_config config;
    EXPECT_FALSE(fossil_config_parse(path.c_str(), &config));
    // The longest path that fits is one short of the capacity, because the terminating zero needs
    // the last place.
    path.resize(fossil_device_path_capacity - 1);
    EXPECT_TRUE(fossil_config_parse(path.c_str(), &config));
    EXPECT_EQ(config.device, path);
}

// ---- DOOR_COM1 over the drop file's handle ---------------------------------

// Every sort of descriptor a BBS may write as its handle, and a socket of
// the sysop's own for DOOR_COM1.
struct handed_over_handles : fossil_port_test {
    // The value -1 marks a descriptor not opened yet. GoogleTest runs TearDown even when an ASSERT
    // stops SetUp halfway, and TearDown then skips these.
    int bbs_line[2] = {-1, -1};    // the BBS's connection: door end, caller end
    int sysop_line[2] = {-1, -1};  // DOOR_COM1's: door end, caller end
    int file = -1, directory = -1, closed = -1;

    void SetUp() override {
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, bbs_line), 0);
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sysop_line), 0);
        std::string name = ::testing::TempDir() + "handle-XXXXXX";
        file = mkstemp(name.data());  // open for reading and writing
        ASSERT_GE(file, 0);
        // The name goes at once while the open descriptor keeps the file alive, so nothing is left
        // behind in the temporary directory.
        unlink(name.c_str());
        directory = open(::testing::TempDir().c_str(), O_RDONLY | O_DIRECTORY);
        ASSERT_GE(directory, 0);
        // Gives a number that is no longer open. It has to come last, because the system hands out
        // the lowest free number and a later open here would take it again.
        closed = dup(file);
        close(closed);
    }
    void TearDown() override {
        fossil_port_test::TearDown();
        for (int fd : {bbs_line[0], bbs_line[1], sysop_line[0], sysop_line[1], file, directory})
            if (fd >= 0) close(fd);
    }
    // The descriptor travels as a 16-bit word, and the final 0 is the port, the one that DOOR_COM1
    // configures.
    uint16_t hand_over(uint8_t kind, int fd) {
        return fossil_driver_call(fossil_fn_hand_over, kind, static_cast<uint16_t>(fd), 0);
    }
};

TEST_F(handed_over_handles, door_com1_replaces_any_handle_and_alone_only_a_connection_is_taken) {
    const struct {
        const char* what;
        uint8_t kind;
        int fd;
        uint16_t alone;  // the answer without DOOR_COM1
    } cases[] = {
        {"no descriptor (negative or beyond 16 bits)", fossil_hand_over_none, 0, 0},
        {"closed", fossil_hand_over_telnet, closed, 0},
        {"a regular file", fossil_hand_over_telnet, file, 0},
        {"a regular file as a serial line", fossil_hand_over_serial, file, 0},
        {"a directory", fossil_hand_over_telnet, directory, 0},
        {"a connected socket", fossil_hand_over_telnet, bbs_line[0], fossil_signature},
    };
    // Each handle is offered twice. Without the variable the answer is the row's own; with it the
    // signature must come back even for a closed descriptor or a directory, since the handle is
    // then not used.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        linux_host_reset();
        unsetenv("DOOR_COM1");
        EXPECT_EQ(hand_over(c.kind, c.fd), c.alone);

        linux_host_reset();
        configure("fd:" + std::to_string(sysop_line[0]));
        EXPECT_EQ(hand_over(c.kind, c.fd), fossil_signature);
        ASSERT_EQ(fossil(fossil_fn_init), fossil_signature);
        send_text("x");
        fossil(fossil_fn_deinit);  // sends what is buffered
        // Raw on the variable's socket: a telnet hand-over taken would have
        // offered character mode on the BBS's first.
        EXPECT_EQ(read_bytes(sysop_line[1], 1), "x");
        EXPECT_FALSE(has_input(bbs_line[1]));
    }
}

// ---- The caller's character set --------------------------------------------

// "ask" answers whether the door may ask the terminal; "utf8" then makes
// the port speak UTF-8, once, and only where the configuration left it open.
TEST_F(handed_over_handles, the_character_set_is_open_only_where_nothing_said_it) {
    const struct {
        std::string variable;  // empty: the DOOR32.SYS telnet hand-over alone
        // Telnet alone leaves the character set undecided, so that row is still open; utf8 or
        // cp437 in the variable settles it.
        bool open;
        // The door sends 0xC4, the horizontal line of code page 437. In UTF-8 that is three bytes;
        // on the cp437 row the single byte must go out unchanged.
        std::string box;  // how the title's box line goes out after the "utf8"
    } cases[] = {
        {"", true, "\xe2\x94\x80"},
        {"fd:%d", true, "\xe2\x94\x80"},
        {"fd:%d,telnet", true, "\xe2\x94\x80"},
        {"fd:%d,utf8", false, "\xe2\x94\x80"},
        {"fd:%d,telnet,cp437", false, "\xc4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variable);
        linux_host_reset();
        unsetenv("DOOR_COM1");
        int caller_end = bbs_line[1];
        if (!c.variable.empty()) {
            std::string value = c.variable;
            // Puts the number of the sysop's door end in place of the two characters %d, so that
            // "fd:%d,utf8" becomes "fd:7,utf8" if that end is 7. The output is then expected on
            // the sysop's pair and no longer on the BBS's.
            value.replace(value.find("%d"), 2, std::to_string(sysop_line[0]));
            configure(value);
            caller_end = sysop_line[1];
        }
        ASSERT_EQ(hand_over(fossil_hand_over_telnet, bbs_line[0]), fossil_signature);
        ASSERT_EQ(fossil(fossil_fn_init), fossil_signature);
        const uint16_t open = c.open ? fossil_signature : 0;
        // An open port answers ask, utf8 and ask again with signature, signature and 0. A settled
        // one answers 0 three times, so the utf8 request cannot overrule a configured cp437.
        EXPECT_EQ(fossil(fossil_fn_character_set, 0, fossil_character_set_ask), open);
        EXPECT_EQ(fossil(fossil_fn_character_set, 0, fossil_character_set_utf8), open);
        EXPECT_EQ(fossil(fossil_fn_character_set, 0, fossil_character_set_ask), 0) << "settled";
        // A telnet offer still in the buffer must go out and be read away first, or its bytes
        // would be taken for the box line below.
        linux_fossil_flush();
        while (has_input(caller_end)) read_bytes(caller_end, 1);  // the telnet offer
        send_text("\xc4");
        linux_fossil_flush();
        EXPECT_EQ(shown(read_bytes(caller_end, c.box.size())), shown(c.box));
        fossil(fossil_fn_deinit);
    }
}

}  // namespace
