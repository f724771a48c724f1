// ZIP: a local header of plausible fields, tied to the end record whose
// central directory points back at it.
#include <cstring>

#include "chain/format_check.h"

namespace {

constexpr size_t local_header_size = 30;
constexpr size_t central_entry_size = 46;
constexpr size_t end_record_size = 22;
constexpr size_t zip64_locator_size = 20;
constexpr size_t zip64_end_size = 56;
constexpr uint32_t name_length_max = 4096;
constexpr uint32_t version_needed_max = 63;  // 6.3, the newest the format has
constexpr uint32_t host_system_max = 30;
constexpr uint32_t flag_encrypted = 0x0001;
constexpr uint32_t flag_data_descriptor = 0x0008;
constexpr uint32_t flags_unused = 0xC000;
constexpr uint32_t zip32_full = 0xFFFFFFFF;

const unsigned char local_sig[] = {'P', 'K', 3, 4};
const unsigned char central_sig[] = {'P', 'K', 1, 2};
const unsigned char end_sig[] = {'P', 'K', 5, 6};
const unsigned char zip64_locator_sig[] = {'P', 'K', 6, 7};
const unsigned char zip64_end_sig[] = {'P', 'K', 6, 6};
// What a split archive's first part begins with; "PK00" in old ones.
const unsigned char split_sig[] = {'P', 'K', 7, 8};
const unsigned char spanned_sig[] = {'P', 'K', '0', '0'};

// The compression methods the format names, stored (0) to PPMd (98) and
// AES (99).
constexpr uint16_t known_methods[] = {0,  1,  2,  3,  4,  5,  6,  8,  9,  10, 12,
                                      14, 18, 19, 20, 93, 94, 95, 96, 97, 98, 99};

// Whether the 4 bytes at at are sig.
bool sig_at(const format_scan_state& scan, uint64_t at, const unsigned char* sig) {
    return format_has(scan, at, 4) && memcmp(scan.data + at, sig, 4) == 0;
}

// Whether a local header of plausible fields, its name and extra field
// inside the file, begins at at.
bool local_header_ok(const format_scan_state& scan, size_t at) {
    if (!sig_at(scan, at, local_sig) || !format_has(scan, at, local_header_size)) return false;
    const unsigned char* h = scan.data + at;
    const uint32_t method = format_le16(h + 8);
    bool known = false;
    for (uint16_t m : known_methods) known = known || m == method;
    const uint32_t name_length = format_le16(h + 26);
    return h[4] <= version_needed_max && h[5] <= host_system_max &&
           (format_le16(h + 6) & flags_unused) == 0 && known && name_length > 0 &&
           name_length <= name_length_max &&
           format_has(scan, at + local_header_size, name_length + format_le16(h + 28));
}

// Whether the local header at at names its member in printable bytes.
bool name_printable(const format_scan_state& scan, size_t at) {
    const unsigned char* name = scan.data + at + local_header_size;
    const uint32_t length = format_le16(scan.data + at + 26);
    for (uint32_t i = 0; i < length; i++)
        if (name[i] < 0x20 || name[i] == 0x7F) return false;
    return true;
}

// The end record of at-or-after index i of the cache, searching further
// into the file as needed; SIZE_MAX when there is none.
size_t end_record(format_scan_state& scan, int i) {
    zip_end_records& ends = scan.zip_ends;
    while (i >= ends.count && ends.searched_to < scan.size) {
        if (ends.count == zip_end_record_capacity) return SIZE_MAX;
        const unsigned char* found = format_find(scan.data + ends.searched_to,
                                                 scan.size - ends.searched_to, end_sig, sizeof end_sig);
        if (!found) {
            ends.searched_to = scan.size;
            break;
        }
        const size_t at = static_cast<size_t>(found - scan.data);
        ends.searched_to = at + 1;
        // Compacts the cache when its front has been dropped.
        if (ends.count + ends.first >= zip_end_record_capacity) {
            memmove(ends.at, ends.at + ends.first, static_cast<size_t>(ends.count) * sizeof ends.at[0]);
            ends.first = 0;
        }
        ends.at[ends.first + ends.count++] = at;
    }
    return i < ends.count ? ends.at[ends.first + i] : SIZE_MAX;
}

// Drops the cached end records that lie before at: no later candidate can
// use them.
void drop_end_records_before(format_scan_state& scan, size_t at) {
    zip_end_records& ends = scan.zip_ends;
    while (ends.count > 0 && ends.at[ends.first] < at) {
        ends.first++;
        ends.count--;
    }
    if (ends.count == 0) ends.first = 0;
    if (ends.searched_to < at) ends.searched_to = at;
}

// What an end record says, its zip64 record read in where it has one.
struct end_facts {
    uint64_t directory_at;      // where its central directory lies in the file
    uint64_t directory_offset;  // where the record says it lies
    uint64_t entries;
    uint64_t end;  // past the record and its comment
    bool other_disk;
};

// Reads the end record at e; false when its fields are not plausible.
bool read_end_record(const format_scan_state& scan, size_t e, end_facts* facts) {
    if (!format_has(scan, e, end_record_size)) return false;
    const unsigned char* r = scan.data + e;
    const uint64_t end = e + end_record_size + format_le16(r + 20);
    if (end > scan.size || format_le16(r + 8) > format_le16(r + 10)) return false;
    uint64_t size = format_le32(r + 12);
    uint64_t offset = format_le32(r + 16);
    uint64_t entries = format_le16(r + 10);
    bool other_disk = format_le16(r + 4) != 0 || format_le16(r + 6) != 0;
    uint64_t before = e;
    if ((size == zip32_full || offset == zip32_full || entries == 0xFFFF) &&
        e >= zip64_locator_size + zip64_end_size &&
        sig_at(scan, e - zip64_locator_size, zip64_locator_sig) &&
        sig_at(scan, e - zip64_locator_size - zip64_end_size, zip64_end_sig)) {
        const unsigned char* z = scan.data + e - zip64_locator_size - zip64_end_size;
        other_disk = other_disk || format_le32(z + 16) != 0 || format_le32(z + 20) != 0 ||
                     format_le32(scan.data + e - zip64_locator_size + 16) > 1;
        entries = format_le64(z + 32);
        size = format_le64(z + 40);
        offset = format_le64(z + 48);
        before = e - zip64_locator_size - zip64_end_size;
    }
    if (size > before) return false;
    *facts = end_facts{before - size, offset, entries, end, other_disk};
    return true;
}

// Whether the end record's central directory names the local header at
// at as its first member: the directory's first entry's offset moved by
// the bytes in front of the archive (or by none, when a tool moved the
// offsets to the file's).
bool end_record_points_to(const format_scan_state& scan, const end_facts& facts, size_t at) {
    const uint64_t cd = facts.directory_at;
    if (cd < at || cd < facts.directory_offset || facts.entries == 0 ||
        !sig_at(scan, cd, central_sig) || !format_has(scan, cd, central_entry_size))
        return false;
    return cd - facts.directory_offset + format_le32(scan.data + cd + 42) == at;
}

// Whether an entry of the central directory is encrypted.
bool directory_encrypted(const format_scan_state& scan, const end_facts& facts) {
    uint64_t p = facts.directory_at;
    for (uint64_t i = 0; i < facts.entries && sig_at(scan, p, central_sig) &&
                         format_has(scan, p, central_entry_size);
         i++) {
        const unsigned char* c = scan.data + p;
        if (format_le16(c + 8) & flag_encrypted) return true;
        p += central_entry_size + format_le16(c + 28) + format_le16(c + 30) + format_le16(c + 32);
    }
    return false;
}

// Whether a member is encrypted, walking the local headers from at as far
// as their sizes tell (a member whose size follows its data ends the walk).
bool locals_encrypted(const format_scan_state& scan, size_t at) {
    uint64_t p = at;
    while (local_header_ok(scan, p)) {
        const unsigned char* h = scan.data + p;
        const uint32_t flags = format_le16(h + 6);
        if (flags & flag_encrypted) return true;
        const uint64_t compressed = format_le32(h + 18);
        if ((flags & flag_data_descriptor) && compressed == 0) break;
        p += local_header_size + format_le16(h + 26) + format_le16(h + 28) + compressed;
    }
    return false;
}

// A split archive's end record found on its own, its local headers in
// other parts: a volume, so it is never taken for a whole archive.
bool check_split_end(format_scan_state& scan, size_t at, format_hit* hit) {
    end_facts facts;
    // The last part ends with it; its central directory, when it begins on
    // this part, lies before it.
    if (!read_end_record(scan, at, &facts) || !facts.other_disk || facts.end != scan.size)
        return false;
    const unsigned char* r = scan.data + at;
    if (format_le16(r + 6) > format_le16(r + 4) || (format_le16(r + 6) == format_le16(r + 4) &&
                                                    !sig_at(scan, facts.directory_at, central_sig)))
        return false;
    hit->end = facts.end;
    hit->volume = true;
    return true;
}

}  // namespace

