// The upload as this program reads it itself: that it is a readable
// regular file, the archives its bytes hold for the adapter to pick, its
// size and SHA-256 for the record.
#pragma once
#include <cstdint>
#include <string>

#include "chain/file_digest.h"
#include "chain/format.h"

struct archive_file {
    format_hit hits[format_hit_capacity] = {};
    int hit_count = 0;
    uint64_t size = 0;
    char sha256[sha256_hex_length + 1] = {};
};

// Reads the file at path; false with a reason for the sysop when it cannot
// be read or is no regular file.
bool archive_file_read(const std::string& path, archive_file* file, std::string* why);
