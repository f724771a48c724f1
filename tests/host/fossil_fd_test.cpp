// The serial driver over an inherited socket: the BBS's connection as
// "fd:N", with the caller at the other end of a socket pair.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "tests/host/fossil_test_line.h"

namespace {

// Runs the driver on one end of a socket pair while the test plays the caller on the other.
// open_line points DOOR_COM1 at the door end and starts the port. send_text then leaves bytes in
// the driver's buffer, and wait_pass stands for the door's wait, in which the buffer is written
// and the line read. caller_types writes to the socket directly, so its bytes stay there until the
// driver reads them. The last tests offer the descriptor through hand_over instead, with DOOR_COM1
// unset unless the variable is meant to win.
struct socket_line : fossil_port_test {
    int door = -1, caller = -1;

    void SetUp() override {
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        door = fds[0];
        caller = fds[1];
    }
    void TearDown() override {
        fossil_port_test::TearDown();
        // After a hang-up the driver has closed this end itself, so it is closed here only if it
        // is still open.
        if (door >= 0 && is_open(door)) close(door);
        if (caller >= 0) close(caller);
    }
    void open_line(const std::string& options = "") {
        configure("fd:" + std::to_string(door) + options);
        ASSERT_EQ(fossil(fossil_fn_init), fossil_signature);
    }
    void caller_types(const std::string& bytes) {
        ASSERT_EQ(write(caller, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
};

TEST_F(socket_line, init_answers_the_signature_only_for_a_connection_it_can_have) {
    // Despite its name it is never bound or listened on; what matters is that it has no peer.
    int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    const struct {
        std::string value;
        uint16_t answer;
    } cases[] = {
        {"fd:" + std::to_string(door), fossil_signature},
        {"fd:" + std::to_string(door) + ",telnet", fossil_signature},
        {"fd:999", 0},                              // not open
        {"fd:" + std::to_string(listener), 0},      // a socket with no peer
        {"fd:" + std::to_string(pipe_ends[0]), 0},  // one direction only
        {"fd:", 0},
        {"tcp:23", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        configure(c.value);
        EXPECT_EQ(fossil(fossil_fn_init), c.answer);
        fossil(fossil_fn_deinit);
    }
    close(listener);
    close(pipe_ends[0]);
    close(pipe_ends[1]);
}

TEST_F(socket_line, port_number_picks_its_variable_and_com0_is_minus_one) {
    // The variable's number is the port plus one: port -1 reads DOOR_COM0 and port 0 reads
    // DOOR_COM1.
    configure("fd:" + std::to_string(door), -1);  // DOOR_COM0
    // A descriptor that is not open makes port 0 fail, which shows that it does not fall back on
    // the good DOOR_COM0.
    setenv("DOOR_COM1", "fd:999", 1);
    EXPECT_EQ(fossil(fossil_fn_init, 0), 0);
    unsetenv("DOOR_COM1");
    EXPECT_EQ(fossil(fossil_fn_init, -1), fossil_signature);
    send_text("x", -1);
    EXPECT_TRUE(wait_pass(-1) & fossil_status_carrier);
    EXPECT_EQ(read_bytes(caller, 1), "x");
    EXPECT_EQ(fossil(fossil_fn_init, -2), 0);
    fossil(fossil_fn_deinit, -1);
}

TEST_F(socket_line, output_waits_in_the_buffer_until_the_door_waits) {
    open_line();
    send_text("Hello\n\r");
    EXPECT_FALSE(has_input(caller)) << "each byte went out on its own";
    uint16_t status = fossil(fossil_fn_status);
    EXPECT_FALSE(has_input(caller)) << "the carrier check wrote the buffer";
    // Of the two bits in 0x6000, 0x2000 says there is room and 0x4000 that the buffer is empty.
    // Seven waiting bytes leave only the first set; after the wait both are.
    EXPECT_EQ(status & 0x6000, 0x2000) << "bytes in the buffer, and room for more";
    status = wait_pass();
    EXPECT_EQ(status & 0x6000, 0x6000) << "transmit buffer empty and with room";
    EXPECT_EQ(read_bytes(caller, 7), "Hello\n\r");
}

TEST_F(socket_line, output_larger_than_the_buffer_arrives_whole_and_in_order) {
    // A small socket buffer makes the driver meet partial writes and EAGAIN.
    int small = 4096;
    setsockopt(door, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    open_line();
    std::string sent;
    for (int i = 0; i < 100'000; ++i) sent += static_cast<char>('a' + i % 26);
    std::string got;
    // The reader has to run alongside the sender, because 100,000 bytes do not fit the small
    // socket buffer and the line would stall with nobody taking them.
    std::thread reader([&] { got = read_bytes(caller, sent.size()); });
    send_text(sent);
    wait_pass();
    reader.join();
    // Compared inside EXPECT_TRUE so that a failure prints two sizes and not two strings of
    // 100,000 bytes.
    EXPECT_TRUE(got == sent) << got.size() << " bytes of " << sent.size();
}

TEST_F(socket_line, a_stop_request_never_waits_on_a_caller_who_takes_nothing) {
    int small = 4096;
    setsockopt(door, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    open_line();
    linux_stop_requested = 1;  // as SIGTERM leaves it
    // Over a million bytes with nobody reading fill the line for good. With the stop flag set,
    // both calls must still return, and the carrier must stay up.
    send_text(std::string(1 << 20, 'x'));
    wait_pass();
    // Waiting out the stalled line would have taken it for a lost caller.
    EXPECT_TRUE(carrier());
    fossil(fossil_fn_deinit);
}

TEST_F(socket_line, received_bytes_are_reported_and_taken_one_by_one) {
    open_line();
    EXPECT_EQ(fossil(fossil_fn_status) & fossil_status_byte_waiting, 0);
    caller_types("hi\xff");
    uint16_t status = wait_pass();
    EXPECT_EQ(status & (fossil_status_carrier | fossil_status_byte_waiting), fossil_status_carrier | fossil_status_byte_waiting);
    EXPECT_EQ(fossil(fossil_fn_receive_char), 'h');
    EXPECT_EQ(fossil(fossil_fn_receive_char), 'i');
    EXPECT_EQ(fossil(fossil_fn_receive_char), 0xFF) << "without telnet 255 is a plain byte";
    EXPECT_EQ(fossil(fossil_fn_status) & fossil_status_byte_waiting, 0);
}

TEST_F(socket_line, a_caller_who_leaves_is_lost_carrier_whatever_the_door_does_next) {
    for (bool sends_first : {false, true}) {
        SCOPED_TRACE(sends_first ? "door sends after the end" : "door only looks");
        // Each round ends its own call, so it needs a pair of its own.
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        configure("fd:" + std::to_string(fds[0]));
        ASSERT_EQ(fossil(fossil_fn_init), fossil_signature);
        close(fds[1]);
        // Writing to a closed socket must neither kill the door nor hide the loss.
        if (sends_first) send_text("anyone there?");
        EXPECT_FALSE(carrier());
        EXPECT_FALSE(carrier()) << "carrier came back";
        fossil(fossil_fn_deinit);
        close(fds[0]);
    }
}

TEST_F(socket_line, release_gives_the_descriptor_back_as_it_was_and_keeps_the_call) {
    int flags_before = fcntl(door, F_GETFL);
    open_line();
    EXPECT_NE(fcntl(door, F_GETFL) & O_NONBLOCK, 0);
    send_text("bye");
    fossil(fossil_fn_deinit);
    // O_NONBLOCK belongs to the open socket and not to one descriptor, so leaving it set would
    // also change every copy the BBS holds.
    EXPECT_EQ(fcntl(door, F_GETFL), flags_before);
    EXPECT_EQ(read_bytes(caller, 3), "bye") << "release writes what was buffered";
    ASSERT_TRUE(is_open(door));
    caller_types("still here");
    EXPECT_EQ(read_bytes(door, 10), "still here");
    EXPECT_EQ(write(door, "ok", 2), 2);
    EXPECT_EQ(read_bytes(caller, 2), "ok");
}

TEST_F(socket_line, hang_up_sends_what_is_buffered_then_drops_the_call_for_every_holder) {
    int bbs_copy = dup(door);  // the BBS keeps one
    open_line();
    send_text("NO CARRIER");
    fossil(fossil_fn_set_dtr, 0, 0);
    EXPECT_FALSE(carrier());
    fossil(fossil_fn_deinit);
    EXPECT_FALSE(is_open(door));
    // The number is free again and may be given to something else, so TearDown must not touch it.
    door = -1;
    EXPECT_EQ(read_bytes(caller, 10), "NO CARRIER");
    // Closing one descriptor does not end a connection that has another holder. The caller can see
    // the end here, with bbs_copy still open, only if the socket itself was shut down.
    EXPECT_TRUE(reaches_end(caller)) << "the BBS's copy kept the call up";
    close(bbs_copy);
}

TEST_F(socket_line, the_connection_and_its_duplicates_are_known_as_the_callers) {
    open_line();
    int copy = dup(door);
    EXPECT_TRUE(linux_fossil_uses_fd(door));
    // The copy has a different number, so the driver cannot go by the number alone.
    EXPECT_TRUE(linux_fossil_uses_fd(copy));
    EXPECT_FALSE(linux_fossil_uses_fd(caller));
    EXPECT_FALSE(linux_fossil_uses_fd(2));
    fossil(fossil_fn_deinit);
    EXPECT_TRUE(linux_fossil_uses_fd(copy)) << "a released connection still leads to the caller";
    close(copy);
}

TEST_F(socket_line, the_idle_wait_watches_the_line_until_bytes_are_decoded) {
    open_line();
    bool ready = false;
    EXPECT_EQ(linux_fossil_wait_fd(&ready), door);
    EXPECT_FALSE(ready);
    caller_types("k");
    wait_pass();
    // Decoded bytes already sit in the driver, where polling the socket would not see them. So
    // there is no descriptor to watch, and ready tells the door not to sleep.
    EXPECT_EQ(linux_fossil_wait_fd(&ready), -1);
    EXPECT_TRUE(ready);
    // Bytes left over would set ready by themselves and hide whether the lost line does.
    take_received();
    close(caller);
    caller = -1;
    wait_pass();
    ready = false;
    linux_fossil_wait_fd(&ready);
    EXPECT_TRUE(ready) << "a lost line must wake the door at once";
}

TEST_F(socket_line, status_reads_the_line_again_only_after_a_wait_that_saw_it_readable) {
    open_line();
    wait_pass();  // found empty
    caller_types("k");
    EXPECT_FALSE(fossil(fossil_fn_status) & fossil_status_byte_waiting)
        << "no wait since the line was found empty: no read";
    pollfd watched{door, POLLIN, 0};
    ASSERT_EQ(poll(&watched, 1, 5000), 1);
    // The driver learns of the test's own poll only through this call, which passes on the revents
    // that poll filled in.
    linux_fossil_waited(&watched, 1);
    EXPECT_TRUE(fossil(fossil_fn_status) & fossil_status_byte_waiting);
    EXPECT_EQ(take_received(), "k");
    watched.revents = 0;
    linux_fossil_waited(&watched, 1);  // a wait that watched the line and saw nothing
    caller_types("j");
    EXPECT_FALSE(fossil(fossil_fn_status) & fossil_status_byte_waiting);
    close(caller);
    caller = -1;
    // With no entry for the line the driver cannot know whether it is still empty, so the next
    // status has to read. It finds the j, which was sent before the caller closed.
    linux_fossil_waited(nullptr, 0);  // a wait that did not watch the line
    EXPECT_TRUE(fossil(fossil_fn_status) & fossil_status_byte_waiting);
}

TEST_F(socket_line, telnet_doubles_255_on_output_even_across_a_full_buffer) {
    open_line(",telnet");
    // The 255 is the 4096th byte the door sends, so its doubled pair lies across the 4096-byte
    // mark, not counting the offer.
    std::string sent = std::string(4095, 'a') + "\xff" + "z";
    std::string got;
    // Nine bytes of offer, 4097 sent and one more for the doubled 255 make 4107.
    std::thread reader([&] { got = read_bytes(caller, telnet_offer_length + sent.size() + 1); });
    send_text(sent);
    wait_pass();
    reader.join();
    // Three telnet commands of three bytes: WILL ECHO, WILL SUPPRESS-GO-AHEAD and DO
    // SUPPRESS-GO-AHEAD.
    const std::string offer = "\xff\xfb\x01\xff\xfb\x03\xff\xfd\x03";
    EXPECT_TRUE(got == offer + std::string(4095, 'a') + "\xff\xff" + "z") << got.size();
}

}  // namespace

// ---- A connection handed over by the BBS's drop file -----------------------

namespace {

uint16_t hand_over(uint8_t kind, int fd, int port = 0) {
    return fossil_driver_call(fossil_fn_hand_over, kind, static_cast<uint16_t>(fd),
                              static_cast<uint16_t>(port));
}

TEST_F(socket_line, a_handed_over_socket_speaks_telnet_and_offers_character_mode) {
    unsetenv("DOOR_COM1");
    ASSERT_EQ(hand_over(fossil_hand_over_telnet, door), fossil_signature);
    ASSERT_EQ(fossil(fossil_fn_init), fossil_signature);
    wait_pass();
    EXPECT_EQ(read_bytes(caller, telnet_offer_length), "\xff\xfb\x01\xff\xfb\x03\xff\xfd\x03");
    // The bytes between a and b are DO TERMINAL-TYPE. The door must not see them, and the driver
    // refuses with WONT TERMINAL-TYPE. The literal is split because \x18b would be read as one
    // escape.
    caller_types("a\xff\xfd\x18" "b");
    EXPECT_EQ(take_received(), "ab");
    wait_pass();  // the answer goes out with the door's next wait
    EXPECT_EQ(read_bytes(caller, 3), "\xff\xfc\x18");
    fossil(fossil_fn_deinit);
    EXPECT_TRUE(is_open(door)) << "released, not closed";
}

TEST_F(socket_line, the_port_variable_goes_before_the_hand_over) {
    int other[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, other), 0);
    configure("fd:" + std::to_string(other[0]));
    // Handle 999 is not open and would be refused by itself, so the signature can only come from
    // the variable.
    EXPECT_EQ(hand_over(fossil_hand_over_telnet, 999), fossil_signature) << "its handle is not used";
    ASSERT_EQ(fossil(fossil_fn_init), fossil_signature);
    send_text("x");
    wait_pass();
    EXPECT_EQ(read_bytes(other[1], 1), "x") << "raw, on the variable's descriptor";
    EXPECT_FALSE(has_input(caller));
    fossil(fossil_fn_deinit);
    close(other[0]);
    close(other[1]);
}

TEST_F(socket_line, a_hand_over_of_no_connection_is_refused) {
    // With the variable set, these handles would not be looked at and the answers would say
    // nothing about them.
    unsetenv("DOOR_COM1");
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    const struct {
        const char* what;
        uint8_t kind;
        int fd;
    } cases[] = {
        {"not open", fossil_hand_over_telnet, 999},
        {"one direction only", fossil_hand_over_telnet, pipe_ends[0]},
        {"a socket is no serial line", fossil_hand_over_serial, door},
        {"no such kind", 3, door},
    };
    for (const auto& c : cases) EXPECT_EQ(hand_over(c.kind, c.fd), 0) << c.what;
    close(pipe_ends[0]);
    close(pipe_ends[1]);
}

}  // namespace
