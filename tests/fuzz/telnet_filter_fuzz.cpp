// Arbitrary connection bytes: the door's bytes do not depend on where a
// read split them; and any door bytes, put on the wire and read back,
// come back as sent (an LF or NUL after a CR being part of the Enter).
#include <string>

#include "host/linux/telnet_filter.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

std::string filter_input(telnet_state* state, const uint8_t* bytes, size_t size) {
    std::string door;
    for (size_t i = 0; i < size; ++i) {
        uint8_t c = 0;
        if (telnet_filter_input(state, bytes[i], &c)) door.push_back(static_cast<char>(c));
    }
    return door;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    telnet_state whole_state = telnet_state::data;
    const std::string whole = filter_input(&whole_state, data, size);

    const size_t at = size == 0 ? 0 : data[0] % (size + 1);
    telnet_state split_state = telnet_state::data;
    std::string split = filter_input(&split_state, data, at);
    split += filter_input(&split_state, data + at, size - at);
    FUZZ_CHECK(split == whole);
    FUZZ_CHECK(split_state == whole_state);

    std::string wire, sent;
    for (size_t i = 0; i < size; ++i) {
        uint8_t bytes[telnet_output_capacity];
        const int n = telnet_filter_output(data[i], bytes);
        FUZZ_CHECK(n >= 1 && n <= telnet_output_capacity);
        wire.append(reinterpret_cast<const char*>(bytes), n);
        const bool after_cr = i > 0 && data[i - 1] == '\r';
        if (!(after_cr && (data[i] == '\n' || data[i] == '\0')))
            sent.push_back(static_cast<char>(data[i]));
    }
    telnet_state back_state = telnet_state::data;
    const std::string back =
        filter_input(&back_state, reinterpret_cast<const uint8_t*>(wire.data()), wire.size());
    FUZZ_CHECK(back == sent);
    return 0;
}
