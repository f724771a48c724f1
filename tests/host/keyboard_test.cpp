// The local keyboard over a pipe: the whole key table, arriving whole and
// byte by byte; the escape time on an injected clock; the end of input;
// and no keyboard on the caller's connection.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/shown_bytes.h"
#include "host/bios.h"
#include "host/linux/key_decoder.h"
#include "host/linux/linux_host.h"
#include "host/linux/view.h"
#include "tests/host/fossil_test_line.h"

namespace {

struct key_case {
    std::string bytes;
    uint16_t code;
};

// One table, grouped as a sysop's keyboard is.
// clang-format off
const key_case key_table[] = {
    // Printable keys with their scan codes; shifted ones share the key's.
    {"a", 0x1E61}, {"A", 0x1E41}, {"1", 0x0231}, {"!", 0x0221}, {" ", 0x3920},
    {"z", 0x2C7A}, {"~", 0x297E}, {"/", 0x352F}, {"\\", 0x2B5C}, {"@", 0x0340},
    // Named keys and Ctrl with a letter.
    {"\r", key_enter}, {"\n", key_enter}, {"\b", key_backspace}, {"\x7F", key_backspace},
    {"\t", key_tab}, {"\x01", 0x1E01}, {"\x03", 0x2E03}, {"\x1A", 0x2C1A},
    // Alt as ESC and the key: the sysop's hot keys, digits, the row's end.
    {"\033h", key_alt_h}, {"\033H", key_alt_h}, {"\033d", key_alt_d}, {"\033n", key_alt_n},
    {"\033l", key_alt_l}, {"\033k", key_alt_k}, {"\0331", key_alt_1}, {"\0339", 0x8000},
    {"\0330", key_alt_0}, {"\033-", key_alt_minus}, {"\033=", key_alt_equals},
    // Cursor keys in both modes.
    {"\033[A", key_up}, {"\033[B", key_down}, {"\033[C", key_right}, {"\033[D", key_left},
    {"\033OA", key_up}, {"\033OB", key_down}, {"\033OC", key_right}, {"\033OD", key_left},
    // Home, End and the editing block in every form.
    {"\033[H", key_home}, {"\033OH", key_home}, {"\033[1~", key_home}, {"\033[7~", key_home},
    {"\033[F", key_end}, {"\033OF", key_end}, {"\033[4~", key_end}, {"\033[8~", key_end},
    {"\033[2~", key_insert}, {"\033[3~", key_delete}, {"\033[5~", key_page_up},
    {"\033[6~", key_page_down}, {"\033[Z", key_shift_tab},
    // Function keys: SS3, VT220 and Linux console forms.
    {"\033OP", 0x3B00}, {"\033OQ", 0x3C00}, {"\033OR", 0x3D00}, {"\033OS", 0x3E00},
    {"\033[11~", 0x3B00}, {"\033[12~", 0x3C00}, {"\033[13~", 0x3D00}, {"\033[14~", 0x3E00},
    {"\033[15~", 0x3F00}, {"\033[17~", 0x4000}, {"\033[18~", 0x4100}, {"\033[19~", 0x4200},
    {"\033[20~", 0x4300}, {"\033[21~", key_f10}, {"\033[23~", key_f11}, {"\033[24~", key_f12},
    {"\033[[A", 0x3B00}, {"\033[[B", 0x3C00}, {"\033[[C", 0x3D00}, {"\033[[D", 0x3E00},
    {"\033[[E", 0x3F00},
};
// clang-format on


struct keyboard_pipe : ::testing::Test {
    int keys = -1;    // the keyboard's end
    int typist = -1;  // where the test types
    long now = 100000;

