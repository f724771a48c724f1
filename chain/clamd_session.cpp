#include "chain/clamd_session.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "chain/runner.h"
#include "chain/scan_answer.h"

namespace {

// The longest a poll waits before the stop request is looked at again.
constexpr int poll_slice_ms = 200;

// The state of one session's two directions.
struct session {
    int fd;
    const std::vector<session_item>& items;
    const session_settings& settings;
    session_result* result;
    std::string out = {};  // bytes still to write
    size_t out_at = 0;
    int pass_fd = -1;     // a descriptor to pass once out is written
    int stream_fd = -1;   // a file being streamed
    std::string in = {};  // bytes of replies not yet ended by a NUL
    size_t next = 0;      // the next item to send
    int in_flight = 0;
    std::vector<int> item_of_id = {};  // the item each id above 1 was sent for
};

// Appends a length as INSTREAM wants it: four bytes, most significant first.
void put_be32(std::string* out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out->push_back(static_cast<char>(v >> shift & 0xFF));
}

// Gives an item that never went to the daemon its answer here.
void answer_locally(session* s, size_t item, const std::string& why) {
    s->result->answers[item] = why;
    s->result->got[item] = true;
}

// A descriptor holding the bytes, made in memory: nothing reaches a disk.
int memory_file(const std::string& bytes) {
    const int fd = memfd_create("tormali-canary", MFD_CLOEXEC);
    if (fd < 0) return -1;
    size_t at = 0;
    while (at < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
        if (n <= 0) {
            close(fd);
            return -1;
        }
        at += static_cast<size_t>(n);
    }
    lseek(fd, 0, SEEK_SET);
    return fd;
}

// Opens a file to scan: never through a link, never anything but a
// regular file (a FIFO would block the daemon, a device is no member).
int open_file(const std::string& path, std::string* why) {
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        *why = std::string("cannot be opened (") + std::strerror(errno) + ") ERROR";
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        *why = "not a regular file ERROR";
        return -1;
    }
    // Reads block again: a regular file never waits, and streaming wants
    // whole reads.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// Starts sending the next item, or answers it here when it cannot go.
void start_item(session* s) {
    const size_t item = s->next++;
    const session_item& it = s->items[item];
    int fd = -1;
    if (s->settings.fildes || it.bytes == nullptr) {
        std::string why;
        fd = it.bytes != nullptr ? memory_file(*it.bytes) : open_file(it.path, &why);
        if (fd < 0) {
            answer_locally(s, item, why.empty() ? "cannot be made in memory ERROR" : why);
            return;
        }
    }
    s->item_of_id.push_back(static_cast<int>(item));
    ++s->in_flight;
    if (s->settings.fildes) {
        s->out.append("zFILDES", 8);
        s->pass_fd = fd;
        return;
    }
    s->out.append("zINSTREAM", 10);
    if (it.bytes != nullptr) {
        put_be32(&s->out, static_cast<uint32_t>(it.bytes->size()));
        s->out += *it.bytes;
        put_be32(&s->out, 0);
    } else {
        s->stream_fd = fd;
    }
}

// Puts the next chunk of the file being streamed into out; its end, the
// zero length, after the last.
bool next_chunk(session* s) {
    char chunk[clamd_chunk_size];
    ssize_t n;
    do n = read(s->stream_fd, chunk, sizeof chunk);
    while (n < 0 && errno == EINTR);
    if (n < 0) {
        s->result->lost = std::string("a file could not be read: ") + std::strerror(errno);
        return false;
    }
    put_be32(&s->out, static_cast<uint32_t>(n));
    if (n == 0) {
        close(s->stream_fd);
        s->stream_fd = -1;
    } else {
        s->out.append(chunk, static_cast<size_t>(n));
    }
    return true;
}

// True while something is left to write.
bool has_output(const session& s) {
    return s.out_at < s.out.size() || s.pass_fd >= 0 || s.stream_fd >= 0;
}

// Writes what it can; false when the connection is gone.
bool write_some(session* s) {
    for (;;) {
        if (s->out_at < s->out.size()) {
            const ssize_t n =
                send(s->fd, s->out.data() + s->out_at, s->out.size() - s->out_at, MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return true;
                s->result->lost = std::string("the connection broke: ") + std::strerror(errno);
                return false;
            }
            s->out_at += static_cast<size_t>(n);
            continue;
        }
        s->out.clear();
        s->out_at = 0;
        if (s->pass_fd >= 0) {
            char dummy = '\0';
            struct iovec iov = {&dummy, 1};
            alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
            struct msghdr msg {};
            msg.msg_iov = &iov;
            msg.msg_iovlen = 1;
            msg.msg_control = control;
            msg.msg_controllen = sizeof control;
            struct cmsghdr* c = CMSG_FIRSTHDR(&msg);
            c->cmsg_level = SOL_SOCKET;
            c->cmsg_type = SCM_RIGHTS;
            c->cmsg_len = CMSG_LEN(sizeof(int));
            std::memcpy(CMSG_DATA(c), &s->pass_fd, sizeof(int));
            const ssize_t n = sendmsg(s->fd, &msg, MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return true;
                s->result->lost = std::string("the connection broke: ") + std::strerror(errno);
                return false;
            }
            close(s->pass_fd);
            s->pass_fd = -1;
            return true;
        }
        if (s->stream_fd >= 0) {
            if (!next_chunk(s)) return false;
            continue;
        }
        return true;
    }
}

// Takes one reply; false when it is none of this session's.
bool take_reply(session* s, const std::string& reply) {
    unsigned id = 0;
    std::string_view text;
    if (!answer_split_id(reply, &id, &text)) {
        s->result->lost = "clamd said: " + reply;
        return false;
    }
    if (id == 1) {
        s->result->answered = true;
        s->result->version = std::string(text);
        return true;
    }
    if (id < 2 || id - 2 >= s->item_of_id.size()) {
        s->result->lost = "clamd answered a file it was not sent: " + reply;
        return false;
    }
    const size_t item = static_cast<size_t>(s->item_of_id[id - 2]);
    if (s->result->got[item]) {
        s->result->lost = "clamd answered a file twice: " + reply;
        return false;
    }
    s->result->answers[item] = std::string(text);
    s->result->got[item] = true;
    --s->in_flight;
    return true;
}

// Reads what is there; false when the session is over.
bool read_some(session* s) {
    char buffer[4096];
    for (;;) {
        const ssize_t n = recv(s->fd, buffer, sizeof buffer, 0);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return true;
            s->result->lost = std::string("the connection broke: ") + std::strerror(errno);
            return false;
        }
        if (n == 0) {
            s->result->lost = "clamd closed the connection";
            return false;
        }
        s->in.append(buffer, static_cast<size_t>(n));
        size_t end;
        while ((end = s->in.find('\0')) != std::string::npos) {
            const std::string reply = s->in.substr(0, end);
            s->in.erase(0, end + 1);
            if (!take_reply(s, reply)) return false;
        }
        if (s->in.size() > clamd_reply_capacity) {
            s->result->lost = "clamd sent a reply too long to be one";
            return false;
        }
    }
}

