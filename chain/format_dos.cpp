// The archivers of DOS: ARJ, LHA, ARC and ZOO.
#include <cstring>

#include "chain/arj_format.h"
#include "chain/format_check.h"

namespace {

// ARJ: every header carries the CRC-32 of its basic part (chain/arj_format.h).

// LHA: -lh0- ... or -lz4- ..., five bytes from the header's third.
constexpr size_t lzh_level_at = 20;
constexpr uint32_t lzh_level0_min = 22;
constexpr uint32_t lzh_level2_min = 26;

// Where a header is a candidate away from the start, what it may cost to
// check: real ones stay far below.
constexpr uint32_t lzh_candidate_header_max = 4096;
constexpr int lzh_extended_max = 64;

// ARC: 0x1A, the method, a NUL-terminated DOS name of 13 bytes at most.
constexpr unsigned char arc_mark = 0x1A;
constexpr unsigned arc_method_max = 11;  // 10 and 11 are PAK's
constexpr size_t arc_name_size = 13;
constexpr size_t arc_old_header_size = 25;  // method 1 has no original size
constexpr size_t arc_header_size = 29;
constexpr int arc_members_sure = 16;

// ZOO: a text, then the tag, the start of the directory and its negative.
constexpr uint32_t zoo_tag = 0xFDC4A7DC;
constexpr size_t zoo_header_size = 34;

// The ARJ header at p: its basic size (0 for the end marker) when its CRC
// holds, -1 otherwise.
long arj_header(const format_scan_state& scan, uint64_t p, bool main = false) {
    if (!format_has(scan, p, 4) || scan.data[p] != arj_header_id[0] ||
        scan.data[p + 1] != arj_header_id[1])
        return -1;
    const uint32_t size = format_le16(scan.data + p + 2);
    if (size == 0) return 0;
    if (size > arj_header_max || !format_has(scan, p + 4, size + 4)) return -1;
    const unsigned char* basic = scan.data + p + 4;
    if (basic[0] < arj_first_header_min || basic[0] > size) return -1;
    // The type first: it is cheaper than the CRC over a candidate.
    if (main && basic[arj_at_type] != arj_type_main) return -1;
    if (format_crc32(basic, size) != format_le32(basic + size)) return -1;
    return size;
}

// Past the extended headers that follow a basic header ending at p (a size,
// bytes and their CRC each, until a size of 0); 0 when they leave the file.
uint64_t arj_skip_extended(const format_scan_state& scan, uint64_t p) {
    for (;;) {
        if (!format_has(scan, p, 2)) return 0;
        const uint32_t size = format_le16(scan.data + p);
        p += 2;
        if (size == 0) return p;
        p += size + 4;
    }
}

// Whether n bytes at p are all characters of a DOS name.
bool dos_name_bytes(const unsigned char* p, size_t n) {
    for (size_t i = 0; i < n; i++) {
        const unsigned char c = p[i];
        if (c <= 0x20 || c >= 0x7F || strchr("\"*+,/:;<=>?[\\]|", c)) return false;
    }
    return true;
}

// The size of the ARC header at p, or 0 when it is not one.
size_t arc_header(const format_scan_state& scan, uint64_t p) {
    if (!format_has(scan, p, arc_old_header_size)) return 0;
    const unsigned char* h = scan.data + p;
    if (h[0] != arc_mark || h[1] == 0 || h[1] > arc_method_max) return 0;
    const unsigned char* name = h + 2;
    const void* nul = memchr(name, 0, arc_name_size);
    if (!nul) return 0;
    const auto length = static_cast<size_t>(static_cast<const unsigned char*>(nul) - name);
    const void* dot = memchr(name, '.', length);
    const size_t base =
        dot ? static_cast<size_t>(static_cast<const unsigned char*>(dot) - name) : length;
    // 8.3: a base of 1 to 8, an extension of at most 3 after one dot.
    if (base == 0 || base > 8 ||
        (dot && (length - base - 1 > 3 || memchr(name + base + 1, '.', length - base - 1))))
        return 0;
    if (!dos_name_bytes(name, length)) return 0;
    const size_t size = h[1] == 1 ? arc_old_header_size : arc_header_size;
    return format_has(scan, p, size) ? size : 0;
}

// Whether the five bytes at p name an LHA method.
bool lzh_method(const unsigned char* p) {
    if (p[0] != '-' || p[1] != 'l' || p[4] != '-') return false;
    if (p[2] == 'h') return strchr("01234567dsx", p[3]) && p[3];
    return p[2] == 'z' && p[3] && strchr("s45", p[3]);
}

// The LHA header at p: how far past it its member's data ends, or 0 when
// it is not one. Levels 0 and 1 carry a byte sum, level 2 a CRC-16 of the
// whole header in its common extended header.
uint64_t lzh_member(const format_scan_state& scan, uint64_t p, uint32_t header_max) {
    if (!format_has(scan, p, lzh_level2_min) || !lzh_method(scan.data + p + 2)) return 0;
    const unsigned char* h = scan.data + p;
    const uint64_t packed = format_le32(h + 7);
    if (h[lzh_level_at] <= 1) {
        const uint32_t size = h[0];
        if (size < lzh_level0_min || !format_has(scan, p + 2, size)) return 0;
        unsigned sum = 0;
        for (uint32_t i = 0; i < size; i++) sum += h[2 + i];
        if ((sum & 0xFF) != h[1]) return 0;
        // At level 1 the packed size counts the extended headers too.
        return p + 2 + size + packed;
    }
    if (h[lzh_level_at] != 2) return 0;
    const uint32_t size = format_le16(h);
    if (size < lzh_level2_min || size > header_max || !format_has(scan, p, size)) return 0;
    // The extended headers: a type, its data, the size of the next.
    uint64_t q = p + 24;
    uint32_t next = format_le16(h + 24);
    q += 2;
    for (int count = 0; next != 0 && count < lzh_extended_max; count++) {
        if (next < 3 || q + next > p + size) return 0;
        if (scan.data[q] == 0 && next >= 5) {
            // The CRC is of the header with its own two bytes as zeros.
            const size_t crc_at = q + 1 - p;
            const unsigned char zeros[2] = {0, 0};
            uint32_t crc = format_crc16(h, crc_at);
            crc = format_crc16(zeros, 2, crc);
            crc = format_crc16(h + crc_at + 2, size - crc_at - 2, crc);
            if (crc != format_le16(h + crc_at)) return 0;
            return p + size + packed;
        }
        q += next;
        next = format_le16(scan.data + q - 2);
    }
    return 0;
}

}  // namespace

