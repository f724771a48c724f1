#include "chain/owned_area.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "chain/orphans.h"

extern char** environ;

namespace {

// mkdtemp's six characters, from its own alphabet.
constexpr size_t unique_length = 6;
constexpr int digits_capacity = 20;

// Empties the directory open at fd, then closes it. An entry that will not
// open as a directory is unlinked as it is; so a link is removed, never
// followed.
void empty_at(int fd) {
    DIR* listing = fdopendir(fd);
    if (listing == nullptr) {
        close(fd);
        return;
    }
    while (dirent* entry = readdir(listing)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        if (unlinkat(fd, name, 0) == 0) continue;
        // A directory the tools left without write or search right is
        // ours to open up again before it is emptied; when that fails, so
        // does the removal below, and the caller finds it left.
        [[maybe_unused]] const int opened_up = fchmodat(fd, name, 0700, 0);
        const int child = openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child >= 0) empty_at(child);
        unlinkat(fd, name, AT_REMOVEDIR);
    }
    closedir(listing);
}

// A tree deeper than the descriptors allow is left to rm, which never
// follows a link either.
void remove_with_rm(const char* path) {
    const char* argv[] = {"rm", "-rf", "--", path, nullptr};
    pid_t pid;
    if (posix_spawnp(&pid, "rm", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0)
        return;
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// Reads the digits at *text up to the separator end_char into *value, and
// moves *text past the separator; false when there are none, or too many.
bool take_number(const char** text, char end_char, unsigned long long* value) {
    const char* p = *text;
    int count = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        if (++count > digits_capacity) return false;
    if (count == 0 || *p != end_char) return false;
    *value = std::strtoull(*text, nullptr, 10);
    *text = p + 1;
    return true;
}

// True when name is one owned_area_make gave an area of kind; its owner's
// pid and start time go into *pid and *start.
bool parse_name(const char* name, const char* kind, long* pid, unsigned long long* start) {
    const size_t kind_length = std::strlen(kind);
    if (std::strncmp(name, kind, kind_length) != 0 || name[kind_length] != '.') return false;
    const char* p = name + kind_length + 1;
    unsigned long long owner = 0;
    if (!take_number(&p, '.', &owner) || !take_number(&p, '.', start)) return false;
    if (std::strlen(p) != unique_length) return false;
    for (; *p != '\0'; ++p)
        if (!std::isalnum(static_cast<unsigned char>(*p))) return false;
    *pid = static_cast<long>(owner);
    return owner > 0 && static_cast<unsigned long long>(*pid) == owner;
}

// Removes the area name under the base directory open at base_fd, once it
// is known as a directory of this user, opened without following a link.
void remove_stale(int base_fd, const char* base, const char* name) {
    const int fd = openat(base_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_uid != geteuid()) {
        close(fd);
        return;
    }
    empty_at(fd);
    if (unlinkat(base_fd, name, AT_REMOVEDIR) == 0 || errno == ENOENT) return;
    char path[owned_area_path_capacity];
    const int length = std::snprintf(path, sizeof path, "%s/%s", base, name);
    if (length > 0 && length < static_cast<int>(sizeof path)) remove_with_rm(path);
}

}  // namespace

bool owned_area_make(const char* base, const char* kind, char (&path)[owned_area_path_capacity]) {
    const long self = static_cast<long>(getpid());
    const unsigned long long start = orphans_start_time(self);
    if (start == 0) {
        errno = ESRCH;
        return false;
    }
    const int length =
        std::snprintf(path, sizeof path, "%s/%s.%ld.%llu.XXXXXX", base, kind, self, start);
    if (length < 0 || length >= static_cast<int>(sizeof path)) {
        path[0] = '\0';
        errno = ENAMETOOLONG;
        return false;
    }
    if (mkdtemp(path) == nullptr) {
        path[0] = '\0';
        return false;
    }
    return true;
}

void owned_area_remove(const char* path) {
    const int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) empty_at(fd);
    if (rmdir(path) != 0 && errno != ENOENT) remove_with_rm(path);
}

int owned_area_sweep(const char* base, const char* kind) {
    const int base_fd = open(base, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (base_fd < 0) return 0;
    DIR* listing = fdopendir(dup(base_fd));
    if (listing == nullptr) {
        close(base_fd);
        return 0;
    }
    const uid_t me = geteuid();
    int removed = 0;
    while (const dirent* entry = readdir(listing)) {
        long pid = 0;
        unsigned long long start = 0;
        if (!parse_name(entry->d_name, kind, &pid, &start)) continue;
        struct stat st;
        if (fstatat(base_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISDIR(st.st_mode) || st.st_uid != me)
            continue;
        // The same pid with another start time is another program.
        if (orphans_start_time(pid) == start) continue;
        remove_stale(base_fd, base, entry->d_name);
        if (fstatat(base_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) ++removed;
    }
    closedir(listing);
    close(base_fd);
    return removed;
}
