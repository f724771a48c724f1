#include "tests/support/waits.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

namespace {

using clock_type = std::chrono::steady_clock;

// Milliseconds left to a wait's limit, for poll.
int remaining_ms(clock_type::time_point limit) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(limit - clock_type::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// The limit of a wait that starts now.
clock_type::time_point after(double seconds) {
    return clock_type::now() + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
}

// Waits until fd is readable; false when the limit passes first.
bool readable_by(int fd, clock_type::time_point limit) {
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, remaining_ms(limit));
        if (ready >= 0 || errno != EINTR) return ready > 0;
    }
}

// One more read into *seen; 0 when the limit passes, -1 when fd ended.
int read_some(int fd, clock_type::time_point limit, std::string* seen) {
    if (!readable_by(fd, limit)) return 0;
    char buffer[4096];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got > 0) {
        seen->append(buffer, static_cast<size_t>(got));
        return 1;
    }
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) return 1;
    return -1;
}

}  // namespace

bool readable_within(int fd, double seconds) {
    return readable_by(fd, after(seconds));
}

bool read_until(int fd, const std::string& needle, double seconds, std::string* seen) {
    const auto limit = after(seconds);
    while (seen->find(needle) == std::string::npos) {
        if (read_some(fd, limit, seen) <= 0) return seen->find(needle) != std::string::npos;
    }
    return true;
}

bool read_more(int fd, double seconds, std::string* seen) {
    const size_t before = seen->size();
    const auto limit = after(seconds);
    while (seen->size() == before)
        if (read_some(fd, limit, seen) <= 0) return false;
    return true;
}

bool read_to_end(int fd, double seconds, std::string* seen) {
    const auto limit = after(seconds);
    for (;;) {
        const int got = read_some(fd, limit, seen);
        if (got < 0) return true;
        if (got == 0) return false;
    }
}

void write_all(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

process_end::process_end(pid_t pid) : fd_(static_cast<int>(syscall(SYS_pidfd_open, pid, 0))) {}

process_end::~process_end() {
    if (fd_ >= 0) close(fd_);
}

bool process_end::within(double seconds) {
    // No pidfd: the process had ended and been reaped already.
    return fd_ < 0 || readable_by(fd_, after(seconds));
}

bool ended_within(pid_t pid, double seconds) {
    process_end end(pid);
    return end.within(seconds);
}

stub_gate::stub_gate(const std::string& path) : path_(path) {
    if (mkfifo(path_.c_str(), 0600) != 0) throw std::runtime_error("mkfifo " + path_);
    // Read and write: opening it waits for no one, and a stub's read sees no
    // end of file while the test is here.
    fd_ = open(path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) throw std::runtime_error("open " + path_);
}

stub_gate::~stub_gate() {
    close(fd_);
    unlink(path_.c_str());
}

std::string stub_gate::wait_command() const {
    return "read -r gate_line <'" + path_ + "'";
}

void stub_gate::let_through(int stubs) const {
    // One line each: the shell's read takes a fifo's bytes one at a time,
    // so each stub takes its own line and leaves the rest.
    std::string lines;
    for (int i = 0; i < stubs; ++i) lines += "go\n";
    write_all(fd_, lines);
}
