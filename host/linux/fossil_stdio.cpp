// The caller on standard input and output: a pseudo-terminal or pipes that
// the BBS relays, or a socket handed over as descriptors 0 and 1.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "host/linux/fossil_port.h"

namespace {

int stdio_in = 0;
int stdio_out = 1;

// Puts /dev/null where the caller's descriptors were, so that the numbers
// 0 and 1 never come back for some unrelated file opened later.
void detach(int in_fd, int out_fd) {
    int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null_fd < 0) {
        close(in_fd);
        if (out_fd != in_fd) close(out_fd);
        return;
    }
    dup2(null_fd, in_fd);
    dup2(null_fd, out_fd);
    if (null_fd != in_fd && null_fd != out_fd) close(null_fd);
}

}  // namespace

void fossil_stdio_use(int in_fd, int out_fd) {
    stdio_in = in_fd;
    stdio_out = out_fd;
}

bool fossil_stdio_open(fossil_port* port) {
    if (!fossil_line_usable(stdio_in, true, false) || !fossil_line_usable(stdio_out, false, true))
        return false;
    if (!fossil_line_take(&port->in, stdio_in, nullptr)) return false;
    if (!fossil_line_take(&port->out, stdio_out, &port->in)) {
        fossil_line_give_back(&port->in);
        return false;
    }
    return true;
}

// Drops the caller: the terminal and flags as they were, a socket shut
// down (the BBS may hold a copy that would keep the call up), and the
// descriptors closed.
void fossil_stdio_hang_up(fossil_port* port) {
    fossil_line_give_back(&port->out);
    fossil_line_give_back(&port->in);
    if (port->in.socket) shutdown(port->in.fd, SHUT_RDWR);
    if (port->out.socket) shutdown(port->out.fd, SHUT_RDWR);
    detach(port->in.fd, port->out.fd);
    port->in.fd = port->out.fd = -1;
}
