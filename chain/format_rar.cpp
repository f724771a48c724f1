// RAR 1.5-4 and RAR 5: a marker, then headers that each carry a CRC.
#include "chain/format_check.h"

namespace {

constexpr size_t rar_marker_size = 6;  // "Rar!" 1A 07, then the version's bytes

// RAR 4 blocks: CRC-16 (the low half of a CRC-32), type, flags, size.
constexpr size_t rar4_block_size = 7;
constexpr size_t rar4_main_size = 13;
constexpr unsigned rar4_main = 0x73;
constexpr unsigned rar4_file = 0x74;
constexpr unsigned rar4_sub = 0x7A;
constexpr unsigned rar4_end = 0x7B;
constexpr unsigned rar4_first_type = 0x72;
constexpr uint32_t rar4_main_volume = 0x0001;
constexpr uint32_t rar4_main_locked = 0x0080;  // headers encrypted
constexpr uint32_t rar4_file_split = 0x0003;   // begun before or going on after
constexpr uint32_t rar4_file_encrypted = 0x0004;
constexpr uint32_t rar4_file_large = 0x0100;  // a high half of the packed size
constexpr uint32_t rar4_end_more_volumes = 0x0001;
constexpr uint32_t rar4_long_block = 0x8000;  // a data size follows the header

// RAR 5 headers: CRC-32, size, type, flags, as variable-length numbers.
constexpr uint64_t rar5_header_max = 2 * 1024 * 1024;
// The main or encryption header, small in every real archive: a candidate
// costs a CRC over no more.
constexpr uint64_t rar5_first_header_max = 64 * 1024;
constexpr uint64_t rar5_main = 1;
constexpr uint64_t rar5_file = 2;
constexpr uint64_t rar5_service = 3;
constexpr uint64_t rar5_encryption = 4;
constexpr uint64_t rar5_end = 5;
constexpr uint64_t rar5_has_extra = 0x0001;
constexpr uint64_t rar5_has_data = 0x0002;
constexpr uint64_t rar5_split = 0x0018;   // data from the previous or into the next volume
constexpr uint64_t rar5_volume = 0x0001;  // of the main and the end header
constexpr uint64_t rar5_record_encryption = 1;
constexpr int vint_max_bytes = 10;

// Reads a RAR 5 number at *p, below limit; false when it does not end there.
bool vint(const format_scan_state& scan, uint64_t* p, uint64_t limit, uint64_t* value) {
    *value = 0;
    for (int i = 0; i < vint_max_bytes && *p < limit && *p < scan.size; i++) {
        const unsigned char b = scan.data[(*p)++];
        *value |= static_cast<uint64_t>(b & 0x7F) << (7 * i);
        if (!(b & 0x80)) return true;
    }
    return false;
}

// Whether the RAR 4 block at p has its CRC; sets its size and type.
bool rar4_block(const format_scan_state& scan, uint64_t p, uint32_t* size) {
    if (!format_has(scan, p, rar4_block_size)) return false;
    *size = format_le16(scan.data + p + 5);
    return *size >= rar4_block_size && format_has(scan, p, *size) &&
           (format_crc32(scan.data + p + 2, *size - 2) & 0xFFFF) == format_le16(scan.data + p);
}

// RAR 4 from its main header at p.
bool check_rar4(format_scan_state& scan, uint64_t p, format_hit* hit) {
    uint32_t size;
    if (!rar4_block(scan, p, &size) || scan.data[p + 2] != rar4_main || size < rar4_main_size)
        return false;
    const uint32_t main_flags = format_le16(scan.data + p + 3);
    hit->volume = (main_flags & rar4_main_volume) != 0;
    // Encrypted headers cannot be walked without the password.
    if (main_flags & rar4_main_locked) {
        hit->encrypted = true;
        return true;
    }
    p += size;
    while (rar4_block(scan, p, &size)) {
        const unsigned char* b = scan.data + p;
        const unsigned type = b[2];
        const uint32_t flags = format_le16(b + 3);
        if (type < rar4_first_type || type > rar4_end) break;
        if (type == rar4_end) {
            hit->volume = hit->volume || (flags & rar4_end_more_volumes);
            hit->end = p + size;
            break;
        }
        uint64_t data = 0;
        if ((flags & rar4_long_block) && size >= rar4_block_size + 4) data = format_le32(b + 7);
        if ((type == rar4_file || type == rar4_sub) && (flags & rar4_file_large) && size >= 36)
            data |= static_cast<uint64_t>(format_le32(b + 32)) << 32;
        if (type == rar4_file) {
            if (flags & rar4_file_encrypted) hit->encrypted = true;
            if (flags & rar4_file_split) hit->volume = true;
        }
        p += size + data;
    }
    return true;
}

// The RAR 5 header at *p, when its CRC holds: its type, flags, where its
// extra area begins and ends, and past its data.
struct rar5_header {
    uint64_t type, flags, extra_at, body_end, next;
};

// Reads the RAR 5 header at p.
bool rar5_read(const format_scan_state& scan, uint64_t p, rar5_header* h,
               uint64_t header_max = rar5_header_max) {
    if (!format_has(scan, p, 5)) return false;
    uint64_t q = p + 4, size;
    if (!vint(scan, &q, p + 7, &size) || size == 0 || size > header_max ||
        !format_has(scan, q, size))
        return false;
    if (format_crc32(scan.data + p + 4, q - p - 4 + size) != format_le32(scan.data + p))
        return false;
    const uint64_t end = q + size;
    uint64_t extra = 0, data = 0;
    if (!vint(scan, &q, end, &h->type) || !vint(scan, &q, end, &h->flags)) return false;
    if ((h->flags & rar5_has_extra) && !vint(scan, &q, end, &extra)) return false;
    if ((h->flags & rar5_has_data) && !vint(scan, &q, end, &data)) return false;
    if (extra > end - q) return false;
    h->extra_at = end - extra;
    h->body_end = end;
    h->next = end + data;
    return h->next >= end;
}

// Whether the extra area of a RAR 5 header holds an encryption record.
bool rar5_extra_encrypted(const format_scan_state& scan, const rar5_header& h) {
    uint64_t p = h.extra_at, size, type;
    while (p < h.body_end) {
        const uint64_t start = p;
        if (!vint(scan, &p, h.body_end, &size) || size == 0 || size > h.body_end - p) break;
        const uint64_t record_end = p + size;
        if (vint(scan, &p, record_end, &type) && type == rar5_record_encryption) return true;
        p = record_end;
        if (p <= start) break;
    }
    return false;
}

// Reads the number after a RAR 5 header's type, flags, extra and data
// sizes: the archive flags of a main header, the end flags of an end one.
uint64_t rar5_header_flags(const format_scan_state& scan, uint64_t p, const rar5_header& h) {
    uint64_t q = p + 4, skip, value = 0;
    vint(scan, &q, p + 7, &skip);
    for (int i = 0; i < 2; i++) vint(scan, &q, h.body_end, &skip);
    if (h.flags & rar5_has_extra) vint(scan, &q, h.body_end, &skip);
    if (h.flags & rar5_has_data) vint(scan, &q, h.body_end, &skip);
    vint(scan, &q, h.extra_at, &value);
    return value;
}

// RAR 5 from its first header at p.
bool check_rar5(format_scan_state& scan, uint64_t p, format_hit* hit) {
    rar5_header h;
    if (!rar5_read(scan, p, &h, rar5_first_header_max)) return false;
    // A locked archive's headers are encrypted after this one.
    if (h.type == rar5_encryption) {
        hit->encrypted = true;
        return true;
    }
    if (h.type != rar5_main) return false;
    hit->volume = (rar5_header_flags(scan, p, h) & rar5_volume) != 0;
    for (p = h.next; rar5_read(scan, p, &h); p = h.next) {
        if (h.type == rar5_end) {
            hit->volume = hit->volume || (rar5_header_flags(scan, p, h) & rar5_volume);
            hit->end = h.body_end;
            break;
        }
        if (h.type != rar5_file && h.type != rar5_service) break;
        if (h.flags & rar5_split) hit->volume = true;
        if (rar5_extra_encrypted(scan, h)) hit->encrypted = true;
    }
    return true;
}

}  // namespace

bool format_check_rar(format_scan_state& scan, size_t at, format_hit* hit) {
    if (!format_has(scan, at, rar_marker_size + 2)) return false;
    const unsigned char* v = scan.data + at + rar_marker_size;
    if (v[0] == 0) return check_rar4(scan, at + rar_marker_size + 1, hit);
    if (v[0] == 1 && v[1] == 0) return check_rar5(scan, at + rar_marker_size + 2, hit);
    return false;
}
