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

}  // namespace

bool fossil_config_parse(const char* text, fossil_config* config) {
    *config = fossil_config{};
    config->kind = fossil_line_kind::stdio;
    config->fd = -1;
    if (text == nullptr || *text == '\0') return true;
    if (text[0] == '/') {
        if (std::strlen(text) >= sizeof config->device) return false;
        std::strcpy(config->device, text);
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
    if (*rest == '\0') return true;
    if (strcasecmp(rest, ",telnet") != 0) return false;
    config->telnet = true;
    return true;
}
