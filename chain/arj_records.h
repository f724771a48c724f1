// An ARJ archive's own records, read from its bytes: the main header and
// each file header, each confirmed by its CRC as arj confirms them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One file header.
struct arj_member {
    std::string name;  // as stored, "/" between its parts
    uint64_t size;     // original size of what this header holds
    uint8_t type;      // arj_type_* below
    uint8_t first_chapter;
    bool garbled;    // locked with a password
    bool continues;  // it goes on in the next volume
    bool continued;  // it began in the volume before
};

constexpr uint8_t arj_type_binary = 0;
constexpr uint8_t arj_type_text = 1;
constexpr uint8_t arj_type_directory = 3;

struct arj_records {
    bool found;            // a main header and the end marker after its files
    bool damaged;          // a header that does not parse or fails its CRC before the end
    uint64_t start;        // where the main header begins
    uint64_t end;          // just past the end marker
    bool volume;           // the main header or a file says it is one of a volume set
    bool continues;        // the main header says a next volume follows
    bool later;            // its first file began in the volume before
    bool garbled;          // a member, or the whole, is locked with a password
    uint8_t last_chapter;  // 0: no chapter archive
    std::vector<arj_member> members;
    uint64_t files;  // binary and text members, each split one counted once
    uint64_t bytes;  // what they hold
};

// Finds the first main header at or after from that arj would take for an
// archive's start; size when there is none.
uint64_t arj_find_archive(const unsigned char* data, size_t size, uint64_t from);

// Reads the archive whose main header begins at start.
void arj_read_records(const unsigned char* data, size_t size, uint64_t start, arj_records* out);
