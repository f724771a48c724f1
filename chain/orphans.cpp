#include "chain/orphans.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int mark_length = 63;
// Most of a process's environment read for the mark; tools' own
// environments are far smaller.
constexpr size_t environ_capacity = 64 * 1024;

// The kernel's start time of process pid (field 22 of /proc/PID/stat, in
// clock ticks since boot), or 0 when there is no such process.
unsigned long long start_time_of(long pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char text[1024];
    const ssize_t got = read(fd, text, sizeof text - 1);
    close(fd);
    if (got <= 0) return 0;
    text[got] = '\0';
    // The command name may hold blanks and parentheses: fields count from
    // the last ')'.
    const char* p = std::strrchr(text, ')');
    if (p == nullptr) return 0;
    for (int field = 2; field < 22 && p != nullptr; ++field) p = std::strchr(p + 1, ' ');
    return p != nullptr ? std::strtoull(p + 1, nullptr, 10) : 0;
}

// The owner mark in process pid's environment, into mark; false when it
// carries none (or it cannot be read: not this user's).
bool owner_mark_of(long pid, char (&mark)[mark_length + 1]) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%ld/environ", pid);
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    static char environment[environ_capacity];
    size_t used = 0;
    for (ssize_t got; used < sizeof environment - 1 &&
                      (got = read(fd, environment + used, sizeof environment - 1 - used)) > 0;)
        used += static_cast<size_t>(got);
    close(fd);
    environment[used] = '\0';
    const size_t name_length = sizeof owner_variable - 1;
    for (size_t at = 0; at < used; at += std::strlen(environment + at) + 1) {
        const char* entry = environment + at;
        if (std::strncmp(entry, owner_variable, name_length) != 0 || entry[name_length] != '=')
            continue;
        std::snprintf(mark, sizeof mark, "%s", entry + name_length + 1);
        return true;
    }
    return false;
}

// True when the program a mark names ("PID:START") still runs.
bool owner_lives(const char* mark) {
    char* end = nullptr;
    const long pid = std::strtol(mark, &end, 10);
    if (end == mark || *end != ':' || pid <= 0) return false;
    const unsigned long long start = std::strtoull(end + 1, nullptr, 10);
    return start != 0 && start_time_of(pid) == start;
}

}  // namespace

unsigned long long orphans_start_time(long pid) {
    return start_time_of(pid);
}

bool orphans_mark_owner() {
    const long self = static_cast<long>(getpid());
    const unsigned long long start = start_time_of(self);
    if (start == 0) return false;
    char mark[mark_length + 1];
    std::snprintf(mark, sizeof mark, "%ld:%llu", self, start);
    return setenv(owner_variable, mark, 1) == 0;
}

int orphans_stop() {
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return 0;
    const uid_t me = getuid();
    const long self = static_cast<long>(getpid());
    int stopped = 0;
    while (const dirent* entry = readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || pid == self) continue;
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%ld", pid);
        struct stat st;
        if (stat(path, &st) != 0 || st.st_uid != me) continue;
        char mark[mark_length + 1];
        if (!owner_mark_of(pid, mark) || owner_lives(mark)) continue;
        if (kill(static_cast<pid_t>(pid), SIGKILL) == 0) ++stopped;
    }
    closedir(proc);
    return stopped;
}
