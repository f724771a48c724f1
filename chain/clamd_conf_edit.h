// What the scan needs of a clamd, as the lines of its clamd.conf: alerts on
// encrypted files and past the limits, limits no lower than the caps, no
// kind of content switched off; and the edit of a sysop's clamd.conf that
// sets them. clamd takes the first line of a key and ignores the rest, so a
// setting is changed where it stands and any later line of the same key
// goes: appended lines would change nothing.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

enum class clamd_need_kind {
    yes,    // must be yes
    size,   // bytes, at least the value ("25M", "512k" and plain bytes read)
    count,  // a whole number, at least the value
    on,     // must not be switched off; absent is clamd's default, on
    set,    // exactly the value: a setting of the sysop's own
};

struct clamd_need {
    clamd_need_kind kind;
    std::string key;
    std::string value;
};

struct clamd_caps {
    uint64_t size;        // TORMALI_SIZE_CAP, bytes
    uint64_t files;       // TORMALI_FILE_CAP
    uint64_t depth;       // TORMALI_DEPTH_CAP
    uint64_t time_cap_s;  // TORMALI_TIME_CAP, seconds
};

// What the scan needs of the daemon, for these caps.
std::vector<clamd_need> clamd_needs(const clamd_caps& caps);

// Adds the sysop's own setting key=value to needs. False, with why, when it
// would undo one the scan needs (a limit lowered, an alert switched off);
// a higher limit replaces the need.
bool clamd_needs_add(std::vector<clamd_need>* needs, const std::string& key, const std::string& value,
                     std::string* why);

// The clamd.conf text with the needs set: each changed where it stands,
// later lines of a key it sets removed, the missing ones added at the end
// under one comment line (an "on" one never: absent is on). One line per
// change in changes; none when the text fits already.
std::string clamd_conf_edit(const std::string& text, const std::vector<clamd_need>& needs,
                            std::vector<std::string>* changes);