// True once every item has its answer.
bool all_answered(const session& s) {
    return std::all_of(s.result->got.begin(), s.result->got.end(), [](bool got) { return got; });
}

}  // namespace

void clamd_session_run(int fd, const std::vector<session_item>& items,
                       const session_settings& settings, session_result* result) {
    *result = session_result{};
    result->answers.assign(items.size(), std::string());
    result->got.assign(items.size(), false);
    session s{fd, items, settings, result};
    s.out.append("zIDSESSION\0zVERSION", 20);
    const double asked = chain_now();
    for (;;) {
        if (chain_stop_signal() != 0) {
            result->stopped = true;
            break;
        }
        if (result->answered) {
            while (!has_output(s) && s.next < items.size() && s.in_flight < clamd_session_window)
                start_item(&s);
            if (!has_output(s) && s.next == items.size() && all_answered(s)) break;
        }
        const double now = chain_now();
        double until = settings.deadline;
        if (!result->answered) until = std::min(until, asked + settings.answer_timeout_ms / 1000.0);
        if (now >= until) {
            result->timed_out = true;
            result->lost = result->answered ? "stopped at the time cap" : "no answer in time";
            break;
        }
        const int wait = std::min(poll_slice_ms, static_cast<int>((until - now) * 1000) + 1);
        struct pollfd p = {fd, static_cast<short>(POLLIN | (has_output(s) ? POLLOUT : 0)), 0};
        if (poll(&p, 1, wait) < 0) continue;
        if ((p.revents & (POLLIN | POLLHUP | POLLERR)) != 0 && !read_some(&s)) break;
        if ((p.revents & POLLOUT) != 0 && !write_some(&s)) {
            // What the daemon said before it stopped reading is still there.
            read_some(&s);
            break;
        }
    }
    if (s.pass_fd >= 0) close(s.pass_fd);
    if (s.stream_fd >= 0) close(s.stream_fd);
    if (result->answered && result->lost.empty() && !result->stopped)
        send(fd, "zEND", 5, MSG_NOSIGNAL);
}
