// DOS directory search (find first / find next) over a host directory.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/dos.h"

namespace {

// Longest name an 8.3 search may hand back, without its NUL.
constexpr int short_name_length = dos_name_capacity - 1;

// Attributes that keep an entry out of a search whose mask lacks them.
constexpr uint8_t asked_for_attributes = dos_attr_hidden | dos_attr_system | dos_attr_directory;

// DOS and the host each have their separator; both count.
bool is_separator(char c) {
    return c == '\\' || c == '/';
}

// The character with case ignored, as DOS compares names.
char folded(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// True when the pattern is no plain name.
bool has_wildcard(const char* pattern) {
    return std::strpbrk(pattern, "*?") != nullptr;
}

// True when name matches the first pattern_length characters of pattern,
// case ignored: * takes any run of characters, ? one character, or none
// where only ?s are left before the end or the dot, as a blank-padded 8.3
// field would have it.
bool glob_matches(const char* pattern, int pattern_length, const char* name, int name_length) {
    // next[j]: the rest of the pattern after position i matches name from j.
    bool next[dos_host_name_capacity + 1];
    bool row[dos_host_name_capacity + 1];
    for (int j = 0; j <= name_length; ++j) next[j] = j == name_length;
    bool at_field_end = true;  // only ?s follow position i up to the end or a dot
    for (int i = pattern_length - 1; i >= 0; --i) {
        char p = pattern[i];
        if (i + 1 < pattern_length)
            at_field_end = pattern[i + 1] == '.' || (pattern[i + 1] == '?' && at_field_end);
        for (int j = name_length; j >= 0; --j) {
            bool more = j < name_length;
            if (p == '*') {
                row[j] = next[j] || (more && row[j + 1]);
            } else if (p == '?') {
                row[j] =
                    (more && next[j + 1]) || (at_field_end && (!more || name[j] == '.') && next[j]);
            } else {
                row[j] = more && folded(p) == folded(name[j]) && next[j + 1];
            }
        }
        std::memcpy(next, row, sizeof(bool) * (static_cast<size_t>(name_length) + 1));
    }
    return next[0];
}

// True when name answers the pattern: a pattern ending in ".*" also takes a
// name without a dot, so "*.*" takes every name.
bool pattern_matches(const char* pattern, const char* name) {
    int pattern_length = static_cast<int>(std::strlen(pattern));
    int name_length = static_cast<int>(std::strlen(name));
    if (name_length >= dos_host_name_capacity) return false;
    if (glob_matches(pattern, pattern_length, name, name_length)) return true;
    return pattern_length >= 2 && std::strcmp(pattern + pattern_length - 2, ".*") == 0 &&
           std::strchr(name, '.') == nullptr &&
           glob_matches(pattern, pattern_length - 2, name, name_length);
}

struct entry_facts {
    uint8_t attrib;
    uint32_t size;
};

// The DOS attributes and size of one entry; false when it vanished. A link
// stands for its file. A link to a directory stands for that directory only
// when asked for by its own name (a work directory the sysop linked
// elsewhere); in a listing it is a system file, so no walk descends into it.
bool read_entry(int directory_fd, const char* name, bool named, entry_facts* facts) {
    struct stat st;
    if (fstatat(directory_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    uint8_t attrib = name[0] == '.' ? dos_attr_hidden : 0;
    if (S_ISLNK(st.st_mode)) {
        struct stat target;
        bool followed = fstatat(directory_fd, name, &target, 0) == 0;
        if (followed && (S_ISREG(target.st_mode) || (named && S_ISDIR(target.st_mode)))) {
            st = target;
        } else {
            facts->attrib = attrib | dos_attr_system;
            facts->size = 0;
            return true;
        }
    }
    facts->size = 0;
    if (S_ISDIR(st.st_mode)) {
        attrib |= dos_attr_directory;
    } else if (S_ISREG(st.st_mode)) {
        attrib |= dos_attr_archive;
        facts->size = static_cast<uint32_t>(st.st_size);
    } else {
        // Sockets, pipes and devices are the host's own, as system files are.
        attrib |= dos_attr_system;
    }
    if (S_ISDIR(st.st_mode) || S_ISREG(st.st_mode)) {
        // Root may write anything, so a file with no write bit at all is
        // read-only too, as the sysop who took the bits away meant.
        bool writable = faccessat(directory_fd, name, W_OK, AT_EACCESS) == 0;
        if (!writable || (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
            attrib |= dos_attr_read_only;
    }
    facts->attrib = attrib;
    return true;
}

// Finds the matching entry that comes next in byte order of names after
// the last one returned, and fills in found.
int search_on(dos_find_data* found) {
    DIR* directory = opendir(found->directory);
    if (directory == nullptr) return errno;
    bool wild = has_wildcard(found->pattern);
    bool have = false;
    char best[dos_host_name_capacity];
    entry_facts best_facts{};
    errno = 0;
    while (dirent* entry = readdir(directory)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        if (found->position > 0 && std::strcmp(name, found->last_name) <= 0) continue;
        if (have && std::strcmp(name, best) >= 0) continue;
        if (wild && static_cast<int>(std::strlen(name)) > short_name_length) continue;
        if (!pattern_matches(found->pattern, name)) continue;
        entry_facts facts;
        if (!read_entry(dirfd(directory), name, !wild, &facts)) continue;
        if ((facts.attrib & asked_for_attributes & ~found->mask) != 0) continue;
        // pattern_matches took only names that fit.
        std::memcpy(best, name, std::strlen(name) + 1);
        best_facts = facts;
        have = true;
    }
    int read_error = errno;
    closedir(directory);
    if (!have) return read_error != 0 ? read_error : ENOENT;

    std::memcpy(found->last_name, best, sizeof best);
    ++found->position;
    if (std::strlen(best) <= static_cast<size_t>(short_name_length)) {
        std::memcpy(found->name, best, std::strlen(best) + 1);
    } else {
        found->name[0] = '\0';
    }
    found->attrib = best_facts.attrib;
    found->size = best_facts.size;
    return 0;
}

}  // namespace

int dos_find_first(const char* pattern, uint8_t attrib_mask, dos_find_data* found) {
    found->name[0] = '\0';
    found->attrib = 0;
    found->size = 0;
    found->mask = attrib_mask;
    found->position = 0;
    found->last_name[0] = '\0';

    const char* last = pattern;
    for (const char* p = pattern; *p != '\0'; ++p)
        if (is_separator(*p)) last = p + 1;
    if (*last == '\0') return ENOENT;
    size_t last_length = std::strlen(last);
    if (last_length >= sizeof found->pattern || last_length >= dos_host_name_capacity)
        return ENAMETOOLONG;
    std::memcpy(found->pattern, last, last_length + 1);

    size_t directory_length = static_cast<size_t>(last - pattern);
    if (directory_length == 0) {
        std::memcpy(found->directory, ".", 2);
        return search_on(found);
    }
    char directory[dos_host_path_capacity];
    if (directory_length >= sizeof directory) return ENAMETOOLONG;
    std::memcpy(directory, pattern, directory_length);
    directory[directory_length] = '\0';
    if (!dos_resolve_path(directory, found->directory, sizeof found->directory))
        return ENAMETOOLONG;
    return search_on(found);
}

int dos_find_next(dos_find_data* found) {
    if (found->position == 0) return ENOENT;
    return search_on(found);
}
