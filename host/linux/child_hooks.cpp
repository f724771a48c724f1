// A child program and the local side: its output is caught in a pipe and
// shown on the local console as DOS would have shown it, at the cursor.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "host/dos/lift_fd.h"
#include "host/host_hooks.h"
#include "host/linux/linux_host.h"
#include "host/linux/view.h"

namespace {

// What one read of the child's output takes.
constexpr int child_read_capacity = 4096;

struct child_output {
    int read_fd;   // ours, non-blocking
    int write_fd;  // the child's 1 and 2; closed here once it has its copy
};

child_output child = {-1, -1};

void close_write_end() {
    if (child.write_fd < 0) return;
    close(child.write_fd);
    child.write_fd = -1;
}

// Shows everything the pipe holds now.
void take_output() {
    if (child.read_fd < 0) return;
    char bytes[child_read_capacity];
    for (;;) {
        const ssize_t got = read(child.read_fd, bytes, sizeof bytes);
        if (got > 0) {
            view_local_write(bytes, static_cast<int>(got), local_text::child);
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        return;  // empty for now (EAGAIN), or no writer left (0)
    }
}

void close_pipe() {
    close_write_end();
    if (child.read_fd >= 0) close(child.read_fd);
    child.read_fd = -1;
}

}  // namespace

void host_before_child() {
    linux_fossil_flush();
    linux_view_flush();
}

int host_child_output_fd() {
    close_pipe();
    // Nobody outside could read it: the child writes to nothing.
    if (view_current_mode() == view_mode::none && !view_stderr_is_local()) return -1;
    int ends[2];
    // Close-on-exec on both: the child gets the write end only as its 1
    // and 2, which dup2 makes without the flag.
    if (pipe2(ends, O_CLOEXEC) != 0) return -1;
    // Were 1 or 2 closed and handed out by pipe2, the child would lose
    // them to close-on-exec.
    ends[0] = lift_fd_above_standard(ends[0]);
    ends[1] = lift_fd_above_standard(ends[1]);
    if (ends[0] < 0 || ends[1] < 0) {
        if (ends[0] >= 0) close(ends[0]);
        if (ends[1] >= 0) close(ends[1]);
        return -1;
    }
    fcntl(ends[0], F_SETFL, fcntl(ends[0], F_GETFL) | O_NONBLOCK);
    child = child_output{ends[0], ends[1]};
    return child.write_fd;
}

bool host_child_should_stop() {
    // The child is running, so it holds the write end itself: without ours
    // the pipe ends when the child and whatever it started are gone.
    close_write_end();
    take_output();
    // What the door's watch said meanwhile (a minutes warning) goes out now.
    linux_fossil_flush();
    linux_view_flush();
    return linux_stop_requested != 0;
}

void host_after_child() {
    close_write_end();
    take_output();
    close_pipe();
}
