/*
 * Opens a file once and does everything through that one descriptor: the check of its kind, the
 * search for archives in a mapping of its bytes, and the digest. A failure at any step closes the
 * descriptor and returns a reason.
 */
#include "check/archive_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>


namespace {

// Looks through all of the file's bytes for the archives they hold.
bool scan_formats(int fd, size_t size, archive_file* file) {
    file->hit_count = 0;
    // mmap refuses a length of zero, so an empty file succeeds here with no hits.
    if (size == 0) return true;
    void* bytes = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (bytes == MAP_FAILED) return false;
    bool more = false;
    file->hit_count = format_scan(static_cast<const unsigned char*>(bytes), size, file->hits,
                                  format_hit_capacity, &more);
    munmap(bytes, size);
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
    const bool read = scan_formats(fd, static_cast<size_t>(st.st_size), file) &&
                      digest_descriptor(fd, &file->size, file->sha256);
    // Saved before close, which may overwrite errno, so that the message names the error that
    // stopped the reading.
    const int error = errno;
    close(fd);
    if (!read) {
        *why = std::string("cannot read it: ") + std::strerror(error);
        return false;
    }
    return true;
}
