// Arbitrary connection bytes through the driver's decoding (telnet, and a
// UTF-8 terminal or not): the door's bytes and the answers do not depend
// on where a read split them, no byte gives more than one door byte, an
// answer is always one whole negotiation, and any door bytes, put on the
// wire and read back, come back as sent but for the Enter and Backspace:
// one NUL right after a CR is dropped by the telnet end, then one LF right
// after a CR that reached the door, so CR NUL and CR LF both read as CR;
// a DEL reads as Backspace.
#include <cstring>
#include <string>

#include "host/linux/fossil_port.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

struct decoded {
    std::string door, answers;
};

void decode(fossil_codec* codec, const uint8_t* bytes, size_t size, decoded* out) {
    for (size_t i = 0; i < size; ++i) {
        const telnet_step step = fossil_codec_input(codec, bytes[i]);
        if (step.data) out->door.push_back(static_cast<char>(step.door_byte));
        FUZZ_CHECK(step.answer_length == 0 || step.answer_length == telnet_answer_capacity);
        if (step.answer_length > 0) {
            FUZZ_CHECK(step.answer[0] == telnet_iac && step.answer[1] >= telnet_will);
            out->answers.append(reinterpret_cast<const char*>(step.answer), step.answer_length);
        }
    }
}

// The door bytes that come back from the wire form of sent: a NUL right
// after a CR is dropped, which ends the CR's turn (CR NUL NUL keeps the
// second NUL); then, of what is left, an LF right after a CR; a DEL is a
// Backspace.
std::string read_back(const std::string& sent) {
    std::string telnet_kept, door;
    bool after_cr = false;
    for (char c : sent) {
        if (after_cr && c == '\0') {
            after_cr = false;
            continue;
        }
        after_cr = c == '\r';
        telnet_kept.push_back(c);
    }
    after_cr = false;
    for (char c : telnet_kept) {
        if (!(after_cr && c == '\n')) door.push_back(c == '\x7f' ? '\b' : c);
        after_cr = c == '\r';
    }
    return door;
}

fossil_codec fresh(bool utf8) {
    fossil_codec codec{};
    codec.telnet = true;
    codec.utf8 = utf8;
    uint8_t offer[telnet_offer_length];
    telnet_offer(&codec.telnet_in, offer);
    return codec;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const bool utf8 = size > 0 && (data[0] & 0x80) != 0;
    fossil_codec whole_codec = fresh(utf8);
    decoded whole;
    decode(&whole_codec, data, size, &whole);

    const size_t at = size == 0 ? 0 : data[0] % (size + 1);
    fossil_codec split_codec = fresh(utf8);
    decoded split;
    decode(&split_codec, data, at, &split);
    fossil_codec second_codec = split_codec;  // the record is all the state between reads
    decode(&second_codec, data + at, size - at, &split);
    FUZZ_CHECK(split.door == whole.door);
    FUZZ_CHECK(split.answers == whole.answers);
    FUZZ_CHECK(second_codec.telnet_in.state == whole_codec.telnet_in.state);
    FUZZ_CHECK(whole.door.size() <= size);

    // Door bytes to the wire and back, on a telnet line without UTF-8.
    fossil_codec out_codec = fresh(false);
    std::string wire;
    for (size_t i = 0; i < size; ++i) {
        uint8_t bytes[fossil_wire_capacity];
        const int n = fossil_codec_output(&out_codec, data[i], bytes);
        FUZZ_CHECK(n >= 1 && n <= telnet_output_capacity);
        wire.append(reinterpret_cast<const char*>(bytes), n);
    }
    fossil_codec back_codec = fresh(false);
    decoded back;
    decode(&back_codec, reinterpret_cast<const uint8_t*>(wire.data()), wire.size(), &back);
    FUZZ_CHECK(back.door == read_back(std::string(reinterpret_cast<const char*>(data), size)));
    FUZZ_CHECK(back.answers.empty());
    return 0;
}
