// What a DOOR_COM<n> variable says the port is.
#include <strings.h>

#include <cstring>

#include "host/linux/fossil_port.h"

namespace {

// Above any descriptor a process can have open; keeps the number in range.
constexpr int descriptor_limit = 1 << 24;

bool starts_with(const char* text, const char* word) {
    return strncasecmp(text, word, std::strlen(word)) == 0;
}

// "fd:N": the digits of N; answers where they end, or null.
const char* read_descriptor(const char* digits, int* fd) {
    int value = 0;
    const char* at = digits;
    for (; *at >= '0' && *at <= '9'; ++at) {
        value = value * 10 + (*at - '0');
        if (value >= descriptor_limit) return nullptr;
    }
    if (at == digits) return nullptr;
    *fd = value;
    return at;
}

// The character set a device path may end in, with the flag it sets.
struct character_set_suffix {
    const char* text;
    bool fossil_config::*flag;
};
constexpr character_set_suffix character_set_suffixes[] = {
    {",utf8", &fossil_config::utf8},
    {",cp437", &fossil_config::cp437},
};

// One option at *rest: true, *rest past it and *flag set, unless the flag
// was set already.
bool take_option(const char** rest, const char* option, bool* flag) {
    const size_t length = std::strlen(option);
    if (*flag || strncasecmp(*rest, option, length) != 0) return false;
    const char after = (*rest)[length];
    if (after != '\0' && after != ',') return false;
    *flag = true;
    *rest += length;
    return true;
}

}  // namespace

bool fossil_config_parse(const char* text, fossil_config* config) {
    *config = fossil_config{};
    config->kind = fossil_line_kind::stdio;
    config->fd = -1;
    if (text == nullptr || *text == '\0') return true;
    if (text[0] == '/') {
        // A device path is taken whole (a comma may be part of it), but for
        // the terminal's character set at its end.
        size_t length = std::strlen(text);
        for (const character_set_suffix& suffix : character_set_suffixes) {
            const size_t suffix_length = std::strlen(suffix.text);
            if (length > suffix_length && strcasecmp(text + length - suffix_length, suffix.text) == 0) {
                length -= suffix_length;
                config->*suffix.flag = true;
                break;
            }
        }
        if (length >= sizeof config->device) return false;
        std::memcpy(config->device, text, length);
        config->device[length] = '\0';
        config->kind = fossil_line_kind::serial;
        return true;
    }
    const char* rest = nullptr;
    if (starts_with(text, "stdio")) {
        rest = text + std::strlen("stdio");
    } else if (starts_with(text, "fd:")) {
        rest = read_descriptor(text + std::strlen("fd:"), &config->fd);
        if (rest == nullptr) return false;
        config->kind = fossil_line_kind::descriptor;
    } else {
        return false;
    }
    // ",telnet" and one character set, each at most once, in any order.
    while (*rest != '\0') {
        if (take_option(&rest, ",telnet", &config->telnet)) continue;
        if (take_option(&rest, ",utf8", &config->utf8)) continue;
        if (take_option(&rest, ",cp437", &config->cp437)) continue;
        return false;
    }
    return !(config->utf8 && config->cp437);
}
