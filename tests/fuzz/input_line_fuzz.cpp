// Arbitrary keys from the caller into an edited line: it ends at the
// carriage return, stays within its length and its range of characters,
// and writes nothing past its buffer.
#include <cstring>
#include <vector>

#include "door/door.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/test_support.h"

// The first three bytes give the length and the lowest and highest
// character; the caller types the rest, one key per wait, then Enter.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    fuzz_enter_scratch_directory();
    fuzz_write_file("DORINFO1.DEF",
                    "B\r\nJ\r\nS\r\nCOM2\r\n2400 BAUD\r\n0\r\nJ\r\nC\r\nT\r\n1\r\n9\r\n60\r\n");
    reset_program_state();
    door_init();

    const int max_length = data[0] % 80;
    const uint8_t min_char = data[1], max_char = data[2];
    size_t next = 3;
    fake_host.on_idle = [&] {
        fake_host.caller_sends.push_back(next < size ? static_cast<char>(data[next++]) : '\r');
    };
    std::vector<char> line(max_length + 1, 'x');  // exactly the room, so ASan sees an overrun
    door_input_line(line.data(), max_length, min_char, max_char);

    const size_t length = strnlen(line.data(), line.size());
    FUZZ_CHECK(length <= static_cast<size_t>(max_length));
    for (size_t i = 0; i < length; ++i) {
        const uint8_t c = static_cast<uint8_t>(line[i]);
        FUZZ_CHECK(c >= min_char && c <= max_char);
    }
    return 0;
}
