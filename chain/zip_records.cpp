#include "chain/zip_records.h"

#include <algorithm>
#include <cstring>

#include "chain/format_check.h"

namespace {

// The record signatures, "PK" and two bytes.
constexpr unsigned char local_signature[4] = {'P', 'K', 3, 4};
constexpr unsigned char central_signature[4] = {'P', 'K', 1, 2};
constexpr unsigned char end_signature[4] = {'P', 'K', 5, 6};
constexpr unsigned char end64_signature[4] = {'P', 'K', 6, 6};
constexpr unsigned char locator64_signature[4] = {'P', 'K', 6, 7};
constexpr unsigned char descriptor_signature[4] = {'P', 'K', 7, 8};

// Fixed parts of the records.
constexpr size_t local_size = 30;
constexpr size_t central_size = 46;
constexpr size_t end_size = 22;
constexpr size_t end64_size = 56;
constexpr size_t locator64_size = 20;
constexpr size_t longest_comment = 0xFFFF;

// General purpose flags.
constexpr uint16_t flag_encrypted = 0x0001;
constexpr uint16_t flag_descriptor = 0x0008;
constexpr uint16_t flag_strong_encryption = 0x0040;
constexpr uint16_t flag_masked_directory = 0x2000;
constexpr uint16_t encryption_flags =
    flag_encrypted | flag_strong_encryption | flag_masked_directory;

// The extra field of ZIP64 sizes and offsets.
constexpr uint16_t zip64_extra = 0x0001;
constexpr uint32_t zip64_mark32 = 0xFFFFFFFF;
constexpr uint16_t zip64_mark16 = 0xFFFF;

constexpr int unix_host = 3;
constexpr uint32_t unix_type_mask = 0170000;
constexpr uint32_t unix_link = 0120000;
constexpr uint32_t unix_directory = 0040000;

// True when the four signature bytes lie at offset, wholly inside the data.
bool signature_at(const unsigned char* data, size_t size, uint64_t offset,
                  const unsigned char (&signature)[4]) {
    return offset <= size && size - offset >= 4 && std::memcmp(data + offset, signature, 4) == 0;
}

// The sizes and offset a ZIP64 extra field holds in place of those marked.
struct wide_fields {
    uint64_t size;
    uint64_t compressed;
    uint64_t offset;
    bool wide;  // an extra field gave one of them
};

// Reads the ZIP64 extra field of an entry, for the fields set to the mark.
void read_zip64(const unsigned char* extra, size_t length, wide_fields* fields, bool offset_too) {
    size_t at = 0;
    while (length - at >= 4) {
        const uint32_t id = format_le16(extra + at);
        const uint32_t field_length = format_le16(extra + at + 2);
        at += 4;
        if (field_length > length - at) return;
        if (id == zip64_extra) {
            const unsigned char* p = extra + at;
            size_t left = field_length;
            auto take = [&](uint64_t* value) {
                if (*value != zip64_mark32 || left < 8) return;
                *value = format_le64(p);
                p += 8;
                left -= 8;
                fields->wide = true;
            };
            take(&fields->size);
            take(&fields->compressed);
            if (offset_too) take(&fields->offset);
            return;
        }
        at += field_length;
    }
}

// Finds the last end record that fits in the data; false when none.
bool find_end(const unsigned char* data, size_t size, uint64_t* at) {
    if (size < end_size) return false;
    const uint64_t lowest =
        size - end_size > longest_comment ? size - end_size - longest_comment : 0;
    for (uint64_t p = size - end_size + 1; p-- > lowest;) {
        if (std::memcmp(data + p, end_signature, 4) == 0) {
            *at = p;
            return true;
        }
    }
    return false;
}

// What the end records say of the central directory.
struct directory_place {
    uint64_t entries;
    uint64_t size;
    uint64_t offset;  // as declared
    uint64_t end;     // where it ends in the data: the first end record after it
    bool split;
};

// Reads the end record at end_at, and the ZIP64 one it points to.
directory_place read_end(const unsigned char* data, size_t size, uint64_t end_at) {
    const unsigned char* e = data + end_at;
    directory_place place{};
    place.entries = format_le16(e + 10);
    place.size = format_le32(e + 12);
    place.offset = format_le32(e + 16);
    place.end = end_at;
    place.split = format_le16(e + 4) != 0 || format_le16(e + 6) != 0 || format_le16(e + 8) != format_le16(e + 10);
    if (end_at < locator64_size ||
        !signature_at(data, size, end_at - locator64_size, locator64_signature))
        return place;
    const unsigned char* locator = data + end_at - locator64_size;
    if (format_le32(locator + 16) > 1) place.split = true;
    // Where it lies right before the locator, or where the locator says.
    uint64_t at =
        end_at - locator64_size >= end64_size ? end_at - locator64_size - end64_size : size;
    if (!signature_at(data, size, at, end64_signature)) at = format_le64(locator + 8);
    if (!signature_at(data, size, at, end64_signature) || size - at < end64_size) return place;
    const unsigned char* e64 = data + at;
    place.entries = format_le64(e64 + 32);
    place.size = format_le64(e64 + 40);
    place.offset = format_le64(e64 + 48);
    place.end = at;
    if (format_le32(e64 + 16) != 0 || format_le32(e64 + 20) != 0 || format_le64(e64 + 24) != format_le64(e64 + 32))
        place.split = true;
    return place;
}

// Reads the central directory from first to its end; false when an entry
// does not parse.
bool read_directory(const unsigned char* data, uint64_t first, const directory_place& place,
                    uint64_t bias, zip_records* out) {
    uint64_t p = first;
    while (p < place.end && out->members.size() < place.entries) {
        if (place.end - p < central_size || std::memcmp(data + p, central_signature, 4) != 0)
            return false;
        const unsigned char* c = data + p;
        const size_t name_length = format_le16(c + 28);
        const size_t extra_length = format_le16(c + 30);
        const size_t comment_length = format_le16(c + 32);
        if (place.end - p - central_size < name_length + extra_length + comment_length)
            return false;
        const uint32_t flags = format_le16(c + 8);
        wide_fields fields = {format_le32(c + 24), format_le32(c + 20), format_le32(c + 42), false};
        read_zip64(c + central_size + name_length, extra_length, &fields, true);
        zip_member m;
        m.name.assign(reinterpret_cast<const char*>(c + central_size), name_length);
        m.local_offset = fields.offset + bias;
        m.compressed = fields.compressed;
        m.size = fields.size;
        const uint32_t mode = format_le32(c + 38) >> 16;
        const bool unix_made = c[5] == unix_host;
        const char last = name_length > 0 ? m.name.back() : '\0';
        m.directory =
            last == '/' || last == '\\' || (unix_made && (mode & unix_type_mask) == unix_directory);
        m.link = unix_made && (mode & unix_type_mask) == unix_link;
        m.encrypted = (flags & encryption_flags) != 0;
        m.has_local = false;
        if (format_le16(c + 34) != 0 && format_le16(c + 34) != zip64_mark16) out->split = true;
        out->members.push_back(m);
        p += central_size + name_length + extra_length + comment_length;
    }
    return true;
}

// Finds the next local header at or after from and before to.
uint64_t next_local(const unsigned char* data, uint64_t from, uint64_t to) {
    for (uint64_t p = from; p + 4 <= to; ++p)
        if (std::memcmp(data + p, local_signature, 4) == 0) return p;
    return to;
}

// Walks the local entries from the first to the central directory, each
// after the one before it, noting one the directory does not list.
void walk_locals(const unsigned char* data, size_t size, uint64_t directory_start,
                 zip_records* out) {
    std::vector<std::pair<uint64_t, size_t>> listed;
    for (size_t i = 0; i < out->members.size(); ++i)
        listed.emplace_back(out->members[i].local_offset, i);
    std::sort(listed.begin(), listed.end());
    uint64_t p = signature_at(data, size, out->start, local_signature) || listed.empty()
                     ? out->start
                     : listed.front().first;
    out->first_local = p;
    const uint64_t limit = std::min<uint64_t>(directory_start, size);
    while (p < limit) {
        if (!signature_at(data, size, p, local_signature)) {
            p = next_local(data, p + 1, limit);
            continue;
        }
        if (limit - p < local_size) return;
        const unsigned char* l = data + p;
        const uint32_t flags = format_le16(l + 6);
        const size_t name_length = format_le16(l + 26);
        const size_t extra_length = format_le16(l + 28);
        if ((flags & encryption_flags) != 0) out->encrypted = true;
        wide_fields fields = {format_le32(l + 22), format_le32(l + 18), 0, false};
        if (limit - p - local_size >= name_length + extra_length)
            read_zip64(l + local_size + name_length, extra_length, &fields, false);
        const auto it =
            std::lower_bound(listed.begin(), listed.end(), std::make_pair(p, size_t{0}));
        uint64_t data_length = fields.compressed;
        bool wide = fields.wide;
        if (it != listed.end() && it->first == p) {
            const zip_member& m = out->members[it->second];
            data_length = m.compressed;
            wide = wide || m.compressed >= zip64_mark32 || m.size >= zip64_mark32;
        } else {
            if (!out->unlisted_local) out->unlisted_offset = p;
            out->unlisted_local = true;
            // Its length is in a descriptor after data of unknown length.
            if ((flags & flag_descriptor) != 0 && data_length == 0) return;
        }
        p += local_size + name_length + extra_length + data_length;
        if ((flags & flag_descriptor) != 0) {
            if (signature_at(data, size, p, descriptor_signature)) p += 4;
            p += wide ? 20 : 12;
        }
    }
}

}  // namespace