bool format_check_zip(format_scan_state& scan, size_t at, format_hit* hit) {
    size_t local = at;
    if (at == 0 && (sig_at(scan, 0, split_sig) || sig_at(scan, 0, spanned_sig))) {
        local = 4;
        hit->volume = true;
    }
    drop_end_records_before(scan, local);
    if (sig_at(scan, at, end_sig)) return check_split_end(scan, at, hit);
    if (!local_header_ok(scan, local)) return false;
    end_facts facts;
    bool matched = false;
    bool first_seen = false;
    for (int i = 0; i < zip_end_record_capacity && !matched; i++) {
        const size_t e = end_record(scan, i);
        if (e == SIZE_MAX) break;
        if (!read_end_record(scan, e, &facts)) continue;
        matched = end_record_points_to(scan, facts, local);
        // With no record of its own, the first one after it that is a split
        // archive's says the members are spread over parts.
        if (!matched && !first_seen && facts.other_disk) {
            hit->volume = true;
            hit->end = facts.end;
        }
        first_seen = true;
    }
    // Chance bytes of a program rarely hold a readable name: without its
    // end record a local header away from the start must have one.
    if (!matched && local != 0 && !name_printable(scan, local)) return false;
    hit->encrypted = locals_encrypted(scan, local);
    if (matched) {
        hit->end = facts.end;
        hit->volume = hit->volume || facts.other_disk;
        hit->encrypted = hit->encrypted || directory_encrypted(scan, facts);
    }
    return true;
}
