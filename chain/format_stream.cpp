// The compressors of one stream: a magic number and the fields after it
// that only a real stream has. Their tools read a stream from its start
// and on into any stream after it, so a hit runs to the end of the file.
#include <cstring>
#include <initializer_list>

#include "chain/format_check.h"

namespace {

constexpr size_t gzip_header_size = 10;
constexpr unsigned gzip_flags_reserved = 0xE0;
constexpr unsigned gzip_header_crc = 0x02;
constexpr size_t gzip_text_max = 4096;  // a name or comment away from the start
constexpr unsigned gzip_extra = 0x04;
constexpr unsigned gzip_name = 0x08;
constexpr unsigned gzip_comment = 0x10;
constexpr unsigned gzip_os_max = 13;  // 255: unknown
constexpr unsigned deflate_stored = 0;
constexpr unsigned deflate_dynamic = 2;
constexpr unsigned deflate_reserved = 3;
constexpr unsigned deflate_codes_max = 29;  // of HLIT and HDIST
constexpr int deflate_code_length_codes = 19;
constexpr int deflate_code_length_bits = 7;
constexpr unsigned xz_check_type_max = 15;
constexpr unsigned lzip_dict_log_min = 12;
constexpr unsigned lzip_dict_log_max = 29;
constexpr unsigned compress_bits_min = 9;
constexpr unsigned compress_bits_max = 16;
constexpr unsigned compress_reserved = 0x60;
constexpr unsigned zstd_reserved = 0x08;
constexpr unsigned zstd_single_segment = 0x20;
constexpr unsigned zstd_window_exponent_max = 21;  // a window of 2 GiB
constexpr uint32_t zstd_block_max = 128 * 1024;
constexpr unsigned zstd_block_rle = 1;
constexpr int zstd_blocks_sure = 16;
constexpr unsigned zstd_block_reserved = 3;
constexpr unsigned zstd_checksum = 0x04;
constexpr unsigned lz4_version = 1;
constexpr unsigned lz4_flg_reserved = 0x02;
constexpr unsigned lz4_content_size = 0x08;
constexpr unsigned lz4_dict_id = 0x01;
constexpr unsigned lz4_bd_reserved = 0x8F;
constexpr unsigned lz4_block_size_min = 4;

// Reads deflate's bits, least significant first, from a file's bytes.
struct bit_reader {
    const format_scan_state& scan;
    uint64_t p;
    int bit;
    // The next n bits, or -1 past the file's end.
    long take(int n) {
        long value = 0;
        for (int i = 0; i < n; i++, bit++) {
            if (bit == 8) {
                bit = 0;
                p++;
            }
            if (p >= scan.size) return -1;
            value |= static_cast<long>((scan.data[p] >> bit) & 1) << i;
        }
        return value;
    }
};

// Whether a deflate stream can begin at p: a known block type; a stored
// block's length beside its complement; a dynamic block's counts in range
// and its code length code a complete prefix code, as inflate demands.
bool deflate_start_ok(const format_scan_state& scan, uint64_t p) {
    bit_reader bits{scan, p, 0};
    bits.take(1);
    const long type = bits.take(2);
    if (type < 0 || type == deflate_reserved) return false;
    if (type == deflate_stored)
        return format_has(scan, p + 1, 4) &&
               format_le16(scan.data + p + 1) == (~format_le16(scan.data + p + 3) & 0xFFFF);
    if (type != deflate_dynamic) return true;
    const long literals = bits.take(5), distances = bits.take(5), lengths = bits.take(4);
    if (lengths < 0 || literals > deflate_codes_max || distances > deflate_codes_max) return false;
    long room = 1 << deflate_code_length_bits;  // what a complete code fills
    for (long i = 0; i < lengths + 4; i++) {
        const long length = bits.take(3);
        if (length < 0) return false;
        if (length > 0) room -= 1 << (deflate_code_length_bits - length);
    }
    static_assert(deflate_code_length_codes == 19);
    return room == 0;
}

// lzop's header carries an Adler-32 (or a CRC-32) of itself.
constexpr size_t lzop_magic_size = 9;
constexpr unsigned lzop_version_newer = 0x0940;
constexpr uint32_t lzop_filter = 0x00000800;
constexpr uint32_t lzop_crc32 = 0x00001000;
constexpr uint32_t adler_base = 65521;

// A big-endian number of n bytes at p.
uint32_t be(const unsigned char* p, int n) {
    uint32_t value = 0;
    for (int i = 0; i < n; i++) value = (value << 8) | p[i];
    return value;
}

// Adler-32 of n bytes at p.
uint32_t adler32(const unsigned char* p, size_t n) {
    uint32_t a = 1, b = 0;
    for (size_t i = 0; i < n; i++) {
        a = (a + p[i]) % adler_base;
        b = (b + a) % adler_base;
    }
    return (b << 16) | a;
}

}  // namespace

