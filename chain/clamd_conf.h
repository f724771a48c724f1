// What the scan needs of a sysop's clamd.conf: where the daemon listens,
// its archive recursion limit (the deep canary must pass it), its database
// directory and how often it looks for a new database.
#pragma once
#include <string>
#include <string_view>

struct clamd_conf {
    std::string local_socket;                      // LocalSocket; empty when none
    std::string tcp_addr;                          // the first TCPAddr; empty: localhost
    unsigned tcp_port = 0;                         // TCPSocket; 0 when none
    int max_recursion = 17;                        // MaxRecursion, ClamAV's default
    std::string database_dir = "/var/lib/clamav";  // DatabaseDirectory
    int self_check = 600;                          // SelfCheck seconds, ClamAV's default
};

// Reads the settings above from a clamd.conf's text. clamd takes the first
// line of a key that is given twice (measured with ClamAV 1.4: two
// LocalSocket lines, it listens on the first), and so does this. Comments
// (#) and unknown keys are passed over; a number that is not one keeps the
// default.
clamd_conf clamd_conf_parse(std::string_view text);

// One line of a clamd.conf as clamd reads it: false for a comment or a
// blank line, else its key (the first word) and its value (the rest, the
// blanks around it left out; empty when there is none).
bool clamd_conf_line(std::string_view line, std::string_view* key, std::string_view* value);

// Reads the file at path; false when it cannot be read.
bool clamd_conf_read(const std::string& path, clamd_conf* conf);
