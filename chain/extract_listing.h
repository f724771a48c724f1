// What a listing tool says an archive holds, read from its output: lsar's
// JSON and 7zz's technical listing (l -slt).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct listed_member {
    std::string name;         // as the archive spells it
    std::string link_target;  // a hard link's member, or a symbolic link's target
    std::string method;       // lsar's name of its compression: "Crunched (LZW)"
    uint64_t size = 0;
    bool directory = false;
    bool encrypted = false;
    bool symlink = false;
    bool hard_link = false;
    bool special = false;  // a FIFO, a device node or a socket
};

struct archive_listing {
    std::vector<listed_member> members;
    bool readable = false;  // the tool read every header
    bool locked = false;    // its headers themselves are locked with a password
    // A member the tool reads only in part (a tar extension 7zz does not
    // know), named for the reason.
    std::string unreadable;
};

// lsar -j output.
archive_listing listing_from_lsar(const std::string& json);

// 7zz l -slt output.
archive_listing listing_from_7z(const std::string& text);
