/*
 * Keeps small dated files in a private directory, each recording one fact about a daemon under a
 * kind and a key. A caller first gets the directory from notes_open_cache and the time from
 * notes_clock, then passes both to the functions that test and write notes. notes_path and
 * notes_text fix the name and the layout, and notes_fresh accepts only what matches them exactly.
 * Failures are quiet: a note that cannot be read or written simply does not count.
 */
#include "chain/clamd_notes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

// FNV-1a, 64 bits: no library to load for it, and what it names is
// checked whole (a note holds its key) or only tells a change.
constexpr uint64_t fnv_offset = 0xcbf29ce484222325ull;
constexpr uint64_t fnv_prime = 0x100000001b3ull;

// Longest note read; a longer one is not this program's.
constexpr size_t note_capacity = 8192;

// True for a directory (no link) of this user that no one else may enter.
bool is_private_dir(const std::string& dir) {
    struct stat st;
    return lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
           (st.st_mode & 07777) == 0700;
}

// True when time a is after time b.
bool newer(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec > b.tv_nsec);
}

}  // namespace

std::string notes_digest(const std::string& text) {
    uint64_t hash = fnv_offset;
    // The cast matters where char is signed: a byte such as 0xE9 would otherwise extend to a
    // negative number and flip the upper bits of the hash.
    for (const char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * fnv_prime;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return hex;
}

note_clock notes_clock() {
    // An empty boot or -1 seconds stays when the kernel gives no answer, and notes_fresh then
    // accepts no note.
    note_clock now{"", -1};
    std::ifstream boot("/proc/sys/kernel/random/boot_id");
    std::getline(boot, now.boot);
    struct timespec ts;
    if (clock_gettime(CLOCK_BOOTTIME, &ts) == 0) now.seconds = ts.tv_sec;
    return now;
}

bool notes_open_cache(std::string* dir) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const char* home = std::getenv("HOME");
    std::string path;
    if (runtime != nullptr && runtime[0] == '/')
        path = std::string(runtime) + "/tormali";
    else if (home != nullptr && home[0] == '/')
        path = std::string(home) + "/.cache/tormali";
    else
        return false;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
        if (runtime == nullptr || runtime[0] != '/')
            mkdir((std::string(home) + "/.cache").c_str(), 0700);
        // The results of mkdir are not looked at, because the check below decides: a directory
        // that another run made in the meantime is as good, and a failed one is found missing.
        mkdir(path.c_str(), 0700);
    }
    if (!is_private_dir(path)) return false;
    *dir = path;
    return true;
}

std::string notes_path(const std::string& cache, const char* kind, const std::string& key) {
    return cache + "/clamd-" + kind + "." + notes_digest(key);
}

std::string notes_text(const std::string& key, const note_clock& now) {
    return now.boot + " " + std::to_string(now.seconds) + " " + key + "\n";
}

bool notes_fresh(const std::string& cache, const char* kind, const std::string& key,
                 const std::string& socket_path, const note_clock& now) {
    if (now.boot.empty() || now.seconds < 0) return false;
    const std::string path = notes_path(cache, kind, key);
    // O_NONBLOCK keeps a FIFO of this name from holding up the open. The checks then use fstat on
    // the open descriptor, so they concern the very file that is read.
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat note;
    char text[note_capacity + 1];
    ssize_t length = -1;
    if (fstat(fd, &note) == 0 && S_ISREG(note.st_mode) && note.st_uid == geteuid())
        length = read(fd, text, note_capacity + 1);
    close(fd);
    if (length <= 0 || static_cast<size_t>(length) > note_capacity) return false;
    std::istringstream in(std::string(text, static_cast<size_t>(length)));
    std::string boot;
    long seconds = -1;
    in >> boot >> seconds;
    std::string rest;
    std::getline(in, rest);
    // The key must match whole, since two keys may share a digest. A note written at second 5000
    // counts up to 5059 and no longer at 5060; one dated ahead of now is refused.
    if (boot != now.boot || rest != " " + key || seconds < 0 || seconds > now.seconds ||
        now.seconds - seconds >= notes_seconds)
        return false;
    struct stat sock;
    if (!socket_path.empty() && stat(socket_path.c_str(), &sock) == 0 &&
        newer(sock.st_mtim, note.st_mtim))
        return false;
    return true;
}

void notes_write(const std::string& cache, const char* kind, const std::string& key,
                 const note_clock& now) {
    const std::string path = notes_path(cache, kind, key);
    // The process number keeps two runs writing the same note from sharing a file, and the same
    // directory lets rename swap it in whole.
    const std::string aside = path + "." + std::to_string(getpid());
    const int fd = open(aside.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const std::string text = notes_text(key, now);
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // close stands first so that it runs whatever the write did; any failure leaves the earlier
    // note in place and takes the partial file away.
    if (close(fd) != 0 || !written || rename(aside.c_str(), path.c_str()) != 0)
        unlink(aside.c_str());
}

void notes_remove(const std::string& cache, const char* kind, const std::string& key) {
    unlink(notes_path(cache, kind, key).c_str());
}
