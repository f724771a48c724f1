// The key ring and the two reading calls: single keys and an edited line.
#include <gtest/gtest.h>

#include <string>

#include "door/door.h"
#include "host/screen.h"
#include "tests/door/door_session.h"

namespace {

// ---- key_buffer ----------------------------------------------------------------

class key_ring_test : public ::testing::Test {
   protected:
    void SetUp() override { reset_program_state(); }
};

// Both indices being equal means empty, so one of the 64 slots has to stay free and 63 keys fit.
// The 64th put is dropped, leaving the older keys intact.
TEST_F(key_ring_test, keeps_63_keys_and_drops_the_rest) {
    for (int k = 1; k <= 64; ++k) key_buffer_put(static_cast<uint8_t>(k));
    for (int k = 1; k <= 63; ++k) ASSERT_EQ(key_buffer_get(), k);
    EXPECT_EQ(key_buffer_get(), 0);

    // Room again once keys were taken.
    key_buffer_put(200);
    EXPECT_EQ(key_buffer_get(), 200);
}

// Puts advance the head and gets advance the tail. Starting at 60, ten keys fill slots 60 to 63
// and then 0 to 5, so each index ends at (60 + 10) mod 64 = 6.
TEST_F(key_ring_test, both_indices_wrap_and_keys_stay_in_order) {
    door_keys.key_buffer_head = 60;
    door_keys.key_buffer_tail = 60;
    for (int k = 1; k <= 10; ++k) key_buffer_put(static_cast<uint8_t>('a' + k));
    EXPECT_EQ(door_keys.key_buffer_head, 6);
    for (int k = 1; k <= 10; ++k) ASSERT_EQ(key_buffer_get(), 'a' + k);
    EXPECT_EQ(door_keys.key_buffer_tail, 6);

    // Full across the wrap: the tail just past the head's slot.
    for (int k = 0; k < 70; ++k) key_buffer_put(static_cast<uint8_t>(k + 1));
    // With the tail at 6, 63 of the 70 keys are stored and the head stops at (6 + 63) mod 64 = 5.
    // The last seven are dropped, so key 1 is still the first out.
    EXPECT_EQ(door_keys.key_buffer_head, 5);
    EXPECT_EQ(key_buffer_get(), 1);
}

// Starts the indices at a slot other than 0, to show that empty depends on their being equal and
// not on where they stand.
TEST_F(key_ring_test, empty_ring_answers_0_and_changes_nothing) {
    door_keys.key_buffer_head = 17;
    door_keys.key_buffer_tail = 17;
    EXPECT_EQ(key_buffer_get(), 0);
    EXPECT_EQ(door_keys.key_buffer_head, 17);
    EXPECT_EQ(door_keys.key_buffer_tail, 17);
}

// ---- door_get_key ----------------------------------------------------------------

class get_key : public session_test {};

TEST_F(get_key, without_wait_polls_once_and_returns) {
    start(caller_line{});
    EXPECT_EQ(door_get_key(0), 0);
    // Two status calls (function 3), one for the carrier and one for received bytes. No receive
    // (2) follows, as nothing is waiting.
    EXPECT_EQ(functions(), (std::vector<uint8_t>{3, 3}));

    fake_host.caller_sends = "q";
    EXPECT_EQ(door_get_key(0), 'q');
    EXPECT_EQ(fake_host.idle_calls, 0);
}

TEST_F(get_key, a_stored_0_is_no_key) {
    start_local();
    key_buffer_put(0);
    EXPECT_EQ(door_get_key(0), 0);
    // The 0 was taken out of the ring although the answer reads as no key, so it cannot block keys
    // stored after it.
    EXPECT_EQ(door_keys.key_buffer_head, door_keys.key_buffer_tail);

    // With wait, a 0 is passed over and the wait goes on.
    key_buffer_put(0);
    // The low byte of a local key word is its character: 61h is 'a'. It arrives only once the wait
    // idles, which proves that the stored 0 did not end the wait.
    fake_host.on_idle = [] { fake_host.local_keys.push_back(0x1E61); };  // 'a'
    EXPECT_EQ(door_get_key(1), 'a');
}

// Line noise: a NUL from the caller with the name behind it in the same
// read. The keys behind it are there, so the wait never sleeps on them.
TEST_F(get_key, a_nul_before_queued_keys_does_not_wait) {
    start(caller_line{});
    // The explicit length 3 is needed, because a string built from the bare literal would end at
    // the leading NUL.
    fake_host.caller_sends = std::string("\0TE", 3);
    EXPECT_EQ(door_get_key(1), 'T');
    EXPECT_EQ(door_get_key(1), 'E');
    EXPECT_EQ(fake_host.idle_calls, 0);
}

TEST_F(get_key, wait_gives_the_processor_away_between_empty_passes) {
    start(caller_line{});
    int passes_before_key = 3;
    fake_host.on_idle = [&] {
        // The counter reaches 0 on the third idle call only, so exactly one 'k' is sent.
        if (--passes_before_key == 0) fake_host.caller_sends.push_back('k');
    };
    EXPECT_EQ(door_get_key(1), 'k');
    EXPECT_EQ(fake_host.idle_calls, 3);
    // Every pass still polled: four passes of carrier and receive checks,
    // the last one with the byte.
    const std::vector<uint8_t> expected = {3, 3, 3, 3, 3, 3, 3, 3, 2, 3};
    // Three empty passes give six 3s. The fourth checks the carrier (3), sees a byte (3), fetches
    // it (2) and checks again (3) to find no more.
    EXPECT_EQ(functions(), expected);
}

// No start() here: the drop file is all that is prepared, and the read itself must open the
// session, with the driver's init (04h) as its first call.
TEST_F(get_key, first_read_starts_the_session) {
    write_dorinfo();
    fake_host.caller_sends = "z";
    EXPECT_EQ(door_get_key(0), 'z');
    EXPECT_EQ(session_started, 1);
    EXPECT_EQ(fake_fossil_functions().front(), 0x04);
}

// ---- door_input_line --------------------------------------------------------------

class input_line : public session_test {};

TEST_F(input_line, edits_within_the_range_and_the_length) {
    struct row {
        const char* what;
        std::string typed;
        int max_length;
        uint8_t min_char, max_char;
        std::string line;
        // Each erased character echoes as backspace, blank, backspace, and Enter as "\n\r".
        // Ignored keys echo nothing.
        std::string echo;
    };
    // The range is tested before the editing keys: with min_char 8 a backspace is stored and
    // echoed as it is, while with 33 it erases. For "ab\bc", b is echoed, wiped and replaced by c,
    // leaving "ac".
    const row rows[] = {
        {"backspace erases", "ab\bc\r", 12, 33, 127, "ac", "ab\b \bc\n\r"},
        {"empty line", "\r", 12, 33, 127, "", "\n\r"},
        {"blank and high bytes ignored, DEL kept", " a\x80\xff\x7f\r", 12, 33, 127, "a\x7f",
         "a\x7f\n\r"},
        {"backspace on an empty line ignored", "\b\bx\r", 12, 33, 127, "x", "x\n\r"},
        {"thirteenth character ignored", "ABCDEFGHIJKLMN\r", 12, 33, 127, "ABCDEFGHIJKL",
         "ABCDEFGHIJKL\n\r"},
        {"full line still edits", "ABCDEFGHIJKLM\bZ\r", 12, 33, 127, "ABCDEFGHIJKZ",
         "ABCDEFGHIJKL\b \bZ\n\r"},
        {"erased character overwritten, not left over", "abc\b\b\r", 12, 33, 127, "a",
         "abc\b \b\b \b\n\r"},
        {"max_length 0 takes nothing", "abc\r", 0, 33, 127, "", "\n\r"},
        {"negative max_length takes nothing", "abc\r", -3, 33, 127, "", "\n\r"},
        {"backspace in range is a character", "\b\r", 12, 8, 127, "\b", "\b\n\r"},
        {"range ends are inclusive", "09/:\r", 12, '0', '9', "09", "09\n\r"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        reset_program_state();
        start(caller_line{});
        fake_host.caller_sends = r.typed;
        char buffer[16];
        // The fill makes any byte written beyond the line and its terminator visible to the check
        // at the end of the loop.
        std::fill(std::begin(buffer), std::end(buffer), '#');
        door_input_line(buffer, r.max_length, r.min_char, r.max_char);
        EXPECT_EQ(shown(buffer), shown(r.line));
        EXPECT_EQ(shown(fake_host.caller_received), shown(r.echo));
        // max_length leaves out the terminating NUL, so a limit of 12 may use buffer[0] to
        // buffer[12] and buffer[13] must still be '#'. A limit of -3 would index before the
        // buffer, hence the condition.
        if (r.max_length >= 0) {
            EXPECT_EQ(buffer[r.max_length + 1], '#') << "written past max_length + 1 bytes";
        }
    }
}

TEST_F(input_line, echo_shows_on_the_local_screen) {
    start_local();
    // Low bytes are the characters: a, b, backspace (08h), c, Enter (0Dh).
    for (uint16_t key : {0x1E61, 0x3062, 0x0E08, 0x2E63, 0x1C0D})
        fake_host.local_keys.push_back(key);
    char buffer[13];
    door_input_line(buffer, 12, 33, 127);
    EXPECT_STREQ(buffer, "ac");
    char text[screen_columns + 1];
    screen_row_text(local_screen, 1, text);
    EXPECT_EQ(std::string(text).substr(0, 3), "ac ");
    // The echoed "\n\r" has moved the cursor to the start of the second row.
    EXPECT_EQ(local_screen.cursor_row, 2);
    EXPECT_EQ(local_screen.cursor_column, 1);
}

TEST_F(input_line, waits_for_keys_that_arrive_later) {
    start(caller_line{});
    std::string to_type = "ok\r";
    fake_host.on_idle = [&] {
        if (!to_type.empty()) {
            // Assigning replaces what was there, so one byte is on offer at a time. Each of the
            // three characters needs its own idle call, and the line must survive the waits
            // between them.
            fake_host.caller_sends = to_type.substr(0, 1);
            to_type.erase(0, 1);
        }
    };
    char buffer[13];
    door_input_line(buffer, 12, 33, 127);
    EXPECT_STREQ(buffer, "ok");
}

}  // namespace