bool format_check_gzip(format_scan_state& scan, size_t at, format_hit* hit) {
    (void)hit;
    if (!format_has(scan, at, gzip_header_size)) return false;
    const unsigned char* h = scan.data + at;
    const unsigned flags = h[3];
    if ((flags & gzip_flags_reserved) || !(h[8] == 0 || h[8] == 2 || h[8] == 4) ||
        !(h[9] <= gzip_os_max || h[9] == 255))
        return false;
    // Past the optional fields to the first deflate block.
    uint64_t p = at + gzip_header_size;
    if (flags & gzip_extra) {
        if (!format_has(scan, p, 2)) return false;
        p += 2 + format_le16(scan.data + p);
    }
    for (unsigned text : {gzip_name, gzip_comment}) {
        if (!(flags & text)) continue;
        if (p >= scan.size) return false;
        // Bounded away from the start, so that a candidate costs little.
        const size_t room = scan.size - p;
        const void* nul =
            memchr(scan.data + p, 0, at == 0 || room < gzip_text_max ? room : gzip_text_max);
        if (!nul) return false;
        p = static_cast<size_t>(static_cast<const unsigned char*>(nul) - scan.data) + 1;
    }
    if (flags & gzip_header_crc) {
        if (!format_has(scan, p, 2) ||
            (format_crc32(h, p - at) & 0xFFFF) != format_le16(scan.data + p))
            return false;
        p += 2;
    }
    return deflate_start_ok(scan, p);
}

bool format_check_bzip2(format_scan_state& scan, size_t at, format_hit* hit) {
    (void)hit;
    if (!format_has(scan, at, 10)) return false;
    const unsigned char* h = scan.data + at;
    // A block's magic (the digits of pi), or the end of an empty stream's.
    static const unsigned char block[] = {0x31, 0x41, 0x59, 0x26, 0x53, 0x59};
    static const unsigned char empty[] = {0x17, 0x72, 0x45, 0x38, 0x50, 0x90};
    return h[3] >= '1' && h[3] <= '9' &&
           (memcmp(h + 4, block, sizeof block) == 0 || memcmp(h + 4, empty, sizeof empty) == 0);
}

bool format_check_xz(format_scan_state& scan, size_t at, format_hit* hit) {
    (void)hit;
    if (!format_has(scan, at, 12)) return false;
    const unsigned char* h = scan.data + at;
    return h[5] == 0 && h[6] == 0 && h[7] <= xz_check_type_max &&
           format_crc32(h + 6, 2) == format_le32(h + 8);
}

bool format_check_lzip(format_scan_state& scan, size_t at, format_hit* hit) {
    (void)hit;
    if (!format_has(scan, at, 6)) return false;
    const unsigned log = scan.data[at + 5] & 0x1F;
    return log >= lzip_dict_log_min && log <= lzip_dict_log_max &&
           // The fraction taken off may not bring it under the smallest.
           !(log == lzip_dict_log_min && (scan.data[at + 5] >> 5) != 0);
}

bool format_check_compress(format_scan_state& scan, size_t at, format_hit* hit) {
    (void)hit;
    if (!format_has(scan, at, 3)) return false;
    const unsigned bits = scan.data[at + 2] & 0x1F;
    return (scan.data[at + 2] & compress_reserved) == 0 && bits >= compress_bits_min &&
           bits <= compress_bits_max;
}

