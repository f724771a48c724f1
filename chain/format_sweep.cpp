// The sweep for signature starts, many bytes at a time. With AVX2, each
// byte's halves look up the groups of starts it may begin (and its
// follower's the groups it may end), 32 bytes in a few instructions; a
// position let through is confirmed by the exact table. Without it, each
// start is compared at every position of a vector at once.
#include "chain/format_sweep.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// Bytes the portable sweep looks at in one step: one SSE2 (or NEON)
// register; a wider vector than the processor's is copied byte by byte.
constexpr size_t sweep_width = 16;
using byte_vector = unsigned char __attribute__((vector_size(sweep_width)));
using word_vector = uint64_t __attribute__((vector_size(sweep_width)));
constexpr size_t words = sweep_width / sizeof(uint64_t);

// The first byte of a mask of 0x00 and 0xFF bytes that is set, the mask
// seen as words; it has one.
size_t first_set(const uint64_t (&mask)[words]) {
    size_t w = 0;
    while (mask[w] == 0) ++w;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    return w * sizeof(uint64_t) + static_cast<size_t>(__builtin_ctzll(mask[w])) / 8;
#else
    return w * sizeof(uint64_t) + static_cast<size_t>(__builtin_clzll(mask[w])) / 8;
#endif
}

#if defined(__x86_64__)
// The groups whose bit both halves of each byte of bytes carry, by the
// tables of the low and the high halves.
__attribute__((target("avx2"))) inline __m256i groups_of(__m256i bytes, __m256i low_table,
                                                         __m256i high_table) {
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i low = _mm256_and_si256(bytes, nibble);
    const __m256i high = _mm256_and_si256(_mm256_srli_epi16(bytes, 4), nibble);
    return _mm256_and_si256(_mm256_shuffle_epi8(low_table, low),
                            _mm256_shuffle_epi8(high_table, high));
}

// The table of 16 bytes in both halves of an AVX2 register.
__attribute__((target("avx2"))) inline __m256i table_of(const uint8_t (&table)[16]) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table)));
}

// The four group tables, each in an AVX2 register.
struct group_tables {
    __m256i first_low;
    __m256i first_high;
    __m256i second_low;
    __m256i second_high;
};

// One bit for each of the 32 positions from p where a start may begin
// (p + 32 lies in the bytes).
__attribute__((target("avx2"))) inline uint32_t may_begin(const unsigned char* p,
                                                          const group_tables& t) {
    const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i after = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
    const __m256i groups = _mm256_and_si256(groups_of(here, t.first_low, t.first_high),
                                            groups_of(after, t.second_low, t.second_high));
    const __m256i none = _mm256_cmpeq_epi8(groups, _mm256_setzero_si256());
    return ~static_cast<uint32_t>(_mm256_movemask_epi8(none));
}

// What confirmed answers when no position it was given begins a start.
constexpr size_t no_start = SIZE_MAX;

// The first position of may (bits for the positions from window) where a
// start begins for certain; no_start when none does.
inline size_t confirmed(const sweep_starts& starts, const unsigned char* data, size_t window,
                        uint32_t may) {
    for (; may != 0; may &= may - 1) {
        const size_t at = window + static_cast<size_t>(__builtin_ctz(may));
        if (sweep_start_at(starts, data, at)) return at;
    }
    return no_start;
}

// The sweep with AVX2: 32 positions a step through the group tables. The
// last step ends at limit and goes over positions already looked at,
// which are masked off, so that a search that stops short of a step (as
// every search behind a candidate does) is no byte-at-a-time walk.
__attribute__((target("avx2"))) size_t find_by_groups(const sweep_starts& starts,
                                                      const unsigned char* data, size_t from,
                                                      size_t limit) {
    constexpr size_t step = 32;
    if (limit < step) return sweep_find_bytewise(starts, data, from, limit);
    const group_tables tables{table_of(starts.first_low), table_of(starts.first_high),
                              table_of(starts.second_low), table_of(starts.second_high)};
    size_t q = from;
    for (; q < limit && limit - q >= step; q += step) {
        const uint32_t may = may_begin(data + q, tables);
        if (may == 0) continue;
        const size_t at = confirmed(starts, data, q, may);
        if (at != no_start) return at;
    }
    if (q >= limit) return limit;
    const size_t window = limit - step;
    const size_t at =
        confirmed(starts, data, window, may_begin(data + window, tables) & ~0u << (q - window));
    return at != no_start ? at : limit;
}

// Whether this processor has AVX2, asked once.
const bool has_avx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();
#endif

}  // namespace

size_t sweep_find(const sweep_starts& starts, const unsigned char* data, size_t from,
                  size_t limit) {
#if defined(__x86_64__)
    if (has_avx2) return find_by_groups(starts, data, from, limit);
#endif
    return sweep_find_portable(starts, data, from, limit);
}

// Every start compared at each position of the vector, whose match is
// exact.
size_t sweep_find_portable(const sweep_starts& starts, const unsigned char* data, size_t from,
                           size_t limit) {
    size_t q = from;
    // The pairs of the step's last position need the byte after it.
    while (q < limit && limit - q >= sweep_width) {
        byte_vector here;
        byte_vector after;
        memcpy(&here, data + q, sizeof here);
        memcpy(&after, data + q + 1, sizeof after);
        byte_vector found{};
        byte_vector first;
        byte_vector second;
        for (int i = 0; i < starts.single_count; i++) {
            memcpy(&first, starts.single_wide[i], sizeof first);
            found |= reinterpret_cast<byte_vector>(here == first);
        }
        for (int i = 0; i < starts.pair_count; i++) {
            memcpy(&first, starts.pair_first_wide[i], sizeof first);
            memcpy(&second, starts.pair_second_wide[i], sizeof second);
            found |= reinterpret_cast<byte_vector>((here == first) & (after == second));
        }
        const word_vector folded = reinterpret_cast<word_vector>(found);
        uint64_t set = 0;
        for (size_t w = 0; w < words; w++) set |= folded[w];
        if (set != 0) {
            uint64_t mask[words];
            memcpy(mask, &found, sizeof mask);
            return q + first_set(mask);
        }
        q += sweep_width;
    }
    return sweep_find_bytewise(starts, data, q, limit);
}

size_t sweep_find_bytewise(const sweep_starts& starts, const unsigned char* data, size_t from,
                           size_t limit) {
    size_t q = from;
    while (q < limit && !sweep_start_at(starts, data, q)) ++q;
    return q;
}
