// Arbitrary terminal bytes: the keys do not depend on where a read split
// them, the decoder's record is all its state, no byte gives two keys and
// no key is 0.
#include <vector>

#include "host/linux/key_decoder.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// Feeds bytes; with eager, runs the timeout whenever the decoder says
// nothing waits, which must change nothing.
void feed(key_decoder& decoder, const uint8_t* bytes, size_t size, std::vector<uint16_t>& keys,
          bool eager) {
    for (size_t i = 0; i < size; ++i) {
        uint16_t key = 0;
        if (key_decoder_feed(decoder, bytes[i], &key)) keys.push_back(key);
        if (eager && !key_decoder_waiting(decoder)) FUZZ_CHECK(!key_decoder_timeout(decoder, &key));
    }
}

// The escape time passes at the end of the input.
void finish(key_decoder& decoder, std::vector<uint16_t>& keys) {
    uint16_t key = 0;
    if (key_decoder_timeout(decoder, &key)) keys.push_back(key);
    FUZZ_CHECK(!key_decoder_waiting(decoder));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint16_t> whole, split, eager;
    key_decoder one{};
    feed(one, data, size, whole, false);
    finish(one, whole);

    // Split where the first byte says; the second read goes to a copy.
    const size_t at = size == 0 ? 0 : data[0] % (size + 1);
    key_decoder first{};
    feed(first, data, at, split, false);
    key_decoder second = first;
    feed(second, data + at, size - at, split, false);
    finish(second, split);

    key_decoder third{};
    feed(third, data, size, eager, true);
    finish(third, eager);

    FUZZ_CHECK(split == whole);
    FUZZ_CHECK(eager == whole);
    FUZZ_CHECK(whole.size() <= size + 1);
    for (uint16_t key : whole) FUZZ_CHECK(key != 0);
    return 0;
}
