// The local keyboard: standard input when it is not the caller's
// connection, a terminal in raw mode or a pipe or file of typed bytes,
// decoded into the PC's key codes.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "host/bios.h"
#include "host/dos/monotonic.h"
#include "host/linux/key_decoder.h"
#include "host/linux/linux_host.h"

namespace {

// Keys decoded and not yet read; the door takes one per poll pass.
constexpr int key_queue_capacity = 32;
constexpr int keyboard_stdin = 0;

enum class keyboard_source : uint8_t {
    undecided,
    none,      // no local keyboard: the caller's connection, or closed
    terminal,  // a terminal, put in raw mode
    stream,    // a pipe or file: its bytes are typed keys
};

struct keyboard_state {
    keyboard_source source;
    int fd;
    bool ended;                      // end of file or a hung-up terminal: no more keys
    volatile std::sig_atomic_t raw;  // the terminal's modes are ours
    struct termios saved;
    key_decoder decoder;
    long last_byte_ms;  // when the decoder was last fed
    uint16_t queue[key_queue_capacity];
    int head;  // next to read
    int count;
};

// Undecided, on standard input: both are zero.
keyboard_state keyboard{};

void queue_key(uint16_t key) {
    if (keyboard.count == key_queue_capacity) return;  // never: one key per byte read
    keyboard.queue[(keyboard.head + keyboard.count) % key_queue_capacity] = key;
    ++keyboard.count;
}

// Raw input: every key as typed, nothing echoed, no signal keys (Ctrl-C is
// the door's key 2E03h, as on the PC). Output processing stays as it was.
void make_raw(int fd) {
    if (tcgetattr(fd, &keyboard.saved) != 0) return;
    struct termios raw = keyboard.saved;
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    linux_local_restore_install();
    if (tcsetattr(fd, TCSANOW, &raw) == 0) keyboard.raw = 1;
}

// No keyboard from here on when standard input leads to the caller.
void leave_the_callers() {
    if (keyboard.source == keyboard_source::none || !linux_fossil_uses_fd(keyboard.fd)) return;
    linux_keyboard_restore();
    keyboard.source = keyboard_source::none;
}

// Decided at the first call; the driver says later when a port it opens
// turns out to be standard input (the port opens after the screen set-up).
bool keyboard_present() {
    if (keyboard.source == keyboard_source::undecided) {
        leave_the_callers();
        if (keyboard.source == keyboard_source::none) return false;
        if (fcntl(keyboard.fd, F_GETFL) < 0) {
            keyboard.source = keyboard_source::none;
            return false;
        }
        keyboard.source = isatty(keyboard.fd) ? keyboard_source::terminal : keyboard_source::stream;
        if (keyboard.source == keyboard_source::terminal) make_raw(keyboard.fd);
    }
    return keyboard.source != keyboard_source::none;
}

void feed(const uint8_t* bytes, int length) {
    for (int i = 0; i < length; ++i) {
        uint16_t key;
        if (key_decoder_feed(keyboard.decoder, bytes[i], &key)) queue_key(key);
    }
}

// Reads what is waiting, at most one byte per free queue slot, so no
// decoded key is ever lost.
void read_waiting(long now_ms) {
    const int room = key_queue_capacity - keyboard.count;
    if (keyboard.ended || room == 0) return;
    struct pollfd waiting = {keyboard.fd, POLLIN, 0};
    if (poll(&waiting, 1, 0) <= 0) return;
    uint8_t bytes[key_queue_capacity];
    const ssize_t got = read(keyboard.fd, bytes, static_cast<size_t>(room));
    if (got > 0) {
        feed(bytes, static_cast<int>(got));
        keyboard.last_byte_ms = now_ms;
    } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        keyboard.ended = true;  // EOF, or EIO from a terminal that hung up
    }
}

void time_out(long now_ms) {
    if (!key_decoder_waiting(keyboard.decoder) || keyboard.count == key_queue_capacity) return;
    // After the end nothing more can come, so there is nothing to wait for.
    if (!keyboard.ended && now_ms - keyboard.last_byte_ms < key_escape_time_ms) return;
    uint16_t key;
    if (key_decoder_timeout(keyboard.decoder, &key)) queue_key(key);
}

}  // namespace

bool linux_keyboard_pass(long now_ms) {
    if (!keyboard_present()) return keyboard.count > 0;
    read_waiting(now_ms);
    time_out(now_ms);
    return keyboard.count > 0;
}

bool local_key_waiting() {
    return linux_keyboard_pass(monotonic_ms());
}

uint16_t local_key_read() {
    if (keyboard.count == 0 && !linux_keyboard_pass(monotonic_ms())) return 0;
    const uint16_t key = keyboard.queue[keyboard.head];
    keyboard.head = (keyboard.head + 1) % key_queue_capacity;
    --keyboard.count;
    return key;
}

int linux_keyboard_wait_fd(bool* ready) {
    if (linux_keyboard_pass(monotonic_ms())) {
        *ready = true;
        return -1;
    }
    if (keyboard.source == keyboard_source::none || keyboard.ended) return -1;
    return keyboard.fd;
}

int linux_keyboard_wait_ms() {
    if (keyboard.ended || !key_decoder_waiting(keyboard.decoder)) return -1;
    const long left = keyboard.last_byte_ms + key_escape_time_ms - monotonic_ms();
    return left > 0 ? static_cast<int>(left) : 0;
}

void linux_keyboard_port_opened() {
    if (keyboard.source != keyboard_source::undecided) leave_the_callers();
}

void linux_keyboard_restore() {
    if (!keyboard.raw) return;
    keyboard.raw = 0;
    tcsetattr(keyboard.fd, TCSANOW, &keyboard.saved);
}

void linux_keyboard_use_fd(int fd) {
    linux_keyboard_restore();
    keyboard = keyboard_state{};
    if (fd < 0) {
        keyboard.fd = keyboard_stdin;
        keyboard.source = keyboard_source::undecided;
    } else {
        keyboard.fd = fd;
        keyboard.source = keyboard_source::stream;
        leave_the_callers();
    }
}
