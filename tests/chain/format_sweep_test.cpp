// The sweep for signature starts, many bytes at a time, held to the same
// sweep one byte at a time: every start of the format table planted at
// every position within and across a vector step, at the very end of the
// bytes and in bytes shorter than one step, over zeros (where nothing else
// begins) and over random bytes (where the one-byte start is everywhere).
// Each buffer is allocated to its exact size, so a read past its end is
// caught by the sanitizer build.
#include "chain/format_sweep.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "chain/format.h"

namespace {

using finder = size_t (*)(const sweep_starts&, const unsigned char*, size_t, size_t);

// The finders under test, each with its name for a failure message.
struct named_finder {
    const char* name;
    finder find;
};
const named_finder vector_finders[] = {
    {"sweep_find", sweep_find},
    {"sweep_find_portable", sweep_find_portable},
};

// Every position from `from` up to limit where the finder finds a start,
// in order, as the scan walks them (each search goes on after the last).
std::vector<size_t> all_starts(finder find, const std::vector<unsigned char>& bytes, size_t from,
                               size_t limit) {
    std::vector<size_t> found;
    for (size_t q = from; q < limit; ++q) {
        q = find(format_sweep_starts(), bytes.data(), q, limit);
        if (q < limit) found.push_back(q);
    }
    return found;
}

// A list of positions written out for a failure message.
std::string shown(const std::vector<size_t>& at) {
    std::string out;
    for (size_t q : at) out += " " + std::to_string(q);
    return out.empty() ? " none" : out;
}

// Bytes of a fixed seed, or zeros for seed 0; exactly size long.
std::vector<unsigned char> background(size_t size, uint32_t seed) {
    std::vector<unsigned char> bytes(size);
    if (seed == 0) return bytes;
    std::mt19937 generator(seed);
    for (unsigned char& b : bytes) b = static_cast<unsigned char>(generator());
    return bytes;
}

// Two bytes to plant: a start of the table or a near miss of one (a byte
// of it changed in one half, which the group tables may let through).
struct planted {
    unsigned char first;
    unsigned char second;
    bool is_start;  // a start of the table for certain
};

// Every start of the table (a one-byte start followed by a byte that
// begins nothing), and around each the near misses.
std::vector<planted> plants() {
    const sweep_starts& starts = format_sweep_starts();
    std::vector<planted> out;
    for (int i = 0; i < starts.single_count; i++) out.push_back({starts.single[i], 0x00, true});
    for (int i = 0; i < starts.pair_count; i++) {
        const unsigned char f = starts.pair_first[i];
        const unsigned char s = starts.pair_second[i];
        out.push_back({f, s, true});
        for (unsigned flip : {0x01u, 0x10u, 0x80u, 0x08u}) {
            out.push_back({static_cast<unsigned char>(f ^ flip), s, false});
            out.push_back({f, static_cast<unsigned char>(s ^ flip), false});
        }
    }
    return out;
}

// Lengths within one step, around one and two steps, and farther.
const size_t sizes[] = {2, 3, 17, 31, 32, 33, 34, 63, 64, 65, 66, 97, 130};
// Zeros, and random bytes of a few seeds.
const uint32_t seeds[] = {0, 1};

TEST(format_sweep, every_start_at_every_position_is_found_as_one_byte_at_a_time_finds_it) {
    const std::vector<planted> all = plants();
    for (uint32_t seed : seeds) {
        for (size_t size : sizes) {
            for (const planted& plant : all) {
                // The pair of the last position but one ends the bytes.
                for (size_t p = 0; p + 1 < size; ++p) {
                    std::vector<unsigned char> bytes = background(size, seed);
                    bytes[p] = plant.first;
                    bytes[p + 1] = plant.second;
                    // The whole file, and a search that stops at the plant
                    // or just past it (the scan stops short of the end).
                    for (size_t limit : {size - 1, p, p + 1}) {
                        const std::vector<size_t> expected =
                            all_starts(sweep_find_bytewise, bytes, 0, limit);
                        if (seed == 0 && limit > p && plant.is_start) {
                            ASSERT_EQ(expected, std::vector<size_t>{p}) << "bytewise";
                        }
                        for (const named_finder& f : vector_finders)
                            ASSERT_EQ(all_starts(f.find, bytes, 0, limit), expected)
                                << f.name << " seed " << seed << " size " << size << " at " << p
                                << " limit " << limit << " bytes " << int{plant.first} << ","
                                << int{plant.second} << ": expected" << shown(expected);
                    }
                }
            }
        }
    }
}

TEST(format_sweep, every_pair_of_bytes_at_every_position_of_a_step) {
    // Each pair of bytes once, then the same behind 1 to 40 leading bytes,
    // so that each pair meets every position of a 32-byte step.
    std::vector<unsigned char> pairs;
    for (unsigned pair = 0; pair < 65536; ++pair) {
        pairs.push_back(static_cast<unsigned char>(pair >> 8));
        pairs.push_back(static_cast<unsigned char>(pair & 0xFF));
    }
    for (size_t lead = 0; lead <= 40; ++lead) {
        std::vector<unsigned char> bytes(lead, 0x00);
        bytes.insert(bytes.end(), pairs.begin(), pairs.end());
        const std::vector<size_t> expected =
            all_starts(sweep_find_bytewise, bytes, 0, bytes.size() - 1);
        for (const named_finder& f : vector_finders)
            ASSERT_EQ(all_starts(f.find, bytes, 0, bytes.size() - 1), expected)
                << f.name << " lead " << lead;
    }
}

TEST(format_sweep, a_search_from_any_position_finds_the_first_start_there_or_after) {
    for (uint32_t seed : {3u, 4u}) {
        const std::vector<unsigned char> bytes = background(700, seed);
        for (size_t from = 0; from < bytes.size(); ++from) {
            const size_t limit = bytes.size() - 1;
            const size_t expected =
                sweep_find_bytewise(format_sweep_starts(), bytes.data(), from, limit);
            for (const named_finder& f : vector_finders)
                ASSERT_EQ(f.find(format_sweep_starts(), bytes.data(), from, limit), expected)
                    << f.name << " seed " << seed << " from " << from;
        }
    }
}

// A bzip2 stream's header: the start "BZ", a block size, a block's magic.
const std::string bzip2_header("BZh91AY&SY", 10);

TEST(format_sweep, a_stream_behind_other_bytes_is_found_at_every_offset_up_to_the_end) {
    for (size_t size : {11u, 40u, 80u, 200u}) {
        for (size_t at = 1; at + bzip2_header.size() <= size; ++at) {
            std::vector<unsigned char> bytes(size, 0x00);
            bzip2_header.copy(reinterpret_cast<char*>(bytes.data() + at), bzip2_header.size());
            format_hit hits[format_hit_capacity];
            bool more = false;
            const int count =
                format_scan(bytes.data(), bytes.size(), hits, format_hit_capacity, &more);
            ASSERT_EQ(count, 1) << "size " << size << " at " << at;
            EXPECT_EQ(hits[0].format, archive_format::bzip2);
            EXPECT_EQ(hits[0].offset, at) << "size " << size;
            EXPECT_FALSE(more);
        }
    }
}

}  // namespace