    void SetUp() override {
        view_use_fds(-1, -1);  // nothing of these tests reaches the screen
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        keys = ends[0];
        typist = ends[1];
        linux_keyboard_use_fd(keys);
    }
    void TearDown() override {
        linux_host_reset();
        close(keys);
        if (typist >= 0) close(typist);
    }
    void type(const std::string& bytes) {
        ASSERT_EQ(write(typist, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    void end_input() {
        close(typist);
        typist = -1;
    }
    // Every key waiting after a pass at the present time.
    std::vector<uint16_t> take_keys() {
        std::vector<uint16_t> got;
        while (linux_keyboard_pass(now)) got.push_back(local_key_read());
        return got;
    }
};

TEST_F(keyboard_pipe, every_key_of_the_table_arrives_the_same_whole_or_byte_by_byte) {
    for (const key_case& k : key_table) {
        SCOPED_TRACE(shown(k.bytes));
        type(k.bytes);
        EXPECT_EQ(take_keys(), std::vector<uint16_t>{k.code}) << "whole";

        // Each byte in a read of its own, well within the escape time.
        for (size_t i = 0; i < k.bytes.size(); ++i) {
            type(k.bytes.substr(i, 1));
            now += key_escape_time_ms - 1;
            const std::vector<uint16_t> got = take_keys();
            if (i + 1 < k.bytes.size())
                EXPECT_TRUE(got.empty()) << "after byte " << i;
            else
                EXPECT_EQ(got, std::vector<uint16_t>{k.code}) << "byte by byte";
        }
        now += 10 * key_escape_time_ms;
        EXPECT_TRUE(take_keys().empty()) << "something was left over";
    }
}

TEST_F(keyboard_pipe, a_lone_esc_is_the_esc_key_once_the_escape_time_has_passed) {
    type("\033");
    EXPECT_TRUE(take_keys().empty());
    now += key_escape_time_ms - 1;
    EXPECT_TRUE(take_keys().empty());
    now += 1;
    EXPECT_EQ(take_keys(), std::vector<uint16_t>{key_esc});
}

TEST_F(keyboard_pipe, the_escape_time_counts_from_the_last_byte_that_came) {
    type("\033[");
    now += 40;
    EXPECT_TRUE(take_keys().empty());
    type("1");
    now += 40;  // 80 ms after the ESC, 40 after the last byte
    EXPECT_TRUE(take_keys().empty());
    type("~");
    EXPECT_EQ(take_keys(), std::vector<uint16_t>{key_home});
}

TEST_F(keyboard_pipe, an_lf_is_part_of_the_enter_only_right_after_its_cr) {
    type("a\r\n");
    EXPECT_EQ(take_keys(), (std::vector<uint16_t>{0x1E61, key_enter}));
    type("\r");
    EXPECT_EQ(take_keys(), std::vector<uint16_t>{key_enter});
    now += key_escape_time_ms;
    EXPECT_TRUE(take_keys().empty());
    type("\n");
    EXPECT_EQ(take_keys(), std::vector<uint16_t>{key_enter}) << "an LF of its own";
}

TEST_F(keyboard_pipe, the_end_of_input_is_no_more_keys_and_settles_what_waits) {
    type("x\033");
    end_input();
    // Nothing more can come after the end, so the ESC needs no waiting.
    EXPECT_EQ(take_keys(), (std::vector<uint16_t>{0x2D78, key_esc}));
    EXPECT_FALSE(local_key_waiting());
    bool ready = false;
    EXPECT_EQ(linux_keyboard_wait_fd(&ready), -1);
    EXPECT_FALSE(ready);
}

TEST_F(keyboard_pipe, a_long_paste_loses_no_key_and_the_wait_sees_keys_ready) {
    const std::string pasted(200, 'q');
    type(pasted);
    bool ready = false;
    EXPECT_EQ(linux_keyboard_wait_fd(&ready), -1);
    EXPECT_TRUE(ready);
    int count = 0;
    while (linux_keyboard_pass(now)) {
        EXPECT_EQ(local_key_read(), 0x1071);
        ++count;
    }
    EXPECT_EQ(count, 200);
    ready = false;
    EXPECT_EQ(linux_keyboard_wait_fd(&ready), keys);
    EXPECT_FALSE(ready);
}

// The BBS's connection as the session's port: what arrives there is the
// caller's, never the sysop's keys.
struct keyboard_on_the_callers_line : fossil_port_test {
    int door = -1, caller = -1;

    void SetUp() override {
        view_use_fds(-1, -1);
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        door = fds[0];
        caller = fds[1];
    }
    void TearDown() override {
        fossil_port_test::TearDown();
        close(door);
        close(caller);
    }
};

TEST_F(keyboard_on_the_callers_line, there_is_no_local_keyboard) {
    configure("fd:" + std::to_string(door));
    ASSERT_EQ(fossil(fossil_fn_init), fossil_signature);
    linux_keyboard_use_fd(door);
    ASSERT_EQ(write(caller, "a", 1), 1);
    EXPECT_FALSE(local_key_waiting());
    bool ready = false;
    EXPECT_EQ(linux_keyboard_wait_fd(&ready), -1);
    EXPECT_FALSE(ready);
    EXPECT_EQ(take_received(), "a");
}

}  // namespace
