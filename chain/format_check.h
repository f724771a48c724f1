// The parts the format table's header checks share: bounded little-endian
// reads of a file's bytes, the checksums the formats use, and the form of
// one check. Private to chain/format_*.cpp.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "chain/format.h"

// The end records of ZIP archives ahead of the scan, found once each: the
// scan meets candidates in order of offset, so the records before one are
// dropped and the file's bytes are searched once however many local
// headers there are.
constexpr int zip_end_record_capacity = 64;
struct zip_end_records {
    size_t at[zip_end_record_capacity];
    int first;
    int count;
    size_t searched_to;  // the bytes before it are searched
};

// One scan: the file's bytes and what its checks keep between candidates.
struct format_scan_state {
    const unsigned char* data;
    size_t size;
    zip_end_records zip_ends;
};

// Confirms an archive whose first header begins at byte at of the scan's
// file; on success fills hit's end, encrypted and volume (format and
// offset are set already, end to the file's size).
using format_check = bool (*)(format_scan_state& scan, size_t at, format_hit* hit);

// Whether n bytes from at lie inside the file.
inline bool format_has(const format_scan_state& scan, uint64_t at, uint64_t n) {
    return at <= scan.size && n <= scan.size - at;
}

inline uint32_t format_le16(const unsigned char* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8);
}

inline uint32_t format_le32(const unsigned char* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

inline uint64_t format_le64(const unsigned char* p) {
    return format_le32(p) | (static_cast<uint64_t>(format_le32(p + 4)) << 32);
}

// The first place in [from, from + n) where the needle's bytes lie, or
// null: memchr for its first byte outruns memmem several times over on a
// needle this short.
inline const unsigned char* format_find(const unsigned char* from, size_t n, const void* needle,
                                        size_t needle_length) {
    const unsigned char* want = static_cast<const unsigned char*>(needle);
    if (needle_length == 0 || n < needle_length) return nullptr;
    const unsigned char* const last = from + (n - needle_length);
    for (const unsigned char* p = from; p <= last; ++p) {
        p = static_cast<const unsigned char*>(memchr(p, want[0], static_cast<size_t>(last - p) + 1));
        if (p == nullptr) return nullptr;
        if (memcmp(p + 1, want + 1, needle_length - 1) == 0) return p;
    }
    return nullptr;
}

// CRC-32 of IEEE 802.3 (ZIP, ARJ, 7z, RAR, xz).
uint32_t format_crc32(const unsigned char* p, size_t n);
// CRC-16 of ARC and LHA (polynomial 0x8005, reflected), going on from crc.
uint32_t format_crc16(const unsigned char* p, size_t n, uint32_t crc = 0);
// xxHash32 with seed 0 (the lz4 frame descriptor's checksum).
uint32_t format_xxh32(const unsigned char* p, size_t n);

// The checks, one per format, by family: format_zip.cpp, format_dos.cpp
// (ARJ, LZH, ARC, ZOO), format_rar.cpp, format_pack.cpp (7z, CAB, tar),
// format_stream.cpp (the compressors of one stream).
bool format_check_zip(format_scan_state& scan, size_t at, format_hit* hit);
bool format_check_arj(format_scan_state& scan, size_t at, format_hit* hit);
bool format_check_lzh(format_scan_state& scan, size_t at, format_hit* hit);
bool format_check_arc(format_scan_state& scan, size_t at, format_hit* hit);
bool format_check_zoo(format_scan_state& scan, size_t at, format_hit* hit);
bool format_check_rar(format_scan_state& scan, size_t at, format_hit* hit);
bool format_check_sevenzip(format_scan_state& scan, size_t at, format_hit* hit);
bool format_check_cab(format_scan_state& scan, size_t at, format_hit* hit);
bool format_check_tar(format_scan_state& scan, size_t at, format_hit* hit);
bool format_check_gzip(format_scan_state& scan, size_t at, format_hit* hit);
bool format_check_bzip2(format_scan_state& scan, size_t at, format_hit* hit);
bool format_check_xz(format_scan_state& scan, size_t at, format_hit* hit);
bool format_check_lzip(format_scan_state& scan, size_t at, format_hit* hit);
bool format_check_compress(format_scan_state& scan, size_t at, format_hit* hit);
bool format_check_zstd(format_scan_state& scan, size_t at, format_hit* hit);
bool format_check_lz4(format_scan_state& scan, size_t at, format_hit* hit);
bool format_check_lzop(format_scan_state& scan, size_t at, format_hit* hit);
