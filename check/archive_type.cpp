#include "check/archive_type.h"

#include <strings.h>

#include <cstdint>

namespace {

// ZIP: local file header, the end record of an empty archive, the mark a
// split archive's first part begins with.
const char* const zip_starts[] = {"PK\x03\x04", "PK\x05\x06", "PK\x07\x08"};
const std::string zip_end_record = "PK\x05\x06";
constexpr size_t zip_end_record_size = 22;

constexpr unsigned char arj_id[] = {0x60, 0xEA};
// An ARJ basic header is never longer than this (the format's own limit).
constexpr unsigned arj_header_limit = 2600;
// The main header's type byte, at this offset of the basic header.
constexpr size_t arj_type_offset = 6;
constexpr unsigned char arj_main_header = 2;

unsigned byte(const std::string& s, size_t at) {
    return static_cast<unsigned char>(s[at]);
}

unsigned le16(const std::string& s, size_t at) {
    return byte(s, at) | byte(s, at + 1) << 8;
}

uint32_t le32(const std::string& s, size_t at) {
    return le16(s, at) | static_cast<uint32_t>(le16(s, at + 2)) << 16;
}

// CRC-32 as ARJ (and ZIP) use it.
uint32_t crc32_of(const std::string& s, size_t at, size_t length) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = at; i < at + length; ++i) {
        crc ^= byte(s, i);
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

bool starts_as_zip(const std::string& head) {
    for (const char* start : zip_starts)
        if (head.compare(0, 4, start) == 0) return true;
    return false;
}

// An ARJ header id with a size the format allows; damage further on is the
// extractor's to find.
bool starts_as_arj(const std::string& head) {
    if (head.size() < 4 || byte(head, 0) != arj_id[0] || byte(head, 1) != arj_id[1]) return false;
    const unsigned size = le16(head, 2);
    return size > 0 && size <= arj_header_limit;
}

// A ZIP end record whose comment ends within the file.
bool ends_as_zip(const std::string& tail) {
    for (size_t at = tail.rfind(zip_end_record); at != std::string::npos;
         at = at == 0 ? std::string::npos : tail.rfind(zip_end_record, at - 1)) {
        if (at + zip_end_record_size <= tail.size() &&
            at + zip_end_record_size + le16(tail, at + 20) <= tail.size())
            return true;
    }
    return false;
}

// A whole ARJ main header, its CRC right, anywhere in the head.
bool holds_arj_header(const std::string& head) {
    for (size_t at = 0; at + 4 <= head.size(); ++at) {
        if (byte(head, at) != arj_id[0] || byte(head, at + 1) != arj_id[1]) continue;
        const unsigned size = le16(head, at + 2);
        if (size <= arj_type_offset || size > arj_header_limit || at + 4 + size + 4 > head.size())
            continue;
        if (byte(head, at + 4 + arj_type_offset) != arj_main_header) continue;
        if (crc32_of(head, at + 4, size) == le32(head, at + 4 + size)) return true;
    }
    return false;
}

// True when the name ends in .ARJ or an ARJ volume's .A01 to .A99.
bool named_as_arj(const std::string& name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || name.size() - dot != 4) return false;
    const std::string extension = name.substr(dot + 1);
    if (strcasecmp(extension.c_str(), "arj") == 0) return true;
    return (extension[0] == 'a' || extension[0] == 'A') && extension[1] >= '0' &&
           extension[1] <= '9' && extension[2] >= '0' && extension[2] <= '9';
}

}  // namespace

archive_type archive_type_of(const std::string& head, const std::string& tail,
                             const std::string& name) {
    if (starts_as_zip(head)) return archive_type::zip;
    if (starts_as_arj(head)) return archive_type::arj;
    const bool zip = ends_as_zip(tail);
    const bool arj = holds_arj_header(head);
    if (zip && arj) return named_as_arj(name) ? archive_type::arj : archive_type::zip;
    if (zip) return archive_type::zip;
    if (arj) return archive_type::arj;
    return archive_type::neither;
}
