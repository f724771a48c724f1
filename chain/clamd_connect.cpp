/*
 * Opens a stream connection to a clamd over its unix socket or TCP and hands the caller a
 * non-blocking descriptor. clamd_connect turns its timeout into one deadline, which connect_within
 * and finish_connect share across all the addresses tried. Errors travel up as errno values and
 * become a connect_failure and a text only at the end, so *failure means something only when -1 is
 * returned.
 */
#include "chain/clamd_connect.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "chain/runner.h"

namespace {

// Waits for a non-blocking connect; 0, or the error that ended it.
int finish_connect(int fd, double deadline) {
    for (;;) {
        const double left = deadline - chain_now();
        // A poll that ran out of time comes back round to this test, which is where a timeout is
        // reported.
        if (left <= 0) return ETIMEDOUT;
        struct pollfd p = {fd, POLLOUT, 0};
        // The cast rounds down, so 0.4 ms left would make a poll of 0 that spins; the added
        // millisecond makes it wait 1.
        const int ready = poll(&p, 1, static_cast<int>(left * 1000) + 1);
        if (ready < 0 && errno == EINTR) {
            // A signal that does not ask the program to stop only interrupts the wait, which goes
            // on with the time left.
            if (chain_stop_signal() != 0) return EINTR;
            continue;
        }
        if (ready <= 0) continue;
        int error = 0;
        socklen_t length = sizeof error;
        // poll also wakes for a connection that failed, so the socket's pending error tells the
        // outcome; 0 means connected.
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
        return error;
    }
}

// What an error of connect says about the daemon.
connect_failure failure_of(int error) {
    if (error == ECONNREFUSED) return connect_failure::refused;
    if (error == ETIMEDOUT) return connect_failure::timeout;
    return connect_failure::other;
}

// Connects fd to addr; 0, or the error.
int connect_within(int fd, const struct sockaddr* addr, socklen_t length, double deadline) {
    if (connect(fd, addr, length) == 0) return 0;
    if (errno != EINPROGRESS && errno != EAGAIN) return errno;
    return finish_connect(fd, deadline);
}

}  // namespace

std::string clamd_address_name(const clamd_address& address) {
    if (address.local) return address.path;
    return (address.host.empty() ? std::string("localhost") : address.host) + ":" +
           std::to_string(address.port);
}

int clamd_connect(const clamd_address& address, int timeout_ms, connect_failure* failure,
                  std::string* why) {
    const double deadline = chain_now() + timeout_ms / 1000.0;
    *failure = connect_failure::other;
    if (address.local) {
        struct sockaddr_un addr {};
        addr.sun_family = AF_UNIX;
        struct stat st;
        // The >= keeps a byte for the terminator that the memcpy below copies too: where sun_path
        // has 108 bytes, a path of 107 fits and one of 108 is refused.
        if (address.path.size() >= sizeof addr.sun_path) {
            *why = "its socket's path is too long";
            return -1;
        }
        if (stat(address.path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) {
            *failure = connect_failure::missing;
            *why = "no socket there";
            return -1;
        }
        std::memcpy(addr.sun_path, address.path.c_str(), address.path.size() + 1);
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            *why = std::strerror(errno);
            return -1;
        }
        const int error =
            connect_within(fd, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr, deadline);
        if (error == 0) return fd;
        // The error was saved in a variable, so whatever close does to errno cannot change the
        // reason given.
        close(fd);
        *failure = failure_of(error);
        *why = std::strerror(error);
        return -1;
    }
    struct addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo* found = nullptr;
    const std::string host = address.host.empty() ? "localhost" : address.host;
    const int lookup =
        getaddrinfo(host.c_str(), std::to_string(address.port).c_str(), &hints, &found);
    if (lookup != 0) {
        *why = gai_strerror(lookup);
        return -1;
    }
    int error = ECONNREFUSED;
    int connected = -1;
    // The addresses are tried in turn until one connects. When none does, the error of the last
    // one is reported: refused by the first and timed out on the second counts as a timeout.
    for (struct addrinfo* at = found; at != nullptr && connected < 0; at = at->ai_next) {
        const int fd =
            socket(at->ai_family, at->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, at->ai_protocol);
        if (fd < 0) {
            error = errno;
            continue;
        }
        error = connect_within(fd, at->ai_addr, at->ai_addrlen, deadline);
        if (error == 0)
            connected = fd;
        else
            close(fd);
    }
    freeaddrinfo(found);
    if (connected < 0) {
        *failure = failure_of(error);
        *why = std::strerror(error);
    }
    return connected;
}
