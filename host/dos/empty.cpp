// Emptying a directory of everything inside it, links never followed.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/dos.h"
#include "host/dos/monotonic.h"

namespace {

// Deeper trees than any extractor can write are left alone rather than
// risk the stack.
constexpr int deepest_level = 4096;

struct directory_identity {
    dev_t device;
    ino_t inode;
    bool operator==(const directory_identity&) const = default;
};

// The identity of the directory open at fd; false when it cannot be had.
bool identify(int fd, directory_identity* identity) {
    struct stat st;
    if (fstat(fd, &st) != 0) return false;
    *identity = directory_identity{st.st_dev, st.st_ino};
    return true;
}

// What one emptying keeps and how long it may take.
struct emptying {
    const char* kept_name;  // at the top level only; null for none
    long give_up_ms;        // on the monotonic clock; -1 for never
};

bool out_of_time(const emptying& rules) {
    return rules.give_up_ms >= 0 && monotonic_ms() >= rules.give_up_ms;
}

// Keeps the first error met; later ones are not the story.
void keep_first(int& first_error, int error) {
    if (first_error == 0) first_error = error;
}

// Opens the subdirectory name of parent, never through a link, with the
// owner's rights added where its mode keeps the door from emptying it.
int open_subdirectory(int parent, const char* name) {
    constexpr int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = openat(parent, name, flags);
    if (fd < 0 && errno == EACCES) {
        // With AT_SYMLINK_NOFOLLOW a link put there meanwhile is refused.
        if (fchmodat(parent, name, S_IRWXU, AT_SYMLINK_NOFOLLOW) != 0) {
            errno = EACCES;
            return -1;
        }
        fd = openat(parent, name, flags);
    }
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) == 0 && (st.st_mode & S_IRWXU) != S_IRWXU) {
        // A stranger's directory stays as it is; its removals then fail and say so.
        if (fchmod(fd, (st.st_mode & 07777) | S_IRWXU) != 0) errno = 0;
    }
    return fd;
}

// What became of one entry: removed, left where it is (the error kept),
// or the walk has to stop (the parent's handle could not be had again).
enum class entry_outcome : uint8_t { removed, left, stop };

int empty_directory_at(DIR*& directory, int depth, const emptying& rules);

// Empties the subdirectory name of directory and removes it. The parent's
// handle is given up while below, so a deep tree costs no descriptors, and
// taken again through "..", checked to be the same directory (self); when
// that fails the walk stops, with directory null.
entry_outcome descend(DIR*& directory, const char* name, int depth, const emptying& rules,
                      const directory_identity& self, int& first_error) {
    // The name lives in the parent's handle, which is closed below.
    char child_name[dos_host_name_capacity];
    const size_t name_length = std::strlen(name);
    if (name_length >= sizeof child_name) {
        keep_first(first_error, ENAMETOOLONG);
        return entry_outcome::left;
    }
    std::memcpy(child_name, name, name_length + 1);
    const long resume = telldir(directory);
    const int child_fd = open_subdirectory(dirfd(directory), child_name);
    if (child_fd < 0) {
        keep_first(first_error, errno);
        return entry_outcome::left;
    }
    DIR* child = fdopendir(child_fd);
    if (child == nullptr) {
        keep_first(first_error, errno);
        close(child_fd);
        return entry_outcome::left;
    }
    closedir(directory);
    directory = nullptr;

    const int child_error = empty_directory_at(child, depth + 1, rules);
    if (child_error != 0) keep_first(first_error, child_error);
    if (child == nullptr) {
        keep_first(first_error, EIO);
        return entry_outcome::stop;
    }
    const int parent_fd = openat(dirfd(child), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int climb_error = errno;
    closedir(child);
    directory_identity back{};
    if (parent_fd < 0 || !identify(parent_fd, &back) || !(back == self)) {
        // Someone moved the tree meanwhile: stop rather than guess.
        if (parent_fd >= 0) close(parent_fd);
        keep_first(first_error, parent_fd < 0 ? climb_error : ESTALE);
        return entry_outcome::stop;
    }
    directory = fdopendir(parent_fd);
    if (directory == nullptr) {
        keep_first(first_error, errno);
        close(parent_fd);
        return entry_outcome::stop;
    }
    entry_outcome outcome = entry_outcome::left;
    if (unlinkat(parent_fd, child_name, AT_REMOVEDIR) == 0)
        outcome = entry_outcome::removed;
    else
        keep_first(first_error, errno);
    seekdir(directory, resume);
    return outcome;
}

// Removes one entry of directory: a file or link at once, a subdirectory
// once it is empty.
entry_outcome remove_entry(DIR*& directory, const char* name, int depth, const emptying& rules,
                           const directory_identity& self, int& first_error) {
    const int fd = dirfd(directory);
    struct stat st;
    if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) keep_first(first_error, errno);
        return entry_outcome::left;
    }
    if (!S_ISDIR(st.st_mode)) {
        if (unlinkat(fd, name, 0) == 0) return entry_outcome::removed;
        keep_first(first_error, errno);
        return entry_outcome::left;
    }
    if (depth >= deepest_level) {
        keep_first(first_error, ELOOP);
        return entry_outcome::left;
    }
    return descend(directory, name, depth, rules, self, first_error);
}

// Empties the directory that directory reads, and answers 0 or the first
// errno. On return directory reads it again, or is null if lost.
int empty_directory_at(DIR*& directory, int depth, const emptying& rules) {
    directory_identity self;
    if (!identify(dirfd(directory), &self)) return errno;
    int first_error = 0;
    // Passes repeat while they remove something: where removing an entry
    // shifts the read position of a directory, a pass may step over one.
    bool removed = true;
    while (removed) {
        removed = false;
        rewinddir(directory);
        while (dirent* entry = readdir(directory)) {
            const char* name = entry->d_name;
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
            if (depth == 0 && rules.kept_name != nullptr && std::strcmp(name, rules.kept_name) == 0)
                continue;
            if (out_of_time(rules)) return first_error != 0 ? first_error : ETIMEDOUT;
            const entry_outcome outcome =
                remove_entry(directory, name, depth, rules, self, first_error);
            if (outcome == entry_outcome::stop) return first_error;
            if (outcome == entry_outcome::removed) removed = true;
        }
    }
    return first_error;
}

}  // namespace

int dos_empty_directory(const char* dos_path, const char* kept_name, int32_t budget_ms) {
    if (dos_path[0] == '\0') return ENOENT;
    const emptying rules = {kept_name, budget_ms < 0 ? -1 : monotonic_ms() + budget_ms};
    char host_path[dos_host_path_capacity];
    if (!dos_resolve_path(dos_path, host_path, sizeof host_path)) return ENAMETOOLONG;
    // The directory named is the sysop's own and may be reached through a
    // link; nothing below it ever is.
    int fd = open(host_path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    // A work directory written as "\\" or "//" names the root once its
    // trailing separator is taken off; that is never a scratch place.
    directory_identity named{}, root{};
    struct stat root_status;
    if (identify(fd, &named) && stat("/", &root_status) == 0) {
        root = directory_identity{root_status.st_dev, root_status.st_ino};
        if (named == root) {
            close(fd);
            return EPERM;
        }
    }
    DIR* directory = fdopendir(fd);
    if (directory == nullptr) {
        int error = errno;
        close(fd);
        return error;
    }
    int error = empty_directory_at(directory, 0, rules);
    if (directory != nullptr) closedir(directory);
    return error;
}
