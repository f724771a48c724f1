// Where in a file's bytes the signature of some format may begin: the
// tight part of the format scan, which looks at many bytes in one step,
// and its byte-at-a-time twin that the step is held to.
#pragma once
#include <cstddef>
#include <cstdint>

// How many distinct starts (first byte, and second byte or any) the set
// holds; a table that needs more does not build.
constexpr int sweep_start_capacity = 32;
// Groups of starts the vector sweep tells apart, one bit of a byte each.
constexpr int sweep_buckets = 8;

// The starts of signatures a sweep looks for: a signature of two bytes or
// more begins with its pair, one of a single byte begins every pair that
// starts with that byte.
struct sweep_starts {
    unsigned char pair_first[sweep_start_capacity];
    unsigned char pair_second[sweep_start_capacity];
    int pair_count;
    unsigned char single[sweep_start_capacity];
    int single_count;
    bool overflow;             // a start did not fit
    uint8_t pairs[65536 / 8];  // one bit per pair that begins a signature
    // The starts in sweep_buckets groups, one bit each, looked up by the
    // low and the high half of a byte: a pair may begin a start of a group
    // when its first byte's two halves and its second byte's two halves
    // all have the group's bit. A one-byte start has a group of its own,
    // so that bytes after it are all let through for it alone.
    uint8_t first_low[16];
    uint8_t first_high[16];
    uint8_t second_low[16];
    uint8_t second_high[16];
    // Each start's bytes repeated across a vector, for the portable sweep.
    alignas(16) unsigned char pair_first_wide[sweep_start_capacity][16];
    alignas(16) unsigned char pair_second_wide[sweep_start_capacity][16];
    alignas(16) unsigned char single_wide[sweep_start_capacity][16];
};

// Sets the bits of mask in a byte of a table.
constexpr void sweep_mark(uint8_t& byte, unsigned mask) {
    byte = static_cast<uint8_t>(byte | mask);
}

// Marks pair i of the starts in the group of the given bit.
constexpr void sweep_mark_pair(sweep_starts& starts, int i, unsigned bit) {
    sweep_mark(starts.first_low[starts.pair_first[i] & 15], bit);
    sweep_mark(starts.first_high[starts.pair_first[i] >> 4], bit);
    sweep_mark(starts.second_low[starts.pair_second[i] & 15], bit);
    sweep_mark(starts.second_high[starts.pair_second[i] >> 4], bit);
}

// How many pairs of bytes the group of the given bit lets through, with
// pair `with` of the starts in it too (none when it is -1).
constexpr long sweep_group_size(const sweep_starts& starts, unsigned bit, int with) {
    long halves[4] = {0, 0, 0, 0};
    const bool in = with >= 0;
    const unsigned first = in ? starts.pair_first[with] : 0;
    const unsigned second = in ? starts.pair_second[with] : 0;
    for (unsigned n = 0; n < 16; n++) {
        halves[0] += (starts.first_low[n] & bit) != 0 || (in && (first & 15) == n);
        halves[1] += (starts.first_high[n] & bit) != 0 || (in && first >> 4 == n);
        halves[2] += (starts.second_low[n] & bit) != 0 || (in && (second & 15) == n);
        halves[3] += (starts.second_high[n] & bit) != 0 || (in && second >> 4 == n);
    }
    return halves[0] * halves[1] * halves[2] * halves[3];
}