void zip_read_records(const unsigned char* data, size_t size, zip_records* out) {
    *out = zip_records{};
    uint64_t end_at = 0;
    if (!find_end(data, size, &end_at)) {
        // The first part of a split set begins with the spanning mark.
        out->split = signature_at(data, size, 0, descriptor_signature);
        return;
    }
    const directory_place place = read_end(data, size, end_at);
    out->split = place.split;
    out->end = std::min<uint64_t>(end_at + end_size + format_le16(data + end_at + 20), size);
    if (place.size > place.end) return;
    // Offsets count from the archive's start; bytes before it (a program)
    // move the whole archive, as unzip allows for.
    uint64_t directory_start = place.end - place.size;
    uint64_t bias = directory_start >= place.offset ? directory_start - place.offset : 0;
    if (place.offset + place.size == place.end &&
        (place.entries == 0 || signature_at(data, size, place.offset, central_signature))) {
        bias = 0;
        directory_start = place.offset;
    }
    out->start = bias;
    out->found = read_directory(data, directory_start, place, bias, out);
    out->damaged = !out->found || out->members.size() != place.entries;
    out->found = true;
    if (signature_at(data, size, bias, descriptor_signature) &&
        signature_at(data, size, bias + 4, local_signature))
        out->split = true;
    for (zip_member& m : out->members) {
        if (m.encrypted) out->encrypted = true;
        m.has_local = signature_at(data, size, m.local_offset, local_signature);
        if (!m.has_local && !out->listed_without_local) {
            out->listed_without_local = true;
            out->listed_name = m.name;
        }
        if (m.link) {
            ++out->links;
        } else if (!m.directory) {
            ++out->files;
            out->bytes += m.size;
        }
    }
    walk_locals(data, size, directory_start, out);
}
