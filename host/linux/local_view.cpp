// Where the local screen goes: drawn on the sysop's terminal, written as a
// transcript to a file or pipe, or nowhere when standard output is the
// caller's connection. Decided when first needed, since the session's
// port is opened after the screen set-up.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "host/console.h"
#include "host/dos/cp437.h"
#include "host/linux/linux_host.h"
#include "host/linux/transcript.h"
#include "host/linux/view.h"
#include "host/pc_keys.h"

namespace {

constexpr int standard_output = 1;
constexpr int standard_error = 2;
// Finished transcript lines not yet written.
constexpr int transcript_pending_capacity = 4096;
// Plain text converted for writing, in pieces of this size.
constexpr int plain_capacity = 512;
// How long a write may wait for a terminal or pipe that does not drain.
constexpr int write_wait_ms = 1000;
constexpr int tab_stop = 8;

// The alternate screen (xterm's private mode 1049), blanked.
const char enter_view[] = "\033[?1049h\033[H\033[2J";
// CAN first ends any sequence a signal cut short; then default colours and
// the sysop's own screen back.
const char leave_view[] = "\030\033[0m\033[?1049l";

void take_line(const char* bytes, int length);

struct local_view_state {
    int out_fd;
    int err_fd;
    bool out_is_callers;  // seen once as the caller's connection: for good
    bool err_is_callers;
    bool err_checked;  // err_is_callers has been looked at
    view_mode mode;
    volatile std::sig_atomic_t drawing;  // the alternate screen is up
    bool finished;
    bool dirty;  // the screen model changed since the last frame
    screen_model drawn;  // as the terminal shows it, status lines and all
    view_status status;
    view_pen pen;
    transcript lines;
    char pending[transcript_pending_capacity];
    int pending_length;
    utf8_reader child_utf8;
};

local_view_state state_at_load() {
    local_view_state s{};
    s.out_fd = standard_output;
    s.err_fd = standard_error;
    s.lines.take_line = take_line;
    return s;
}

local_view_state view = state_at_load();
char frame[view_render_capacity];
screen_model shown;  // the frame being drawn: the screen and the status

void write_pending() {
    if (view_current_mode() == view_mode::transcript)
        view_write(view.out_fd, view.pending, view.pending_length);
    view.pending_length = 0;
}

void take_line(const char* bytes, int length) {
    if (view.pending_length + length > transcript_pending_capacity) write_pending();
    std::memcpy(view.pending + view.pending_length, bytes, static_cast<size_t>(length));
    view.pending_length += length;
}

bool noting_lines() {
    return view.mode == view_mode::undecided || view.mode == view_mode::transcript;
}

void draw() {
    if (view.finished) return;
    if (view.drawing && !view.dirty) return;
    shown = local_screen;
    view_overlay_status(view.status, &shown);
    int length;
    if (!view.drawing) {
        linux_signals_install();
        linux_local_restore_install();
        view_write(view.out_fd, enter_view, sizeof enter_view - 1);
        view.drawing = 1;
        view.pen = view_pen{0, false};
        length = view_render(nullptr, shown, view.pen, frame);
    } else {
        length = view_render(&view.drawn, shown, view.pen, frame);
    }
    view_write(view.out_fd, frame, length);
    view.drawn = shown;
    view.dirty = false;
}

// One byte onto the local screen as DOS writes text: LF as CR LF, TAB as
// blanks to the next stop.
void put_dos(uint8_t c) {
    if (c == c0_lf) {
        console_put_char(c0_cr);
        console_put_char(c0_lf);
    } else if (c == c0_ht) {
        const int used = local_screen.cursor_column - local_screen.window_left;
        for (int i = used % tab_stop; i < tab_stop; ++i) console_put_char(' ');
    } else {
        console_put_char(c);
    }
}

// A child's byte in the host's UTF-8, as the screen's code page 437 byte.
void put_child(uint8_t byte) {
    const int32_t code_point = utf8_read(view.child_utf8, byte);
    if (code_point == utf8_pending) return;
    if (code_point == utf8_invalid) {
        put_dos('?');
    } else if (code_point < 0x80) {
        put_dos(static_cast<uint8_t>(code_point));
    } else {
        const int c = cp437_from_unicode(static_cast<uint32_t>(code_point));
        put_dos(c >= 0 ? static_cast<uint8_t>(c) : '?');
    }
}

// Text as it stands, for a terminal or log outside the view: door text in
// UTF-8, each LF written as newline.
void write_plain(int fd, const char* bytes, int length, local_text kind, const char* newline) {
    char out[plain_capacity];
    int used = 0;
    const int newline_length = static_cast<int>(std::strlen(newline));
    for (int i = 0; i < length; ++i) {
        if (used > plain_capacity - utf8_max_bytes - newline_length) {
            view_write(fd, out, used);
            used = 0;
        }
        const uint8_t c = static_cast<uint8_t>(bytes[i]);
        if (c == c0_lf) {
            std::memcpy(out + used, newline, static_cast<size_t>(newline_length));
            used += newline_length;
        } else if (kind == local_text::door && c >= 0x80) {
            used += utf8_encode(cp437_glyph(c), out + used);
        } else {
            out[used++] = static_cast<char>(c);
        }
    }
    view_write(fd, out, used);
}

}  // namespace

