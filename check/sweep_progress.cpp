#include "check/sweep_progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

#include "check/check_output.h"

namespace {

constexpr int default_width = 80;
// ECMA-48: carriage return, then EL (erase in line) to its end.
constexpr char erase_line[] = "\r\x1b[K";

bool drawn = false;

int terminal_width() {
    struct winsize size {};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return default_width;
}

// The bytes of text that fit in columns: every byte the shown name keeps
// is printable, and a UTF-8 character takes one column where its first
// byte is.
std::string cut(const std::string& text, int columns) {
    int used = 0;
    size_t at = 0;
    for (; at < text.size(); ++at) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        if ((c & 0xC0) == 0x80) continue;
        if (used == columns) break;
        ++used;
    }
    return text.substr(0, at);
}

void put(const std::string& bytes) {
    (void)!write(STDERR_FILENO, bytes.data(), bytes.size());
}

}  // namespace

bool sweep_progress_wanted() {
    return isatty(STDERR_FILENO) == 1;
}

std::string sweep_progress_line(size_t done, size_t total, double rate, const std::string& current,
                                int width) {
    char head[96];
    std::snprintf(head, sizeof head, "[%zu/%zu] %.1f files/s ", done, total, rate);
    return cut(head + check_shown(current), width - 1);
}

void sweep_progress_draw(size_t done, size_t total, double rate, const std::string& current) {
    std::fflush(stderr);
    put(erase_line + sweep_progress_line(done, total, rate, current, terminal_width()));
    drawn = true;
}

void sweep_progress_clear() {
    if (!drawn) return;
    put(erase_line);
    drawn = false;
}
