// The sysop's status lines: set at session start, and changed by each hot
// key that changes something without ending the session, and by a minute.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "door/door.h"
#include "host/pc_keys.h"
#include "host/screen.h"
#include "tests/door/door_session.h"

namespace {

const std::string hot_keys =
    " Alt-H hang up  Alt-L lock out  Alt-D to BBS  Alt-K keys  Alt-N next  \x18\x19 time";

std::string status_of(const std::string& name, int minutes, const char* keys, const char* next) {
    char text[96];
    std::snprintf(text, sizeof text, " %-35s %5d min left  Keys %-3s  Next %-3s", name.c_str(), minutes, keys,
                  next);
    return text;
}

class status_line : public session_test {
   protected:
    // A remote session of EXITINFO.BBS's caller, 60 minutes.
    void begin(const std::string& name) {
        std::string image = exitinfo_image(exitinfo_full_size, 60);
        image[241] = static_cast<char>(name.size());
        image.replace(242, name.size(), name);
        write_exitinfo(image);
        start(caller_line{});
    }
    // One pass with this local key.
    static void press(uint16_t key) {
        fake_host.local_keys.push_back(key);
        door_poll();
    }
};

// "start -> name, 60 min, keys on, next no; Alt-K -> keys OFF; Alt-N ->
// next yes; Up -> 61; Down, Down -> 59; Alt-K -> keys on; a minute -> 58".
TEST_F(status_line, shows_the_caller_and_each_change_a_hot_key_or_a_minute_makes) {
    begin("Jane Caller");
    EXPECT_EQ(shown(fake_host.status_lines[1]), shown(hot_keys));
    EXPECT_EQ(fake_host.status_lines[0], status_of("Jane Caller", 60, "on", "no"));
    const struct {
        uint16_t key;
        std::string line;
    } steps[] = {
        {key_alt_k, status_of("Jane Caller", 60, "OFF", "no")},
        {key_alt_n, status_of("Jane Caller", 60, "OFF", "yes")},
        {key_up, status_of("Jane Caller", 61, "OFF", "yes")},
        {key_down, status_of("Jane Caller", 60, "OFF", "yes")},
        {key_down, status_of("Jane Caller", 59, "OFF", "yes")},
        {key_alt_k, status_of("Jane Caller", 59, "on", "yes")},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.line);
        press(s.key);
        EXPECT_EQ(fake_host.status_lines[0], s.line);
    }
    fake_host.ticks += 1093;
    door_poll();
    EXPECT_EQ(fake_host.status_lines[0], status_of("Jane Caller", 58, "on", "yes"));
    EXPECT_EQ(local_screen.cells[23][1].ch, ' ') << "the screen itself keeps rows 24 and 25 blank";
}

// A name the BBS wrote in UTF-8 is shown in the PC's letters.
TEST_F(status_line, a_utf8_name_is_shown_in_code_page_437) {
    begin("J\xC3\xB6rg M\xC3\xBCller");
    EXPECT_EQ(shown(fake_host.status_lines[0]), shown(status_of("J\x94rg M\x81ller", 60, "on", "no")));
}

}  // namespace
