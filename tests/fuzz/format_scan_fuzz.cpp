// Arbitrary file bytes through the format table's scan: it reads nothing
// outside them, every hit lies inside them and follows the one before it,
// a member of an archive found is not found again, and a smaller capacity
// gives the first hits of a larger one, marked as more.
#include <algorithm>

#include "chain/format.h"
#include "tests/fuzz/fuzz_support.h"

// The first byte gives the smaller capacity; the whole input is scanned.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    format_hit all[format_hit_capacity];
    bool all_more = false;
    const int count = format_scan(data, size, all, format_hit_capacity, &all_more);
    FUZZ_CHECK(count >= 0 && count <= format_hit_capacity &&
               (count == format_hit_capacity || !all_more));
    for (int i = 0; i < count; ++i) {
        const format_hit& hit = all[i];
        FUZZ_CHECK(static_cast<int>(hit.format) < archive_format_count);
        FUZZ_CHECK(hit.offset < hit.end && hit.end <= size);
        if (i == 0) continue;
        const format_hit& before = all[i - 1];
        FUZZ_CHECK(before.offset < hit.offset);
        // The bytes of an archive of members are its own; a compressed
        // stream's end is not always known.
        FUZZ_CHECK(before.format >= archive_format::gzip || before.end <= hit.offset);
    }

    const int capacity = size == 0 ? 0 : data[0] % (format_hit_capacity + 1);
    format_hit first[format_hit_capacity];
    bool first_more = false;
    const int first_count = format_scan(data, size, first, capacity, &first_more);
    FUZZ_CHECK(first_count == std::min(count, capacity));
    FUZZ_CHECK(first_more == (count > capacity || (count == capacity && all_more)));
    for (int i = 0; i < first_count; ++i)
        FUZZ_CHECK(first[i].format == all[i].format && first[i].offset == all[i].offset &&
                   first[i].end == all[i].end && first[i].encrypted == all[i].encrypted &&
                   first[i].volume == all[i].volume);
    return 0;
}
