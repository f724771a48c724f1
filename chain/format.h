// The archive formats the test chain knows, recognised by their bytes and
// never by a name: where each one starts in a file, as its own header
// checks confirm it, and what its headers say of encryption and volumes.
#pragma once
#include <cstddef>
#include <cstdint>

enum class archive_format : uint8_t {
    zip,
    arj,
    lzh,       // LHA and LHarc, -lh?- and -lz?- methods
    arc,       // ARC and PAK
    zoo,
    rar,       // RAR 1.5-4 and RAR 5
    sevenzip,
    cab,
    tar,
    // From here on, compressors of one stream.
    gzip,
    bzip2,
    xz,
    lzip,
    compress,  // .Z
    zstd,
    lz4,
    lzop,
};
constexpr int archive_format_count = 17;

struct format_info {
    archive_format format;
    const char* name;  // as a reason names it: "ZIP", "LZH", "7z", "tar"
    // Its extractor finds it behind other bytes (a program before a
    // self-extracting archive, junk): it is handed the whole file.
    // Otherwise it is handed the bytes from the archive's start.
    bool opens_behind_bytes;
    // How far behind other bytes its extractor still finds it: the largest
    // offset of its first header that it opens in the whole file (as
    // measured; format_reach_unlimited when it looks through all of it).
    // Farther in, or when !opens_behind_bytes, it is handed the bytes from
    // the archive's start.
    uint64_t behind_reach;
};
constexpr uint64_t format_reach_unlimited = UINT64_MAX;

const format_info& format_info_of(archive_format format);

// The format's name in small letters, as the extension of the plain names
// the chain gives archives for their tools ("zip", "7z", "gzip"), written
// into out (capacity bytes, cut to fit).
void format_extension(archive_format format, char* out, size_t capacity);

// One archive found in a file's bytes.
struct format_hit {
    archive_format format;
    uint64_t offset;  // where its first header begins
    uint64_t end;     // where it ends as far as its headers tell; the file's size otherwise
    bool encrypted;   // its headers say a member, or the whole, is encrypted
    bool volume;      // its headers say it is one volume or part of a split set
};
constexpr int format_hit_capacity = 32;

// Looks through all of a file's bytes for archives of every format, each
// confirmed by its header checks so that chance bytes in a program or a
// picture are not taken for one. A start that lies inside an archive
// already found (between its offset and end) is left out: it is one of its
// members, met again when that one is unpacked. Stores up to capacity hits
// in order of offset and returns their count; *more is set when more were
// found than fit.
int format_scan(const unsigned char* data, size_t size, format_hit* hits, int capacity, bool* more);

// True when the archive found is all the file holds: it starts the file,
// and nothing but zero bytes (a tar's closing records, a sector's padding)
// follows where its headers say it ends.
bool format_fills_file(const format_hit& hit, const unsigned char* data, size_t size);
