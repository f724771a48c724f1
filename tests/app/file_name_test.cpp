// The file name prompt: only a plain 8.3 name without wildcards is taken.
#include "app/file_name.h"

#include <cstring>
#include <ostream>

#include "app/app_state.h"
#include "door/door.h"
#include "tests/app/app_fixture.h"

namespace {

constexpr int accepted = -1;

struct name_case {
    const char* typed;
    int errorlevel;         // accepted, or the errorlevel of the refusal
    const char* file_name;  // as taken, when accepted
    std::string message;    // what follows the end of the caller's line
};
void PrintTo(const name_case& c, std::ostream* out) {
    *out << '"' << c.typed << '"';
}

const std::string before_dot = "\n\r Invalid filename! - too many characters before the '.'\n\r";
const std::string after_dot = "\n\r Invalid filename! - too many characters after the '.'\n\r";
const std::string wildcard = csi + "31m\n\r Sorry, TORMALI does not accept wildcards.\n\r";

const name_case name_cases[] = {
    {"x.zip", accepted, "X.ZIP", ""},
    {"abcdefgh.arj", accepted, "ABCDEFGH.ARJ", ""},
    {"abcdefgh", accepted, "ABCDEFGH", ""},  // after the dot: -1
    {".zip", accepted, ".ZIP", ""},
    {"a.b.c", accepted, "A.B.C", ""},  // the second dot is one of the three
    {"Ab1-_~.Zip", accepted, "AB1-_~.ZIP", ""},
    {"a b.zip", accepted, "AB.ZIP", ""},  // the blank is never taken
    {"abcdefghi", 10, nullptr, before_dot},
    {"abcdefghijklmn", 10, nullptr, before_dot},  // cut at 12 characters
    {"abcdefghi*", 10, nullptr, before_dot},      // the length rule comes first
    {"a..zip", 10, nullptr, after_dot},
    {"abc.zipx", 10, nullptr, after_dot},
    {"*.zip", 1, nullptr, wildcard},
    {"a.zi?", 1, nullptr, wildcard},
    {"abcdefg*", 1, nullptr, wildcard},
    {"", 1, nullptr, ""},  // Enter at once: no message, no pause
};

class file_names : public app_test, public ::testing::WithParamInterface<name_case> {};

TEST_P(file_names, are_taken_upper_cased_or_refused_with_their_message_and_errorlevel) {
    const name_case& c = GetParam();
    use_drop_files();
    door_init();
    std::strcpy(app.file_area, "C:\\FILES\\");
    fake_host.caller_sends = std::string(c.typed) + "\r";
    const std::string end_of_line = "\n\r" + csi + "36m";

    if (c.errorlevel == accepted) {
        ask_file_name();
        EXPECT_EQ(std::string(app.file_name), c.file_name);
        EXPECT_EQ(std::string(app.archive_path), std::string("C:\\FILES\\") + c.file_name);
        EXPECT_TRUE(ends_with(fake_host.caller_received, end_of_line))
            << shown(fake_host.caller_received);
        EXPECT_EQ(seconds_paused(), 0);
    } else {
        EXPECT_EQ(exit_code_of([] { ask_file_name(); }), c.errorlevel);
        EXPECT_TRUE(ends_with(fake_host.caller_received, end_of_line + c.message))
            << shown(fake_host.caller_received);
        EXPECT_EQ(seconds_paused(), c.message.empty() ? 0 : 5);
    }
}

INSTANTIATE_TEST_SUITE_P(file_name_prompt, file_names, ::testing::ValuesIn(name_cases),
                         [](const auto& test_case) {
                             return identifier(std::string("typed_") + test_case.param.typed,
                                               test_case.index);
                         });

// The prompt in light cyan, the caller's typing echoed in light magenta.
TEST_F(app_test, file_name_prompt_echoes_the_typing_in_its_own_colour) {
    use_drop_files();
    door_init();
    fake_host.caller_sends = "ab\bc.zip\r";
    ask_file_name();
    EXPECT_EQ(std::string(app.file_name), "AC.ZIP");
    EXPECT_TRUE(ends_with(fake_host.caller_received,
                          csi + "1;36m\n\r Please enter the name of the file you want to test: " +
                              csi + "35mab\b \bc.zip\n\r" + csi + "36m"))
        << shown(fake_host.caller_received);
}

}  // namespace
