// The checksums the formats' headers carry.
#include <array>

#include "chain/format_check.h"

namespace {

// The table of a reflected CRC of the given polynomial, one entry a byte.
constexpr std::array<uint32_t, 256> crc_table(uint32_t polynomial) {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t c = i;
        // The lowest bit leaves first, and the polynomial is folded in when it was 1. Entry 128
        // shifts down to 1 in seven steps, so the eighth makes it the polynomial itself.
        for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ polynomial : c >> 1;
        table[i] = c;
    }
    return table;
}

constexpr std::array<uint32_t, 256> crc32_table = crc_table(0xEDB88320);
constexpr std::array<uint32_t, 256> crc16_table = crc_table(0xA001);

constexpr uint32_t xxh_prime1 = 2654435761u;
constexpr uint32_t xxh_prime2 = 2246822519u;
constexpr uint32_t xxh_prime3 = 3266489917u;
constexpr uint32_t xxh_prime4 = 668265263u;
constexpr uint32_t xxh_prime5 = 374761393u;

// Rotates x left by r bits.
uint32_t rotl(uint32_t x, int r) {
    // r must stay within 1 to 31: a shift by 32 is undefined.
    return (x << r) | (x >> (32 - r));
}

// One xxHash32 lane's round.
uint32_t xxh_round(uint32_t acc, uint32_t input) {
    return rotl(acc + input * xxh_prime2, 13) * xxh_prime1;
}

}  // namespace

uint32_t format_crc32(const unsigned char* p, size_t n) {
    // Starting from all ones and inverting at the end makes zero bytes give 0.
    uint32_t c = 0xFFFFFFFF;
    for (size_t i = 0; i < n; i++) c = crc32_table[(c ^ p[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFF;
}

uint32_t format_crc16(const unsigned char* p, size_t n, uint32_t crc) {
    // Nothing is inverted at either end, so a result can be passed back as crc: lzh_member sums a
    // header in three pieces this way.
    uint32_t c = crc;
    for (size_t i = 0; i < n; i++) c = crc16_table[(c ^ p[i]) & 0xFF] ^ (c >> 8);
    return c;
}

uint32_t format_xxh32(const unsigned char* p, size_t n) {
    const unsigned char* const end = p + n;
    uint32_t h;
    if (n >= 16) {
        // The lanes start from seed 0; the subtraction wraps modulo 2^32 as intended.
        uint32_t v1 = xxh_prime1 + xxh_prime2, v2 = xxh_prime2, v3 = 0, v4 = 0 - xxh_prime1;
        while (end - p >= 16) {
            v1 = xxh_round(v1, format_le32(p));
            v2 = xxh_round(v2, format_le32(p + 4));
            v3 = xxh_round(v3, format_le32(p + 8));
            v4 = xxh_round(v4, format_le32(p + 12));
            p += 16;
        }
        h = rotl(v1, 1) + rotl(v2, 7) + rotl(v3, 12) + rotl(v4, 18);
    } else {
        h = xxh_prime5;
    }
    h += static_cast<uint32_t>(n);
    // The lanes leave at most 15 bytes: of 23, 16 go through them, then one word of four here and
    // three single bytes below.
    for (; end - p >= 4; p += 4) h = rotl(h + format_le32(p) * xxh_prime3, 17) * xxh_prime4;
    for (; p < end; p++) h = rotl(h + *p * xxh_prime5, 11) * xxh_prime1;
    h ^= h >> 15;
    h *= xxh_prime2;
    h ^= h >> 13;
    h *= xxh_prime3;
    h ^= h >> 16;
    return h;
}