// Fills the tables the vector sweeps read from the lists of starts: each
// start's bytes repeated across a vector, and the groups' nibble tables,
// where one-byte starts take the last groups and each pair the one of the
// rest where it lets the fewest other pairs through.
constexpr void sweep_starts_group(sweep_starts& starts) {
    for (int n = 0; n < 16; n++)
        starts.first_low[n] = starts.first_high[n] = starts.second_low[n] = starts.second_high[n] =
            0;
    const int pair_buckets = sweep_buckets - starts.single_count;
    if (pair_buckets < 1) {
        starts.overflow = true;
        return;
    }
    for (int i = 0; i < starts.single_count; i++)
        for (int n = 0; n < 16; n++) starts.single_wide[i][n] = starts.single[i];
    for (int i = 0; i < starts.pair_count; i++)
        for (int n = 0; n < 16; n++) {
            starts.pair_first_wide[i][n] = starts.pair_first[i];
            starts.pair_second_wide[i][n] = starts.pair_second[i];
        }
    for (int i = 0; i < starts.single_count; i++) {
        const unsigned bit = 1u << (sweep_buckets - 1 - i);
        sweep_mark(starts.first_low[starts.single[i] & 15], bit);
        sweep_mark(starts.first_high[starts.single[i] >> 4], bit);
        for (int n = 0; n < 16; n++) {
            sweep_mark(starts.second_low[n], bit);
            sweep_mark(starts.second_high[n], bit);
        }
    }
    for (int i = 0; i < starts.pair_count; i++) {
        // The group the pair lets the fewest other pairs through in.
        unsigned bit = 1;
        long best = -1;
        for (int b = 0; b < pair_buckets; b++) {
            const long added =
                sweep_group_size(starts, 1u << b, i) - sweep_group_size(starts, 1u << b, -1);
            if (best < 0 || added < best) {
                best = added;
                bit = 1u << b;
            }
        }
        sweep_mark_pair(starts, i, bit);
    }
}

// Adds the start of a signature of the given length to the set (at compile
// time); a start already there is not added twice.
constexpr void sweep_starts_add(sweep_starts& starts, const char* signature, size_t length) {
    const unsigned first = static_cast<unsigned char>(signature[0]);
    const bool one_byte = length == 1;
    const unsigned second = one_byte ? 0 : static_cast<unsigned char>(signature[1]);
    bool known = false;
    if (one_byte) {
        for (int i = 0; i < starts.single_count; i++) known = known || starts.single[i] == first;
    } else {
        for (int i = 0; i < starts.pair_count; i++)
            known = known || (starts.pair_first[i] == first && starts.pair_second[i] == second);
    }
    if (!known) {
        int& count = one_byte ? starts.single_count : starts.pair_count;
        if (count == sweep_start_capacity) {
            starts.overflow = true;
            return;
        }
        (one_byte ? starts.single : starts.pair_first)[count] = static_cast<unsigned char>(first);
        if (!one_byte) starts.pair_second[count] = static_cast<unsigned char>(second);
        ++count;
    }
    sweep_starts_group(starts);
    for (unsigned next = 0; next < 256; next++) {
        if (!one_byte && next != second) continue;
        const unsigned pair = first << 8 | next;
        sweep_mark(starts.pairs[pair >> 3], 1u << (pair & 7));
    }
}

// True when a start begins at position q (q + 1 lies in the bytes).
inline bool sweep_start_at(const sweep_starts& starts, const unsigned char* data, size_t q) {
    const unsigned pair = static_cast<unsigned>(data[q]) << 8 | data[q + 1];
    return (starts.pairs[pair >> 3] >> (pair & 7) & 1) != 0;
}

// The first position from `from` up to `limit` (not included) where a
// start begins, `limit` when there is none. The pair of limit - 1 is read,
// so data[limit] must lie in the bytes.
size_t sweep_find(const sweep_starts& starts, const unsigned char* data, size_t from, size_t limit);

// The same on any processor, a vector of bytes at a time without AVX2:
// what sweep_find runs where the processor lacks it.
size_t sweep_find_portable(const sweep_starts& starts, const unsigned char* data, size_t from,
                           size_t limit);

// The same, one byte at a time.
size_t sweep_find_bytewise(const sweep_starts& starts, const unsigned char* data, size_t from,
                           size_t limit);

// The starts of the signatures of the format table (chain/format.cpp),
// for the scan and for those that test it.
const sweep_starts& format_sweep_starts();
