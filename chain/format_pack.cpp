// 7z, CAB and tar: archives whose first header says where they end.
#include <cstring>

#include "chain/format_check.h"

namespace {

// 7z: the signature header, its start header covered by a CRC-32.
constexpr size_t sevenzip_header_size = 32;

// CAB: "MSCF", reserved fields of zeros, the cabinet's size, version 1.3.
constexpr size_t cab_header_size = 36;
constexpr uint32_t cab_flags_known = 0x0007;
constexpr uint32_t cab_prev_or_next = 0x0003;  // a cabinet before or after this one

// tar: blocks of 512 bytes, the header's sum of bytes in octal.
constexpr size_t tar_block = 512;
constexpr size_t tar_sum_at = 148;
constexpr size_t tar_sum_size = 8;
constexpr size_t tar_size_at = 124;
constexpr size_t tar_size_size = 12;
constexpr size_t tar_type_at = 156;
constexpr size_t tar_magic_at = 257;

// Reads a tar number field: octal digits between spaces or NULs, or
// base-256 when its first byte's high bit is set; false when it is neither.
bool tar_number(const unsigned char* p, size_t n, uint64_t* value) {
    *value = 0;
    if (p[0] & 0x80) {
        for (size_t i = 1; i < n; i++) {
            if (*value >> 56) return false;
            *value = (*value << 8) | p[i];
        }
        return (p[0] & 0x7F) == 0;
    }
    size_t i = 0;
    while (i < n && p[i] == ' ') i++;
    int digits = 0;
    for (; i < n && p[i] >= '0' && p[i] <= '7'; i++, digits++)
        *value = (*value << 3) | (p[i] - '0');
    for (; i < n; i++)
        if (p[i] != ' ' && p[i] != 0) return false;
    return digits > 0;
}

// Whether the 512 bytes at p are a tar header whose sum holds (of
// unsigned bytes, or of signed ones as some old tars wrote it).
bool tar_header(const format_scan_state& scan, uint64_t p) {
    if (!format_has(scan, p, tar_block)) return false;
    const unsigned char* h = scan.data + p;
    uint64_t sum;
    if (!tar_number(h + tar_sum_at, tar_sum_size, &sum)) return false;
    uint64_t unsigned_sum = ' ' * tar_sum_size;
    int64_t signed_sum = ' ' * tar_sum_size;
    for (size_t i = 0; i < tar_block; i++) {
        if (i >= tar_sum_at && i < tar_sum_at + tar_sum_size) continue;
        unsigned_sum += h[i];
        signed_sum += static_cast<signed char>(h[i]);
    }
    return h[0] != 0 && (sum == unsigned_sum || static_cast<int64_t>(sum) == signed_sum);
}

// Whether the 512 bytes at p are all zeros: the end of a tar archive.
bool tar_zero_block(const format_scan_state& scan, uint64_t p) {
    if (!format_has(scan, p, tar_block)) return false;
    const unsigned char* b = scan.data + p;
    return b[0] == 0 && memcmp(b, b + 1, tar_block - 1) == 0;
}

}  // namespace

bool format_check_sevenzip(format_scan_state& scan, size_t at, format_hit* hit) {
    if (!format_has(scan, at, sevenzip_header_size)) return false;
    const unsigned char* h = scan.data + at;
    if (h[6] != 0 || format_crc32(h + 12, 20) != format_le32(h + 8)) return false;
    const uint64_t offset = format_le64(h + 12);
    const uint64_t size = format_le64(h + 20);
    // A header past the file's end: the rest is in other parts, or gone.
    const uint64_t room = scan.size - at - sevenzip_header_size;
    if (offset > room || size > room - offset) {
        hit->volume = true;
        return true;
    }
    hit->end = at + sevenzip_header_size + offset + size;
    return true;
}

bool format_check_cab(format_scan_state& scan, size_t at, format_hit* hit) {
    if (!format_has(scan, at, cab_header_size)) return false;
    const unsigned char* h = scan.data + at;
    const uint32_t size = format_le32(h + 8);
    const uint32_t files_at = format_le32(h + 16);
    const uint32_t flags = format_le16(h + 30);
    if (format_le32(h + 4) != 0 || format_le32(h + 12) != 0 || format_le32(h + 20) != 0 ||
        h[24] != 3 || h[25] != 1 || size < cab_header_size || files_at >= size ||
        (flags & ~cab_flags_known) != 0)
        return false;
    hit->volume = (flags & cab_prev_or_next) != 0;
    // A cabinet cut short is still taken at the start, where its extractor
    // is sure to meet it and say so; elsewhere its size must fit.
    if (!format_has(scan, at, size)) return at == 0;
    hit->end = at + size;
    return true;
}

bool format_check_tar(format_scan_state& scan, size_t at, format_hit* hit) {
    if (!tar_header(scan, at)) return false;
    // Before "ustar" tar headers had no magic: the sum alone, with a few
    // bytes, is met by chance, so such a tar is taken at the start only.
    if (at != 0 && memcmp(scan.data + at + tar_magic_at, "ustar", 5) != 0) return false;
    uint64_t p = at;
    while (tar_header(scan, p)) {
        const unsigned char* h = scan.data + p;
        uint64_t size;
        if (!tar_number(h + tar_size_at, tar_size_size, &size)) return true;
        // Links, devices, directories and FIFOs have no data.
        if (strchr("123456", h[tar_type_at]) && h[tar_type_at]) size = 0;
        const uint64_t blocks = (size + tar_block - 1) / tar_block;
        if (blocks > (scan.size - p) / tar_block) return true;
        p += tar_block * (1 + blocks);
    }
    // Two blocks of zeros end it; some tars write one.
    if (tar_zero_block(scan, p)) {
        p += tar_block;
        if (tar_zero_block(scan, p)) p += tar_block;
        hit->end = p;
    }
    return true;
}
