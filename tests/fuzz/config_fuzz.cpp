// Arbitrary TORMALI.CFG: the door takes the two words and the number as a
// formatted read would, or refuses a word too long to keep whole, with
// errorlevel 1.
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/app_state.h"
#include "app/config.h"
#include "door/door_control.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/test_support.h"

namespace {

// The next word after white space, from at on.
std::string next_word(const std::string& text, size_t& at) {
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    const size_t start = at;
    while (at < text.size() && !std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    return text.substr(start, at - start);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_enter_scratch_directory();
    // A local caller's drop file, for the message a refused file sends.
    fuzz_write_file("DORINFO1.DEF",
                    "B\r\nJ\r\nS\r\nCOM1\r\n0 BAUD\r\n0\r\nJ\r\nC\r\nT\r\n1\r\n9\r\n60\r\n");
    const std::string text(reinterpret_cast<const char*>(data), size);
    fuzz_write_file("TORMALI.CFG", text);

    size_t at = 0;
    const std::string drop = next_word(text, at);
    std::string work = next_word(text, at);
    if (!work.empty() && (work.back() == '\\' || work.back() == '/')) work.pop_back();
    const long number = std::strtol(text.c_str() + at, nullptr, 10);
    const bool refused = drop.size() > drop_file_dir_length || work.size() > work_directory_length;

    reset_program_state();
    app_reset();
    app = app_state{};
    try {
        read_config();
    } catch (const process_exit& end) {
        FUZZ_CHECK(refused && end.code == 1);
        return 0;
    }
    FUZZ_CHECK(!refused);
    FUZZ_CHECK(std::strcmp(door_control.drop_file_dir, drop.c_str()) == 0);
    FUZZ_CHECK(std::strcmp(app.work_directory, work.c_str()) == 0);
    FUZZ_CHECK(app.log_enabled == std::clamp(number, long{SHRT_MIN}, long{SHRT_MAX}));
    return 0;
}
