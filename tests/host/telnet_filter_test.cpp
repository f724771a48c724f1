// The telnet end: commands never reach the door, the Enter key arrives as
// one CR, 255 is escaped on the way out, options are negotiated without
// loops and a subnegotiation never closed ends at its limit. Each input
// case also runs through the driver over a socket, whole and split between
// two reads at every point, since the caller's client may send a sequence
// in pieces.
#include "host/linux/telnet_filter.h"

#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "tests/host/fossil_test_line.h"
#include "tests/support/shown_bytes.h"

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
    {"subnegotiation cut by a command", "a" + iac + "\xfa\x18xyz" + will_echo + "b", "ab"},
    {"subnegotiation never closed", "a" + iac + "\xfa\x18" + std::string(255, 'x') + "name",
     "aname"},
    {"subnegotiation closed at its limit",
     "a" + iac + "\xfa\x18" + std::string(253, 'x') + iac + "\xf0" + "name", "aname"},
};

// What the driver makes of wire bytes: the door's bytes, and the answers.
struct decoded {
    std::string door, answers;
};

decoded decode(const std::string& wire, fossil_codec* codec) {
    decoded out;
    for (unsigned char c : wire) {
        telnet_step step = fossil_codec_input(codec, c);
        if (step.data) out.door += static_cast<char>(step.door_byte);
        out.answers.append(reinterpret_cast<const char*>(step.answer), step.answer_length);
    }
    return out;
}

fossil_codec telnet_codec() {
    fossil_codec codec{};
    codec.telnet = true;
    return codec;
}

TEST(telnet_filter, input_gives_the_door_its_bytes_only) {
    for (const telnet_case& c : telnet_cases) {
        fossil_codec codec = telnet_codec();
        EXPECT_EQ(decode(c.wire, &codec).door, c.door) << c.what;
        EXPECT_EQ(decode("k", &codec).door, "k") << c.what << ": the filter did not come back to data";
    }
}

std::string command(uint8_t verb, uint8_t option) {
    return iac + static_cast<char>(verb) + static_cast<char>(option);
}

TEST(telnet_filter, negotiates_by_rfc_1143_after_its_offer) {
    constexpr uint8_t ttype = 24, naws = 31, linemode = 34;
    const struct {
        const char* what;
        std::string wire;
        std::string answers;
    } cases[] = {
        {"offer taken: nothing to answer",
         command(telnet_do, 1) + command(telnet_do, 3) + command(telnet_will, 3), ""},
        {"requests already agreed, repeated", command(telnet_do, 1) + command(telnet_do, 1) +
                                                  command(telnet_do, 1) + command(telnet_will, 3) +
                                                  command(telnet_will, 3), ""},
        {"what the door does not do is refused",
         command(telnet_do, ttype) + command(telnet_will, naws) + command(telnet_will, linemode),
         command(telnet_wont, ttype) + command(telnet_dont, naws) + command(telnet_dont, linemode)},
        {"a refusal of a refused option is not answered",
         command(telnet_wont, ttype) + command(telnet_dont, naws), ""},
        {"echo refused by the caller stays off; asked again it is on",
         command(telnet_dont, 1) + command(telnet_dont, 1) + command(telnet_do, 1),
         command(telnet_will, 1)},
        {"switched off after agreeing: confirmed once",
         command(telnet_do, 1) + command(telnet_dont, 1) + command(telnet_dont, 1),
         command(telnet_wont, 1)},
        {"binary when asked", command(telnet_do, 0) + command(telnet_will, 0) + command(telnet_do, 0),
         command(telnet_will, 0) + command(telnet_do, 0)},
        {"the caller may not echo", command(telnet_will, 1), command(telnet_dont, 1)},
    };
    for (const auto& c : cases) {
        fossil_codec codec = telnet_codec();
        uint8_t offer[telnet_offer_length];
        telnet_offer(&codec.telnet_in, offer);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(offer), telnet_offer_length),
                  command(telnet_will, 1) + command(telnet_will, 3) + command(telnet_do, 3));
        decoded got = decode(c.wire + "z", &codec);
        EXPECT_EQ(got.door, "z") << c.what;
        EXPECT_EQ(shown(got.answers), shown(c.answers)) << c.what;
    }
}

// A peer that says yes to everything it hears, as the naive ends that
// cause negotiation loops do: the talk must die out by itself.
TEST(telnet_filter, a_peer_that_agrees_to_everything_gets_no_loop) {
    fossil_codec codec = telnet_codec();
    uint8_t offer[telnet_offer_length];
    telnet_offer(&codec.telnet_in, offer);
    std::string to_peer(reinterpret_cast<char*>(offer), telnet_offer_length);
    to_peer += command(telnet_wont, 24) + command(telnet_dont, 31);  // answers it had to give
    int rounds = 0;
    for (; !to_peer.empty() && rounds < 10; ++rounds) {
        std::string reply;
        for (size_t i = 0; i + 2 < to_peer.size(); i += 3) {
            const uint8_t verb = static_cast<uint8_t>(to_peer[i + 1]);
            const uint8_t mirrored = verb == telnet_will   ? telnet_do
                                     : verb == telnet_do   ? telnet_will
                                     : verb == telnet_wont ? telnet_dont
                                                           : telnet_wont;
            reply += command(mirrored, static_cast<uint8_t>(to_peer[i + 2]));
        }
        to_peer = decode(reply, &codec).answers;
    }
    EXPECT_EQ(rounds, 1) << "the door answered its own answers";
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

TEST_F(telnet_line, offers_first_and_answers_on_the_next_flush) {
    ASSERT_EQ(fossil(fossil_fn_init), fossil_signature);
    send_text("title");
    wait_pass();
    EXPECT_EQ(shown(read_bytes(caller, telnet_offer_length + 5)),
              shown(command(telnet_will, 1) + command(telnet_will, 3) + command(telnet_do, 3) + "title"));
    EXPECT_EQ(arrives(command(telnet_do, 24) + "k"), "k");
    wait_pass();
    EXPECT_EQ(shown(read_bytes(caller, 3)), shown(command(telnet_wont, 24)));
}

}  // namespace
