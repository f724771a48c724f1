// Making directories, deleting files, and the system's text for a failure.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/dos.h"

namespace {

// Others may read and enter the work directory: a scanner daemon that runs
// under its own user has to read what was extracted there.
constexpr mode_t new_directory_mode = 0755;

}  // namespace

int dos_make_directory(const char* dos_path) {
    if (dos_path[0] == '\0') return ENOENT;
    char host_path[dos_host_path_capacity];
    if (!dos_resolve_path(dos_path, host_path, sizeof host_path)) return ENAMETOOLONG;
    return mkdir(host_path, new_directory_mode) == 0 ? 0 : errno;
}

int dos_delete_file(const char* dos_path) {
    if (dos_path[0] == '\0') return ENOENT;
    char host_path[dos_host_path_capacity];
    if (!dos_resolve_path(dos_path, host_path, sizeof host_path)) return ENAMETOOLONG;
    // unlink never takes a directory and removes a link, not what it names.
    return unlink(host_path) == 0 ? 0 : errno;
}

const char* dos_error_text(int error) {
    return std::strerror(error);
}
