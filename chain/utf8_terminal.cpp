/*
 * Takes the character set from the locale variables in the environment alone, and the first one
 * holding a value settles the answer.
 */
#include "chain/utf8_terminal.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>

bool utf8_terminal() {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        if (value == nullptr || value[0] == '\0') continue;
        // The character set is what follows the dot, up to any modifier.
        const char* dot = std::strchr(value, '.');
        // A value such as C or en_US ends the search: a later variable naming UTF-8 is not read.
        if (dot == nullptr) return false;
        const char* set = dot + 1;
        const size_t length = std::strcspn(set, "@");
        return (length == 5 && strncasecmp(set, "utf-8", 5) == 0) ||
               (length == 4 && strncasecmp(set, "utf8", 4) == 0);
    }
    return false;
}
