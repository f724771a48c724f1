/*
 * Searches for the program as DOS would, resolves links, and cuts the real path at its last slash.
 */
#include "app/adapter_place.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/dos.h"

namespace {

constexpr char anchor_program[] = "pkunzip";

}  // namespace

bool find_adapter_directory(char* out, int capacity) {
    char found[dos_host_path_capacity];
    char real[PATH_MAX];
    if (!dos_find_program(anchor_program, found, sizeof found) || realpath(found, real) == nullptr)
        return false;
    char* slash = std::strrchr(real, '/');
    if (slash == nullptr) return false;
    // /opt/a/pkunzip becomes /opt/a, but /pkunzip keeps its slash and becomes /, not an empty
    // string.
    slash[slash == real ? 1 : 0] = '\0';
    const size_t length = std::strlen(real);
    if (length + 1 > static_cast<size_t>(capacity)) return false;
    std::memcpy(out, real, length + 1);
    return true;
}
