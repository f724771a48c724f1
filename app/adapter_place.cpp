#include "app/adapter_place.h"

#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/dos.h"

namespace {

constexpr char anchor_program[] = "pkunzip";
const char* const program_suffixes[] = {"", ".COM", ".EXE"};

// The real file of dir/name when it is a program file there (name found
// with case ignored, as the door's program search finds it).
bool program_in(const char* directory, const char* name, char* real) {
    char dos_path[dos_host_path_capacity];
    char host_path[dos_host_path_capacity];
    const int length = std::snprintf(dos_path, sizeof dos_path, "%s/%s", directory, name);
    if (length < 0 || length >= static_cast<int>(sizeof dos_path)) return false;
    if (!dos_resolve_path(dos_path, host_path, sizeof host_path)) return false;
    struct stat st;
    if (stat(host_path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return realpath(host_path, real) != nullptr;
}

// The program's real file in one directory: name, then .COM, then .EXE.
bool program_in_directory(const char* directory, char* real) {
    char name[dos_name_capacity];
    for (const char* suffix : program_suffixes) {
        std::snprintf(name, sizeof name, "%s%s", anchor_program, suffix);
        if (program_in(directory, name, real)) return true;
    }
    return false;
}

// The same order as run_and_wait: the current directory, then each PATH
// entry (an empty one is the current directory).
bool find_anchor(char* real) {
    if (program_in_directory(".", real)) return true;
    const char* path = std::getenv("PATH");
    if (path == nullptr) return false;
    char directory[dos_host_path_capacity];
    for (const char* p = path;;) {
        const char* end = std::strchr(p, ':');
        if (end == nullptr) end = p + std::strlen(p);
        const size_t length = static_cast<size_t>(end - p);
        if (length == 0) {
            std::memcpy(directory, ".", 2);
        } else if (length < sizeof directory) {
            std::memcpy(directory, p, length);
            directory[length] = '\0';
        } else {
            directory[0] = '\0';
        }
        if (directory[0] != '\0' && program_in_directory(directory, real)) return true;
        if (*end == '\0') return false;
        p = end + 1;
    }
}

}  // namespace

bool find_adapter_directory(char* out, int capacity) {
    char real[PATH_MAX];
    if (!find_anchor(real)) return false;
    char* slash = std::strrchr(real, '/');
    if (slash == nullptr) return false;
    slash[slash == real ? 1 : 0] = '\0';
    const size_t length = std::strlen(real);
    if (length + 1 > static_cast<size_t>(capacity)) return false;
    std::memcpy(out, real, length + 1);
    return true;
}