view_mode view_current_mode() {
    if (view.mode == view_mode::none) return view.mode;
    if (view.mode == view_mode::undecided && linux_fossil_uses_fd(view.out_fd))
        view.out_is_callers = true;
    if (view.out_is_callers) {
        view.mode = view_mode::none;
        view.pending_length = 0;
    } else if (view.mode == view_mode::undecided) {
        if (fcntl(view.out_fd, F_GETFL) < 0)
            view.mode = view_mode::none;
        else
            view.mode = isatty(view.out_fd) ? view_mode::terminal : view_mode::transcript;
        // A terminal shows the screen itself, not the lines noted so far.
        if (view.mode != view_mode::transcript) view.pending_length = 0;
    }
    return view.mode;
}

bool view_drawing() {
    return view.drawing != 0;
}

bool view_stderr_is_local() {
    if (!view.err_checked) {
        view.err_checked = true;
        if (linux_fossil_uses_fd(view.err_fd)) view.err_is_callers = true;
    }
    return !view.err_is_callers && fcntl(view.err_fd, F_GETFL) >= 0;
}

void view_write(int fd, const char* bytes, int length) {
    linux_signals_install();
    while (length > 0) {
        const ssize_t done = write(fd, bytes, static_cast<size_t>(length));
        if (done > 0) {
            bytes += done;
            length -= static_cast<int>(done);
            continue;
        }
        if (done < 0 && errno == EINTR) continue;
        if (done < 0 && errno == EAGAIN) {
            struct pollfd room = {fd, POLLOUT, 0};
            if (poll(&room, 1, write_wait_ms) > 0) continue;
        }
        return;  // a reader gone or a terminal hung up: nobody to show it to
    }
}

void view_note_put(const screen_model& before, uint8_t c) {
    if (noting_lines()) transcript_put(view.lines, before, c);
    view.dirty = true;
}

void view_note_moved(int row_before) {
    if (noting_lines()) transcript_moved(view.lines, row_before, local_screen.cursor_row);
    view.dirty = true;
}

void view_note_cleared() {
    if (noting_lines()) transcript_finish_line(view.lines);
    view.dirty = true;
}

void view_note_status(int line, const char* text) {
    if (line < 0 || line >= console_status_lines) return;
    char* kept = view.status.text[line];
    std::strncpy(kept, text, console_status_length);
    kept[console_status_length] = '\0';
    view.dirty = true;
}

void linux_view_port_opened() {
    if (view.mode != view_mode::undecided && !view.out_is_callers &&
        linux_fossil_uses_fd(view.out_fd))
        view.out_is_callers = true;
    if (view.err_checked && !view.err_is_callers && linux_fossil_uses_fd(view.err_fd))
        view.err_is_callers = true;
}

void linux_view_flush() {
    switch (view_current_mode()) {
        case view_mode::terminal:
            draw();
            break;
        case view_mode::transcript:
            write_pending();
            break;
        default:
            view.pending_length = 0;
            break;
    }
}

void linux_view_restore() {
    if (!view.drawing) return;
    view.drawing = 0;
    ssize_t ignored = write(view.out_fd, leave_view, sizeof leave_view - 1);
    (void)ignored;
}

void view_local_write(const char* bytes, int length, local_text kind) {
    const view_mode mode = view_current_mode();
    if (mode == view_mode::none) {
        if (view_stderr_is_local()) write_plain(view.err_fd, bytes, length, kind, "\n");
        return;
    }
    for (int i = 0; i < length; ++i) {
        const uint8_t c = static_cast<uint8_t>(bytes[i]);
        if (kind == local_text::child)
            put_child(c);
        else
            put_dos(c);
    }
    // Before the view is up (a message at session start, say) the text goes
    // to the terminal as it stands, so it is still there after the door ends.
    if (mode == view_mode::terminal && !view.drawing)
        write_plain(view.out_fd, bytes, length, kind, "\r\n");
    else
        linux_view_flush();
}

void view_finish() {
    if (view.finished) return;
    switch (view_current_mode()) {
        case view_mode::terminal:
            if (view.drawing) draw();
            linux_view_restore();
            break;
        case view_mode::transcript:
            transcript_finish_line(view.lines);
            write_pending();
            break;
        default:
            break;
    }
    view.finished = true;
}

void view_use_fds(int out_fd, int err_fd) {
    linux_view_restore();
    view = state_at_load();
    view.out_fd = out_fd;
    view.err_fd = err_fd;
}
