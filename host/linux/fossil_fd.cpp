// The caller on an inherited descriptor: a connected socket or a terminal
// that the BBS opened and keeps a copy of.
#include <sys/socket.h>
#include <unistd.h>

#include "host/linux/fossil_port.h"

bool fossil_fd_open(fossil_port* port, int fd) {
    if (!fossil_line_connection(fd)) return false;
    if (!fossil_line_take(&port->in, fd, nullptr)) return false;
    port->out = port->in;
    port->out.changed_flags = port->out.changed_modes = false;  // given back once, by in
    return true;
}

// Drops the caller: the descriptor as it was found, a socket shut down so
// that the BBS's copy cannot keep the call up, then closed.
void fossil_fd_hang_up(fossil_port* port) {
    fossil_line_give_back(&port->in);
    if (port->in.socket) shutdown(port->in.fd, SHUT_RDWR);
    close(port->in.fd);
    port->in.fd = port->out.fd = -1;
}
