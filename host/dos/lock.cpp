// Lock files: one process at a time holds the lock, and it goes with the
// process however that ends.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "host/dos.h"

int dos_lock_open(const char* dos_path, bool create, int* handle) {
    if (dos_path[0] == '\0') return ENOENT;
    char host_path[dos_host_path_capacity];
    if (!dos_resolve_path(dos_path, host_path, sizeof host_path)) return ENAMETOOLONG;
    // Never through a link, and never opening a fifo that would block.
    int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    if (create) flags |= O_CREAT;
    const int fd = open(host_path, flags, 0600);
    if (fd < 0) return errno == ELOOP || errno == EISDIR ? EPERM : errno;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return EPERM;
    }
    *handle = fd;
    return 0;
}

int dos_lock_try(int handle) {
    for (;;) {
        if (flock(handle, LOCK_EX | LOCK_NB) == 0) return 0;
        if (errno != EINTR) return errno;
    }
}

void dos_lock_close(int handle) {
    if (handle >= 0) close(handle);
}