bool format_check_zstd(format_scan_state& scan, size_t at, format_hit* hit) {
    (void)hit;
    if (!format_has(scan, at, 5)) return false;
    const unsigned descriptor = scan.data[at + 4];
    if (descriptor & zstd_reserved) return false;
    const bool single = (descriptor & zstd_single_segment) != 0;
    static const unsigned dict_sizes[] = {0, 1, 2, 4};
    static const unsigned content_sizes[] = {0, 2, 4, 8};
    uint64_t p = at + 5;
    if (!single) {
        if (!format_has(scan, p, 1) || (scan.data[p] >> 3) > zstd_window_exponent_max) return false;
        p++;
    }
    const unsigned content = content_sizes[descriptor >> 6];
    p += dict_sizes[descriptor & 3] + (single && content == 0 ? 1 : content);
    // Its blocks, to the last one: each of a known type and no more than a
    // block holds. A magic number and a byte are met by chance; a chain of
    // blocks that ends inside the file, or runs on for many, is not. The
    // bound keeps a failing candidate cheap.
    for (int blocks = 0;; blocks++) {
        const bool sure = at == 0 || blocks >= zstd_blocks_sure;
        if (!format_has(scan, p, 3)) return sure;
        const uint32_t block =
            uint32_t{scan.data[p]} | (uint32_t{scan.data[p + 1]} << 8) | (uint32_t{scan.data[p + 2]} << 16);
        const unsigned type = (block >> 1) & 3;
        const uint32_t size = block >> 3;
        // An encoder writes an empty block only as the last of an empty
        // frame; runs of zeros after the magic must not pass for blocks.
        const bool last = (block & 1) != 0;
        if (type == zstd_block_reserved || size > zstd_block_max || (size == 0 && !last))
            return sure;
        p += 3 + (type == zstd_block_rle ? 1 : size);
        if (last) break;
    }
    if (descriptor & zstd_checksum) p += 4;
    return p <= scan.size || at == 0;
}

bool format_check_lz4(format_scan_state& scan, size_t at, format_hit* hit) {
    (void)hit;
    if (!format_has(scan, at, 7)) return false;
    const unsigned char* d = scan.data + at + 4;
    const unsigned flg = d[0];
    const unsigned bd = d[1];
    if ((flg >> 6) != lz4_version || (flg & lz4_flg_reserved) || (bd & lz4_bd_reserved) ||
        ((bd >> 4) & 7) < lz4_block_size_min)
        return false;
    const size_t length = 2 + ((flg & lz4_content_size) ? 8u : 0u) + ((flg & lz4_dict_id) ? 4u : 0u);
    if (!format_has(scan, at + 4, length + 1)) return false;
    // The descriptor's checksum: the second byte of its xxHash32.
    return ((format_xxh32(d, length) >> 8) & 0xFF) == d[length];
}

bool format_check_lzop(format_scan_state& scan, size_t at, format_hit* hit) {
    (void)hit;
    // Version, library version, [version needed], method, [level], flags,
    // [filter], mode, modification time, [its high half], name: the
    // bracketed ones as the version and flags say.
    uint64_t p = at + lzop_magic_size;
    if (!format_has(scan, p, 2)) return false;
    const unsigned version = be(scan.data + p, 2);
    const bool newer = version >= lzop_version_newer;
    const uint64_t flags_at = p + 4 + (newer ? 2 : 0) + 1 + (newer ? 1 : 0);
    if (!format_has(scan, flags_at, 4)) return false;
    const uint32_t flags = be(scan.data + flags_at, 4);
    const uint64_t name_at =
        flags_at + 4 + ((flags & lzop_filter) ? 4 : 0) + 4 + 4 + (newer ? 4 : 0);
    if (!format_has(scan, name_at, 1)) return false;
    const uint64_t sum_at = name_at + 1 + scan.data[name_at];
    if (!format_has(scan, sum_at, 4)) return false;
    const unsigned char* h = scan.data + p;
    const size_t n = sum_at - p;
    const uint32_t sum = (flags & lzop_crc32) ? format_crc32(h, n) : adler32(h, n);
    return sum == be(scan.data + sum_at, 4);
}
