// A ZIP archive's own records, read from its bytes: the central directory
// found from its end record as unzip finds it, and the local headers walked
// from the archive's start, so that what the two say can be compared.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One entry of the central directory.
struct zip_member {
    std::string name;       // as stored
    uint64_t local_offset;  // where its local header lies in the bytes given
    uint64_t compressed;    // declared sizes
    uint64_t size;
    bool directory;  // its name ends in a separator
    bool link;       // a symbolic link, as a Unix host stores one
    bool encrypted;  // flag bit 0 (or strong encryption) in its central entry
    bool has_local;  // a local header lies where it points
};

struct zip_records {
    bool found;            // an end record and a central directory that parse
    bool damaged;          // the directory holds fewer entries than the end record says
    uint64_t start;        // where its offsets count from: bytes before are a program or junk
    uint64_t first_local;  // the first local header, where the walk began
    uint64_t end;          // just past the end record and its comment
    std::vector<zip_member> members;
    uint64_t files;       // members that are neither directory nor link
    uint64_t bytes;       // their declared size
    uint64_t links;       // members that are links
    bool encrypted;       // flag bit 0 or strong encryption in any local or central entry
    bool split;           // one part of a split or spanned set
    bool unlisted_local;  // a local header the central directory does not list
    uint64_t unlisted_offset;
    bool listed_without_local;  // the directory points where no local header is
    std::string listed_name;    // the first such entry
};

// Reads the records of the ZIP archive whose end record is the last one in
// the bytes, as unzip would open them.
void zip_read_records(const unsigned char* data, size_t size, zip_records* out);
