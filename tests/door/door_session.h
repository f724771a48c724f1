// Sessions over the fake host for the session layer's tests: drop files in
// the test's directory, a started session, and what the driver was asked.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

// The four lines of DORINFO1.DEF the door uses; the rest are a BBS's usual.
struct caller_line {
    std::string port = "COM2";
    std::string speed = "2400 BAUD,N,8,1";
    std::string graphics = "0";  // 0 plain ASCII, 1 ANSI
    std::string minutes = "60";
};

// EXITINFO.BBS offsets the tests look at (file offsets).
constexpr int exitinfo_baud_rate = 0;
constexpr int exitinfo_user_attribute = 360;
constexpr int exitinfo_security_level = 373;
constexpr int exitinfo_user_calls = 375;
constexpr int exitinfo_screen_length = 389;
constexpr int exitinfo_user_attribute2 = 392;
constexpr int exitinfo_time_left = 435;
constexpr int exitinfo_sysop_next = 476 + 707;
constexpr int exitinfo_full_size = 476 + 1017;

// An EXITINFO.BBS of the given size (476 or 1493) with every string empty,
// 2400 baud, the caller's time, security level 100 and calls 7.
std::string exitinfo_image(int size, int16_t time_left);
void put_word(std::string& image, int offset, uint16_t value);
uint16_t word_at(const std::string& image, int offset);

class session_test : public door_test {
   protected:
    // DORINFO1.DEF of the given number of lines in the test's directory.
    void write_dorinfo(const caller_line& line = {}, int lines = 12);
    void write_exitinfo(const std::string& image) { write_file(path("EXITINFO.BBS"), image); }
    std::string exitinfo_on_disk() { return read_file(path("EXITINFO.BBS")); }

    // Starts the session on the drop files already written, then forgets
    // the driver calls and bytes of the start.
    void start();
    // Writes DORINFO1.DEF and starts on it.
    void start(const caller_line& line) {
        write_dorinfo(line);
        start();
    }
    void start_local() {
        caller_line line;
        line.speed = "0 BAUD";
        start(line);
    }

    // Driver function numbers since the start (or since the last forget).
    std::vector<uint8_t> functions() const { return fake_fossil_functions(); }
    // Forgets driver calls, the caller's bytes and the session-end events.
    void forget();
};
