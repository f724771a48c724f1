#include "check/archive_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "check/archive_type.h"

namespace {

// Reads up to count bytes at offset.
bool read_at(int fd, off_t offset, size_t count, std::string* out) {
    out->assign(count, '\0');
    size_t got = 0;
    while (got < count) {
        const ssize_t n = pread(fd, out->data() + got, count - got, offset + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    out->resize(got);
    return true;
}

}  // namespace

bool archive_file_read(const std::string& path, archive_file* file, std::string* why) {
    // O_NONBLOCK: a FIFO offered as an upload must not hang the test.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *why = std::string("cannot read it: ") + std::strerror(errno);
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        *why = "it is no regular file";
        return false;
    }
    const size_t size = static_cast<size_t>(st.st_size);
    const size_t tail = size < archive_tail_size ? size : archive_tail_size;
    bool read = read_at(fd, 0, archive_head_size, &file->head) &&
                read_at(fd, static_cast<off_t>(size - tail), tail, &file->tail);
    std::FILE* stream = read ? fdopen(fd, "rb") : nullptr;
    if (stream == nullptr) {
        close(fd);
        *why = std::string("cannot read it: ") + std::strerror(errno);
        return false;
    }
    read = digest_file(stream, &file->size, file->sha256);
    const int error = errno;
    std::fclose(stream);
    if (!read) {
        *why = std::string("cannot read it: ") + std::strerror(error);
        return false;
    }
    return true;
}
