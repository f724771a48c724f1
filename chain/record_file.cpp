#include "chain/record_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

constexpr mode_t record_file_mode = 0600;

}  // namespace

std::FILE* record_file_open(const char* host_path) {
    // O_NONBLOCK so a FIFO in the record's place cannot hold the test up;
    // it is refused below like any other file that is not a plain one.
    const int fd =
        open(host_path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
             record_file_mode);
    if (fd < 0) return nullptr;
    struct stat st;
    int error = 0;
    if (fstat(fd, &st) != 0)
        error = errno;
    else if (!S_ISREG(st.st_mode))
        error = EINVAL;
    else if (fcntl(fd, F_SETFL, O_APPEND) != 0)
        error = errno;
    std::FILE* file = error == 0 ? fdopen(fd, "ab") : nullptr;
    if (file == nullptr) {
        if (error == 0) error = errno;
        close(fd);
        errno = error;
    }
    return file;
}
