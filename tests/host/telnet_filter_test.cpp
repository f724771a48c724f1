// The telnet filter: commands never reach the door, the Enter key arrives
// as one CR, and 255 is escaped on the way out. Each case also runs
// through the driver over a socket, whole and split between two reads at
// every point, since the caller's client may send a sequence in pieces.
#include "host/linux/telnet_filter.h"

#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "tests/host/fossil_test_line.h"

namespace {

struct telnet_case {
    const char* what;
    std::string wire;
    std::string door;
};

const std::string iac = "\xff";
const std::string will_echo = iac + "\xfb\x01";
const std::string do_suppress_go_ahead = iac + "\xfd\x03";
const std::string naws_80x24 = iac + "\xfa\x1f" + std::string("\x00\x50\x00\x18", 4) + iac + "\xf0";

const telnet_case telnet_cases[] = {
    {"plain text", "clean.zip", "clean.zip"},
    {"negotiation inside a word", "cle" + will_echo + "an" + do_suppress_go_ahead + ".zip",
     "clean.zip"},
    {"window size subnegotiation", "a" + naws_80x24 + "b", "ab"},
    {"255 inside a subnegotiation", "a" + iac + "\xfa\x18" + iac + iac + "x" + iac + "\xf0" + "b",
     "ab"},
    {"escaped 255", "a" + iac + iac + "b",
     "a\xff"
     "b"},
    {"option byte 255", iac + "\xfd" + iac + "z", "z"},
    {"two-byte commands", iac + "\xf1" + iac + "\xf6" + iac + "\xf9" + "q", "q"},
    {"CR NUL", std::string("ab\r\0cd", 6), "ab\rcd"},
    {"CR LF", "ab\r\ncd", "ab\rcd"},
    {"CR then a byte", "a\rb", "a\rb"},
    {"two CRs", "\r\r\n", "\r\r"},
    {"LF alone", "a\nb", "a\nb"},
    {"NUL alone", std::string("a\0b", 3), std::string("a\0b", 3)},
    {"subnegotiation never closed", "a" + iac + "\xfa\x18xyz" + will_echo + "b", "ab"},
};

std::string decode(const std::string& wire, telnet_state* state) {
    std::string door;
    for (unsigned char c : wire) {
        uint8_t out = 0;
        if (telnet_filter_input(state, c, &out)) door += static_cast<char>(out);
    }
    return door;
}

TEST(telnet_filter, input_gives_the_door_its_bytes_only) {
    for (const telnet_case& c : telnet_cases) {
        telnet_state state = telnet_state::data;
        EXPECT_EQ(decode(c.wire, &state), c.door) << c.what;
        EXPECT_EQ(decode("k", &state), "k") << c.what << ": the filter did not come back to data";
    }
}

TEST(telnet_filter, output_doubles_255_and_nothing_else) {
    for (int c = 0; c < 256; ++c) {
        uint8_t wire[telnet_output_capacity] = {};
        int length = telnet_filter_output(static_cast<uint8_t>(c), wire);
        if (c == 255) {
            EXPECT_EQ(length, 2);
            EXPECT_EQ(wire[1], 255);
        } else {
            EXPECT_EQ(length, 1) << c;
        }
        EXPECT_EQ(wire[0], c);
    }
}

struct telnet_line : fossil_port_test {
    int door = -1, caller = -1;
    void SetUp() override {
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        door = fds[0];
        caller = fds[1];
        configure("fd:" + std::to_string(door) + ",telnet");
    }
    void TearDown() override {
        fossil_port_test::TearDown();
        close(door);
        close(caller);
    }
    // One read of the driver for what the caller sent.
    std::string arrives(const std::string& wire) {
        EXPECT_EQ(write(caller, wire.data(), wire.size()), static_cast<ssize_t>(wire.size()));
        return take_received();
    }
};

TEST_F(telnet_line, decodes_the_same_whole_and_split_between_reads) {
    ASSERT_EQ(fossil(fossil_fn_init), fossil_signature);
    for (const telnet_case& c : telnet_cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(arrives(c.wire), c.door) << "whole";
        for (size_t split = 1; split < c.wire.size(); ++split) {
            std::string got = arrives(c.wire.substr(0, split));
            got += arrives(c.wire.substr(split));
            EXPECT_EQ(got, c.door) << "split after " << split << " bytes";
        }
    }
}

TEST_F(telnet_line, bare_cr_at_the_end_of_a_read_swallows_the_lf_of_the_next) {
    ASSERT_EQ(fossil(fossil_fn_init), fossil_signature);
    EXPECT_EQ(arrives("name\r"), "name\r") << "the CR must not wait for what follows it";
    EXPECT_EQ(arrives("\nnext"), "next");
}

}  // namespace
