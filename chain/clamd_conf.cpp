/*
 * Turns the text of a clamd configuration file into settings, line by line. Each line is split
 * into a key and a value, and the first value given for a key is the one used; unknown keys are
 * passed over, and settings not given keep their defaults.
 */
#include "chain/clamd_conf.h"

#include <fstream>
#include <set>
#include <sstream>

namespace {

// A whole number below a billion, or -1.
long small_number(std::string_view text) {
    // Nine digits at most keep the value within even a 32-bit long. A sign is no digit, so "-5"
    // gives -1 as well.
    if (text.empty() || text.size() > 9) return -1;
    long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

// The text without the blanks around it.
std::string_view trimmed(std::string_view text) {
    // The carriage return counts as a blank, so lines ending in CRLF read the same.
    const size_t start = text.find_first_not_of(" \t\r");
    if (start == std::string_view::npos) return {};
    const size_t end = text.find_last_not_of(" \t\r");
    return text.substr(start, end - start + 1);
}

}  // namespace

bool clamd_conf_line(std::string_view line, std::string_view* key, std::string_view* value) {
    line = trimmed(line);
    if (line.empty() || line[0] == '#') return false;
    // Both results are views into the caller's text and last only as long as it does.
    // "MaxRecursion  17" gives "MaxRecursion" and "17"; a key alone gives an empty value.
    const size_t blank = line.find_first_of(" \t");
    *key = line.substr(0, blank);
    *value = blank == std::string_view::npos ? std::string_view() : trimmed(line.substr(blank));
    return true;
}

clamd_conf clamd_conf_parse(std::string_view text) {
    clamd_conf conf;
    std::set<std::string, std::less<>> seen;
    while (!text.empty()) {
        const size_t newline = text.find('\n');
        const std::string_view line = text.substr(0, newline);
        text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
        std::string_view key, value;
        if (!clamd_conf_line(line, &key, &value) || value.empty()) continue;
        // A key is marked as seen before its number is checked, so an out-of-range first value
        // still shuts out later ones.
        if (!seen.emplace(key).second) continue;
        const long number = small_number(value);
        if (key == "LocalSocket")
            conf.local_socket = value;
        else if (key == "TCPAddr")
            conf.tcp_addr = value;
        else if (key == "TCPSocket" && number > 0 && number < 65536)
            conf.tcp_port = static_cast<unsigned>(number);
        else if (key == "MaxRecursion" && number > 0)
            conf.max_recursion = static_cast<int>(number);
        else if (key == "DatabaseDirectory")
            conf.database_dir = value;
        else if (key == "SelfCheck" && number >= 0)
            conf.self_check = static_cast<int>(number);
    }
    return conf;
}

bool clamd_conf_read(const std::string& path, clamd_conf* conf) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream text;
    text << in.rdbuf();
    // Returning before the assignment leaves *conf as it was when reading fails.
    if (in.bad()) return false;
    *conf = clamd_conf_parse(text.str());
    return true;
}
