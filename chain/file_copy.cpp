#include "chain/file_copy.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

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

}  // namespace

// Plain reads and writes: the two may lie on different file systems.
bool file_copy(const char* from, const char* to) {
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
    if (out >= 0 && !copied) unlink(to);
    return copied;
}
