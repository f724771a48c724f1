// DOS names on the host's file system, and files opened by them.
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "host/dos.h"

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

// lstat looks at the entry itself, so a link counts as existing even when its target is gone.
bool exists(const char* host_path) {
    struct stat st;
    return lstat(host_path, &st) == 0;
}

// Appends name to the directory path in out (length used), spelled as the
// directory holds it when an entry matches without regard to case.
bool append_component(char* out, int& used, int capacity, const char* name, int name_length) {
    char wanted[256];
    if (name_length >= static_cast<int>(sizeof wanted)) return false;
    std::memcpy(wanted, name, static_cast<size_t>(name_length));
    wanted[name_length] = '\0';

    const char* spelled = wanted;
    char found[256];
    int base = used;
    // The spare byte beyond the NUL is for the separator dos_resolve_path may add next: with
    // capacity 8 and used 0 the longest name is 6, as "ABCDEF/" and its NUL fill all 8.
    if (used + name_length + 1 >= capacity) return false;
    std::memcpy(out + used, wanted, static_cast<size_t>(name_length) + 1);
    // An exact spelling wins without a scan. Otherwise the first entry readdir yields that matches
    // without case is taken, so which one wins among several depends on directory order.
    if (!exists(out) && std::strcmp(wanted, ".") != 0 && std::strcmp(wanted, "..") != 0) {
        // Cuts the tried name off again, so that opendir sees only the directory part; an empty
        // part means a relative path.
        out[base] = '\0';
        DIR* dir = opendir(base == 0 ? "." : out);
        if (dir != nullptr) {
            while (dirent* entry = readdir(dir)) {
                size_t length = std::strlen(entry->d_name);
                if (length < sizeof found && strcasecmp(entry->d_name, wanted) == 0) {
                    std::memcpy(found, entry->d_name, length + 1);
                    spelled = found;
                    break;
                }
            }
            closedir(dir);
        }
    }
    // With no match, or a directory that cannot be read, the name stays as typed, so a file yet to
    // be created still gets a path.
    int length = static_cast<int>(std::strlen(spelled));
    if (base + length + 1 >= capacity) return false;
    std::memcpy(out + base, spelled, static_cast<size_t>(length) + 1);
    used = base + length;
    return true;
}

}  // namespace

// Builds the path left to right, since each component is looked up in the directory already
// spelled out before it. Runs of separators become one slash: "\SUB\\a.txt" gives "/sub/A.TXT" if
// the disk holds those names. An empty path stays empty and succeeds; after false, host_path may
// hold a partial result.
bool dos_resolve_path(const char* dos_path, char* host_path, int capacity) {
    if (capacity < 2) return false;
    int used = 0;
    const char* p = dos_path;
    host_path[0] = '\0';
    if (is_separator(*p)) {
        host_path[used++] = '/';
        host_path[used] = '\0';
        while (is_separator(*p)) ++p;
    }
    while (*p != '\0') {
        const char* start = p;
        while (*p != '\0' && !is_separator(*p)) ++p;
        if (!append_component(host_path, used, capacity, start, static_cast<int>(p - start))) return false;
        if (*p == '\0') break;
        while (is_separator(*p)) ++p;
        if (used + 2 > capacity) return false;
        host_path[used++] = '/';
        host_path[used] = '\0';
    }
    return true;
}

std::FILE* dos_open(const char* dos_path, dos_open_mode mode) {
    char host_path[dos_host_path_capacity];
    if (!dos_resolve_path(dos_path, host_path, sizeof host_path)) {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    // Text and binary modes open alike, as the host translates no line ends; dos_write_text adds
    // the CR itself. Updating needs an existing file, while appending creates a missing one.
    const char* how = "rb";
    switch (mode) {
        case dos_read_text:
        case dos_read_binary:
            how = "rb";
            break;
        case dos_update_binary:
            how = "r+b";
            break;
        case dos_append_text:
        case dos_append_binary:
            how = "ab";
            break;
    }
    return std::fopen(host_path, how);
}

int dos_open_read_handle(const char* dos_path) {
    char host_path[dos_host_path_capacity];
    if (!dos_resolve_path(dos_path, host_path, sizeof host_path)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    return open(host_path, O_RDONLY | O_CLOEXEC);
}

void dos_write_text(std::FILE* file, const char* text) {
    for (const char* p = text; *p != '\0'; ++p) {
        // "a\nb" goes out as a, CR, LF, b; a CR already in the text is not noticed and would be
        // doubled.
        if (*p == '\n') std::fputc('\r', file);
        std::fputc(*p, file);
    }
}
