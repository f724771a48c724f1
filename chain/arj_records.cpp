/*
 * Walks an ARJ archive header by header without unpacking any member. One helper checks a header
 * and works out where the bytes after it begin; the search uses it to confirm a main header, and
 * the record reader uses it to step over each file header and its packed data up to the end
 * marker. Positions are checked against size before they move on, so the subtractions from size
 * cannot wrap.
 */
#include "chain/arj_records.h"

#include "chain/arj_format.h"
#include "chain/format_check.h"

namespace {


// One header as it lies: where its basic header's bytes are and where
// what follows it begins.
struct header_place {
    const unsigned char* basic;  // null for the end marker
    size_t size;
    uint64_t after;  // past its CRC and extended headers
};

// Reads the header at p; false when it is none or fails its CRC.
bool read_header(const unsigned char* data, size_t size, uint64_t p, header_place* out) {
    if (p > size || size - p < 4 || data[p] != arj_header_id[0] || data[p + 1] != arj_header_id[1])
        return false;
    const size_t basic_size = format_le16(data + p + 2);
    // A zero length is the end marker: just these 4 bytes, with no CRC to check.
    if (basic_size == 0) {
        *out = header_place{nullptr, 0, p + 4};
        return true;
    }
    // The least size of 30 keeps the fixed offsets read later, up to 29, inside the header. The 4
    // added bytes are the CRC.
    if (basic_size > arj_header_max || basic_size < arj_first_header_min ||
        size - p - 4 < basic_size + 4)
        return false;
    const unsigned char* basic = data + p + 4;
    if (format_crc32(basic, basic_size) != format_le32(basic + basic_size)) return false;
    if (basic[0] > basic_size) return false;
    // With a 30-byte basic header and no extended ones, q starts at p + 38, and the zero length
    // read there moves it to p + 40.
    uint64_t q = p + 4 + basic_size + 4;
    for (;;) {
        if (size - q < 2) return false;
        const size_t extended = format_le16(data + q);
        q += 2;
        if (extended == 0) break;
        // An extended header's own CRC is stepped over, not checked.
        if (size - q < extended + 4) return false;
        q += extended + 4;
    }
    *out = header_place{basic, basic_size, q};
    return true;
}

// The NUL-ended name after the header's fixed part.
std::string name_of(const header_place& h) {
    std::string name;
    // The bound on h.size ends a name that has no NUL.
    for (size_t i = h.basic[0]; i < h.size && h.basic[i] != '\0'; ++i)
        name += static_cast<char>(h.basic[i]);
    return name;
}

}  // namespace

uint64_t arj_find_archive(const unsigned char* data, size_t size, uint64_t from) {
    for (uint64_t p = from; p + 4 <= size; ++p) {
        if (data[p] != arj_header_id[0] || data[p + 1] != arj_header_id[1]) continue;
        header_place h;
        // The end marker passes read_header too, with a null basic, so that is ruled out before
        // the type is read.
        if (read_header(data, size, p, &h) && h.basic != nullptr && h.basic[arj_at_type] == arj_type_main)
            return p;
    }
    return size;
}

void arj_read_records(const unsigned char* data, size_t size, uint64_t start, arj_records* out) {
    *out = arj_records{};
    out->start = start;
    header_place main;
    if (!read_header(data, size, start, &main) || main.basic == nullptr ||
        main.basic[arj_at_type] != arj_type_main) {
        out->damaged = true;
        return;
    }
    const uint8_t main_flags = main.basic[arj_at_flags];
    out->continues = (main_flags & arj_flag_volume) != 0;
    out->volume = out->continues;
    out->garbled = (main_flags & arj_flag_garbled) != 0;
    out->last_chapter = main.basic[arj_at_last_chapter];
    uint64_t p = main.after;
    for (;;) {
        header_place h;
        if (!read_header(data, size, p, &h)) {
            out->damaged = true;
            return;
        }
        if (h.basic == nullptr) break;
        const unsigned char* b = h.basic;
        arj_member m;
        m.name = name_of(h);
        m.size = format_le32(b + arj_at_original_size);
        m.type = b[arj_at_type];
        m.first_chapter = b[arj_at_first_chapter];
        m.garbled = (b[arj_at_flags] & arj_flag_garbled) != 0;
        m.continues = (b[arj_at_flags] & arj_flag_volume) != 0;
        m.continued = (b[arj_at_flags] & arj_flag_extfile) != 0;
        if (m.garbled) out->garbled = true;
        if (m.continues || m.continued) out->volume = true;
        // This must come before the push below, so that only the first header can set it.
        if (out->members.empty() && m.continued) out->later = true;
        if (m.type == arj_type_binary || m.type == arj_type_text) {
            // A continued part adds its bytes but not another file.
            if (!m.continued) ++out->files;
            out->bytes += m.size;
        }
        const uint64_t compressed = format_le32(b + arj_at_compressed_size);
        out->members.push_back(m);
        // The member is already listed and counted here, so one whose data is cut short still
        // shows in the records, while found stays false.
        if (compressed > size - h.after) {
            out->damaged = true;
            return;
        }
        p = h.after + compressed;
    }
    out->found = true;
    out->end = p + 4;
}
