#include "tests/door/door_session.h"

#include "door/door.h"

// A plain EXITINFO.BBS with the few fields the tests read.
std::string exitinfo_image(int size, int16_t time_left) {
    std::string image(size, '\0');
    put_word(image, exitinfo_baud_rate, 2400);
    put_word(image, exitinfo_time_left, static_cast<uint16_t>(time_left));
    put_word(image, exitinfo_security_level, 100);
    put_word(image, exitinfo_user_calls, 7);
    image[exitinfo_user_attribute] = 6;
    put_word(image, exitinfo_screen_length, 24);
    return image;
}

// A little-endian word into an image.
void put_word(std::string& image, int offset, uint16_t value) {
    image[offset] = static_cast<char>(value & 0xFF);
    image[offset + 1] = static_cast<char>(value >> 8);
}

// A little-endian word of an image; 0 past its end.
uint16_t word_at(const std::string& image, int offset) {
    if (offset + 1 >= static_cast<int>(image.size())) return 0;
    return static_cast<uint16_t>(static_cast<uint8_t>(image[offset]) |
                                 static_cast<uint8_t>(image[offset + 1]) << 8);
}

// Twelve lines as BBSes write them, CR LF ended, or fewer.
void session_test::write_dorinfo(const caller_line& line, int lines) {
    const std::string all[12] = {"TEST BBS",  "JOHN",        "SYSOP", line.port,
                                 line.speed,  " 0",          "JANE",  "CALLER",
                                 "SOMEWHERE", line.graphics, "100",   line.minutes};
    std::string text;
    for (int i = 0; i < lines && i < 12; ++i) text += all[i] + "\r\n";
    write_file(path("DORINFO1.DEF"), text);
}

// door_init on the files in place, then a clean slate for the test.
void session_test::start() {
    door_init();
    forget();
}

// What the driver and the caller saw so far is forgotten.
void session_test::forget() {
    fake_host.fossil_calls.clear();
    fake_host.caller_received.clear();
    fake_host.events.clear();
}
