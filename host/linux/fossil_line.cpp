// The caller's connection as a buffered line: output batched and written
// out with bounded waits, input read without waiting and decoded.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "host/dos/monotonic.h"
#include "host/linux/fossil_port.h"
#include "host/linux/linux_host.h"

namespace {

// How long one wait for a writable line lasts before the stop flag is
// looked at again.
constexpr int write_wait_slice_ms = 100;
// A connection that takes no byte at all for this long is gone: only a
// peer that vanished without a word leaves a line stuck that long.
constexpr long write_stall_limit_ms = 30'000;

ssize_t write_some(const fossil_descriptor& d, const uint8_t* bytes, int length) {
    // MSG_NOSIGNAL: a caller who went away must not end the door.
    if (d.socket) return send(d.fd, bytes, static_cast<size_t>(length), MSG_NOSIGNAL);
    return write(d.fd, bytes, static_cast<size_t>(length));
}

ssize_t read_some(const fossil_descriptor& d, uint8_t* bytes, int length) {
    if (d.socket) return recv(d.fd, bytes, static_cast<size_t>(length), 0);
    return read(d.fd, bytes, static_cast<size_t>(length));
}

void drop_output(fossil_port* port) {
    port->transmit_start = port->transmit_end = 0;
}

void put_received(fossil_port* port, const uint8_t* bytes, int length) {
    for (int i = 0; i < length; ++i) {
        const telnet_step step = fossil_codec_input(&port->codec, bytes[i]);
        if (step.answer_length > 0) fossil_line_send_wire(port, step.answer, step.answer_length);
        if (step.data) port->receive[port->receive_end++] = step.door_byte;
    }
}

fossil_identity identity_of(const struct stat& st) {
    return {true, st.st_dev, st.st_ino, S_ISCHR(st.st_mode) ? st.st_rdev : 0};
}

bool readable(int flags) {
    return (flags & O_ACCMODE) != O_WRONLY;
}
bool writable(int flags) {
    return (flags & O_ACCMODE) != O_RDONLY;
}

// Raw mode as a serial line gives it: every byte as it comes, nothing
// translated, no signals from the caller's keys, one byte satisfies a read.
void make_raw(termios* modes) {
    cfmakeraw(modes);
    modes->c_cc[VMIN] = 1;
    modes->c_cc[VTIME] = 0;
}

}  // namespace

bool fossil_line_take(fossil_descriptor* d, int fd, const fossil_descriptor* raw_like) {
    *d = fossil_descriptor{};
    d->fd = fd;
    struct stat st {};
    if (fstat(fd, &st) != 0) return false;
    d->identity = identity_of(st);
    d->socket = S_ISSOCK(st.st_mode);
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0) return false;
    if ((flags & O_NONBLOCK) == 0) {
        if (fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return false;
        d->changed_flags = true;
        d->saved_flags = flags;
    }
    bool shared_terminal =
        raw_like != nullptr && fossil_line_same_identity(raw_like->identity, d->identity);
    if (!shared_terminal && isatty(fd) && tcgetattr(fd, &d->saved_modes) == 0) {
        termios raw = d->saved_modes;
        make_raw(&raw);
        d->changed_modes = tcsetattr(fd, TCSANOW, &raw) == 0;
    }
    return true;
}

void fossil_line_give_back(fossil_descriptor* d) {
    if (d->fd < 0) return;
    if (d->changed_modes) tcsetattr(d->fd, TCSANOW, &d->saved_modes);
    if (d->changed_flags) fcntl(d->fd, F_SETFL, d->saved_flags);
    d->changed_modes = false;
    d->changed_flags = false;
}

void fossil_line_flush(fossil_port* port) {
    long last_progress = monotonic_ms();
    while (port->transmit_start < port->transmit_end) {
        if (port->carrier_lost) break;
        ssize_t written = write_some(port->out, port->transmit + port->transmit_start,
                                     port->transmit_end - port->transmit_start);
        if (written > 0) {
            port->transmit_start += static_cast<int>(written);
            last_progress = monotonic_ms();
            continue;
        }
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            port->carrier_lost = true;  // EPIPE, ECONNRESET, EIO: the caller is gone
            break;
        }
        // A door told to stop sends what goes out at once and no more.
        if (linux_stop_requested) break;
        if (monotonic_ms() - last_progress >= write_stall_limit_ms) {
            port->carrier_lost = true;
            break;
        }
        pollfd writable{port->out.fd, POLLOUT, 0};
        poll(&writable, 1, write_wait_slice_ms);
    }
    drop_output(port);
}

void fossil_line_fill(fossil_port* port) {
    if (port->carrier_lost) return;
    if (port->drained_at_ms >= 0 && monotonic_ms() - port->drained_at_ms < fossil_line_known_ms)
        return;
    if (port->receive_start == port->receive_end) {
        port->receive_start = port->receive_end = 0;
    } else if (port->receive_start > 0) {
        std::memmove(port->receive, port->receive + port->receive_start,
                     static_cast<size_t>(port->receive_end - port->receive_start));
        port->receive_end -= port->receive_start;
        port->receive_start = 0;
    }
    uint8_t chunk[fossil_receive_capacity];
    for (;;) {
        // Decoding never makes more bytes than it takes, so this always fits.
        int room = fossil_receive_capacity - port->receive_end;
        if (room == 0) return;
        ssize_t got = read_some(port->in, chunk, room);
        if (got > 0) {
            put_received(port, chunk, static_cast<int>(got));
            // Less than asked for is all there was.
            if (got < room) {
                port->drained_at_ms = monotonic_ms();
                return;
            }
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            port->drained_at_ms = monotonic_ms();
            return;
        }
        port->carrier_lost = true;  // end of file, a reset, EIO
        return;
    }
}

void fossil_line_send(fossil_port* port, uint8_t c) {
    if (port->carrier_lost) return;
    uint8_t wire[fossil_wire_capacity];
    fossil_line_send_wire(port, wire, fossil_codec_output(&port->codec, c, wire));
}

void fossil_line_send_wire(fossil_port* port, const uint8_t* bytes, int length) {
    if (port->carrier_lost) return;
    if (port->transmit_end + length > fossil_transmit_capacity) fossil_line_flush(port);
    std::memcpy(port->transmit + port->transmit_end, bytes, static_cast<size_t>(length));
    port->transmit_end += length;
}

uint8_t fossil_line_receive(fossil_port* port) {
    return port->receive[port->receive_start++];
}

fossil_identity fossil_line_identity(int fd) {
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0) return fossil_identity{};
    return identity_of(st);
}

bool fossil_line_same_identity(const fossil_identity& a, const fossil_identity& b) {
    if (!a.known || !b.known) return false;
    if (a.special != 0 && a.special == b.special) return true;
    return a.device == b.device && a.inode == b.inode;
}

bool fossil_line_connection(int fd) {
    if (!fossil_line_usable(fd, true, true)) return false;
    struct stat st {};
    if (fstat(fd, &st) != 0) return false;
    return S_ISSOCK(st.st_mode) || isatty(fd);
}

bool fossil_line_usable(int fd, bool reads, bool writes) {
    if (fd < 0 || fcntl(fd, F_GETFD) < 0) return false;
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || (reads && !readable(flags)) || (writes && !writable(flags))) return false;
    struct stat st {};
    if (fstat(fd, &st) != 0) return false;
    if (!S_ISSOCK(st.st_mode)) return true;
    // A listening or never connected socket has no caller on it.
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    return getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0;
}
