/*
 * Moves descriptors 0 to 2 out of the way; the original is closed even when copying fails and -1
 * comes back.
 */
#include "host/dos/lift_fd.h"

#include <fcntl.h>
#include <unistd.h>

int lift_fd_above_standard(int fd) {
    if (fd < 0 || fd > 2) return fd;
    const int lifted = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    close(fd);
    return lifted;
}
