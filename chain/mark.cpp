#include "chain/mark.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "chain/report.h"

namespace {

constexpr size_t copy_chunk = 64 * 1024;

// Writes all of count bytes; false when the disk or anything else stops it.
bool write_all(int fd, const char* bytes, size_t count) {
    while (count > 0) {
        const ssize_t written = write(fd, bytes, count);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes += written;
        count -= static_cast<size_t>(written);
    }
    return true;
}

// Copies the file at from to the new file to; false when it could not.
// Plain reads and writes: the two lie on different file systems.
bool copy_file(const char* from, const char* to) {
    const int in = open(from, O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    const int out = open(to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    bool copied = out >= 0;
    static char chunk[copy_chunk];
    while (copied) {
        const ssize_t got = read(in, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got == 0) break;
        copied = got > 0 && write_all(out, chunk, static_cast<size_t>(got));
    }
    if (out >= 0 && close(out) != 0) copied = false;
    close(in);
    if (!copied) unlink(to);
    return copied;
}

}  // namespace

bool mark_make(const char* dest, char (&path)[mark_path_length + 1], const char** name) {
    const int length = std::snprintf(path, sizeof path, "%s/%sXXXXXX", dest, mark_prefix);
    if (length <= 0 || length >= static_cast<int>(sizeof path)) return false;
    if (mkdtemp(path) == nullptr) return false;
    *name = std::strrchr(path, '/') + 1;
    return true;
}

void mark_fill(const char* path, const char* archive, const char* ext, uint64_t size_cap) {
    struct stat st;
    if (stat(archive, &st) != 0 || !S_ISREG(st.st_mode)) return;
    if (static_cast<uint64_t>(st.st_size) > size_cap) {
        report_say("the archive is larger than the size cap; it is not left for the scan");
        return;
    }
    char copy[mark_path_length + 1];
    const int length = std::snprintf(copy, sizeof copy, "%s/archive.%s", path, ext);
    if (length <= 0 || length >= static_cast<int>(sizeof copy)) return;
    if (link(archive, copy) == 0) return;
    if (!copy_file(archive, copy)) report_say("cannot copy the archive for the scan");
}

bool mark_remove(const char* path) {
    return rmdir(path) == 0;
}
