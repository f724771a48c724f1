// Where one directory lies against others: what is inside it, and whether
// a path leads into it.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/dos.h"
#include "host/host_hooks.h"

namespace {

// Opens the directory a DOS path names, links followed; -1 and errno set.
int open_directory(const char* dos_path) {
    if (dos_path[0] == '\0') {
        errno = ENOENT;
        return -1;
    }
    char host_path[dos_host_path_capacity];
    if (!dos_resolve_path(dos_path, host_path, sizeof host_path)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    return open(host_path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// True when the directory open at fd, or any directory above it up to the
// root, is the one of identity outer. fd is closed.
bool lies_within(int fd, const struct stat& outer) {
    for (;;) {
        struct stat here;
        if (fstat(fd, &here) != 0) break;
        if (here.st_dev == outer.st_dev && here.st_ino == outer.st_ino) {
            close(fd);
            return true;
        }
        const int parent = openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        struct stat above;
        // The root is its own parent.
        const bool at_root = parent < 0 || fstat(parent, &above) != 0 ||
                             (above.st_dev == here.st_dev && above.st_ino == here.st_ino);
        close(fd);
        if (at_root) {
            if (parent >= 0) close(parent);
            return false;
        }
        fd = parent;
    }
    close(fd);
    return false;
}

// The directory of identity outer holds the host path: itself, or its
// directory for anything that is not one.
bool holds_host_path(const struct stat& outer, const char* host_path) {
    int fd = open(host_path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && errno == ENOTDIR) {
        char directory[dos_host_path_capacity];
        const size_t length = std::strlen(host_path);
        if (length >= sizeof directory) return false;
        std::memcpy(directory, host_path, length + 1);
        char* slash = std::strrchr(directory, '/');
        if (slash == nullptr) {
            std::memcpy(directory, ".", 2);
        } else if (slash == directory) {
            slash[1] = '\0';
        } else {
            *slash = '\0';
        }
        fd = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    if (fd < 0) return false;
    return lies_within(fd, outer);
}

// The identity of the directory a DOS path names; false when there is none.
bool identify_directory(const char* dos_directory, struct stat* outer) {
    const int fd = open_directory(dos_directory);
    if (fd < 0) return false;
    const bool known = fstat(fd, outer) == 0;
    close(fd);
    return known;
}

}  // namespace

int dos_directory_is_empty(const char* dos_path, const char* except_name) {
    const int fd = open_directory(dos_path);
    if (fd < 0) return errno;
    DIR* listing = fdopendir(fd);
    if (listing == nullptr) {
        const int error = errno;
        close(fd);
        return error;
    }
    int answer = 0;
    errno = 0;
    while (dirent* entry = readdir(listing)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        if (except_name != nullptr && std::strcmp(name, except_name) == 0) continue;
        answer = ENOTEMPTY;
        break;
    }
    // A listing cut short by an error is not an empty one.
    if (answer == 0 && errno != 0) answer = errno;
    closedir(listing);
    return answer;
}

bool dos_directory_holds(const char* dos_directory, const char* dos_path) {
    struct stat outer;
    if (!identify_directory(dos_directory, &outer)) return false;
    char host_path[dos_host_path_capacity];
    const char* path = dos_path[0] == '\0' ? "." : dos_path;
    if (!dos_resolve_path(path, host_path, sizeof host_path)) return false;
    return holds_host_path(outer, host_path);
}

bool dos_directory_holds_program(const char* dos_directory) {
    struct stat outer;
    if (!identify_directory(dos_directory, &outer)) return false;
    char program[dos_host_path_capacity];
    if (!host_program_file(program, sizeof program)) return false;
    return holds_host_path(outer, program);
}