bool format_check_arj(format_scan_state& scan, size_t at, format_hit* hit) {
    const long main_size = arj_header(scan, at, true);
    if (main_size <= 0) return false;
    const unsigned main_flags = scan.data[at + 4 + arj_at_flags];
    hit->volume = (main_flags & arj_flag_volume) != 0;
    hit->encrypted = (main_flags & arj_flag_garbled) != 0;
    uint64_t p = arj_skip_extended(scan, at + 4 + static_cast<uint64_t>(main_size) + 4);
    // Its members, to the end marker; a damaged one leaves the end unknown.
    while (p != 0) {
        const long size = arj_header(scan, p);
        if (size < 0) return true;
        if (size == 0) {
            hit->end = p + 4;
            return true;
        }
        const unsigned char* basic = scan.data + p + 4;
        if (basic[arj_at_type] > arj_file_type_max) return true;
        if (basic[arj_at_flags] & arj_flag_garbled) hit->encrypted = true;
        if (basic[arj_at_flags] & (arj_flag_volume | arj_flag_extfile)) hit->volume = true;
        p = arj_skip_extended(scan, p + 4 + static_cast<uint64_t>(size) + 4);
        if (p != 0) p += format_le32(basic + arj_at_compressed_size);
    }
    return true;
}

bool format_check_lzh(format_scan_state& scan, size_t at, format_hit* hit) {
    uint64_t p = lzh_member(scan, at, at == 0 ? UINT32_MAX : lzh_candidate_header_max);
    if (p == 0) return false;
    // Its members, to the 0 byte that ends the archive.
    while (format_has(scan, p, 1)) {
        if (scan.data[p] == 0) {
            hit->end = p + 1;
            break;
        }
        const uint64_t next = lzh_member(scan, p, UINT32_MAX);
        if (next <= p) break;
        p = next;
    }
    return true;
}

// The offset of a member's CRC-16 in its header.
constexpr size_t arc_crc_at = 23;

// False for a stored member (methods 1 and 2) whose bytes, all in view,
// do not have the CRC-16 its header gives: a stored member's bytes are its
// file, so a chance header among a program's bytes fails here. Only away
// from the file's start: a file that begins as an ARC is one, damaged or
// not, and goes to the extractor.
bool arc_stored_sound(const format_scan_state& scan, uint64_t p, size_t size) {
    const unsigned char method = scan.data[p + 1];
    if (method != 1 && method != 2) return true;
    const uint32_t length = format_le32(scan.data + p + 15);
    if (!format_has(scan, p + size, length)) return true;
    return format_crc16(scan.data + p + size, length) == format_le16(scan.data + p + arc_crc_at);
}

// The size of the header at p of a member of the ARC found at at, or 0.
size_t arc_member(const format_scan_state& scan, size_t at, uint64_t p) {
    const size_t size = arc_header(scan, p);
    if (size == 0 || at == 0) return size;
    return arc_stored_sound(scan, p, size) ? size : 0;
}

bool format_check_arc(format_scan_state& scan, size_t at, format_hit* hit) {
    size_t size = arc_member(scan, at, at);
    if (size == 0) return false;
    // Its members, to the end mark 0x1A 0x00. Away from the start the chain
    // must reach it, or hold many members in a row: a header or two of a
    // few bytes each are met by chance in a program's tables. A candidate
    // that fails so costs a few steps, never a walk to the file's end.
    uint64_t p = at;
    for (int members = 1; size != 0; members++) {
        p += size + format_le32(scan.data + p + 15);
        if (format_has(scan, p, 2) && scan.data[p] == arc_mark && scan.data[p + 1] == 0) {
            hit->end = p + 2;
            return true;
        }
        size = arc_member(scan, at, p);
        if (size == 0) return at == 0 || members >= arc_members_sure;
    }
    return true;
}

bool format_check_zoo(format_scan_state& scan, size_t at, format_hit* hit) {
    (void)hit;
    if (!format_has(scan, at, zoo_header_size)) return false;
    const unsigned char* h = scan.data + at;
    const uint32_t start = format_le32(h + 24);
    // The first directory entry carries the tag too.
    return format_le32(h + 20) == zoo_tag && start + format_le32(h + 28) == 0 &&
           start >= zoo_header_size && format_has(scan, at + start, 4) &&
           format_le32(h + start) == zoo_tag;
}
