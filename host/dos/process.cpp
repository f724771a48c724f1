// Running a child program as DOS would, and waiting for it.
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "chain/runner.h"
#include "host/dos.h"
#include "host/host_hooks.h"

namespace {

constexpr int status_not_started = run_not_started;

// Most words a command tail can hold: each takes a blank and a character.
constexpr int tail_word_capacity = dos_command_tail_capacity / 2;
// The host must be asked at least every 50 ms whether to stop.
constexpr int check_interval_ms = 40;
// Past any test: the runner's deadline is not what ends a child here.
constexpr double no_deadline_seconds = 1e9;

const char* const program_suffixes[] = {"", ".COM", ".EXE"};

// The child's path and words, kept in place: nothing is allocated per run.
struct child_command {
    char path[dos_host_path_capacity];
    char words[tail_word_capacity][dos_host_path_capacity];
    char* argv[tail_word_capacity + 2];
};
child_command command;

// True when path is a regular file, through a link too.
bool is_program_file(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// Writes directory/name to out; false when it does not fit.
bool join(const char* directory, const char* name, char* out) {
    int length = std::snprintf(out, dos_host_path_capacity, "%s/%s", directory, name);
    return length >= 0 && length < dos_host_path_capacity;
}

// Looks in one directory for a file of that name, case ignored, and writes
// its path to out.
bool find_in(const char* directory, const char* name, char* out) {
    if (join(directory, name, out) && is_program_file(out)) return true;
    DIR* listing = opendir(directory);
    if (listing == nullptr) return false;
    bool found = false;
    while (dirent* entry = readdir(listing)) {
        if (strcasecmp(entry->d_name, name) != 0 || std::strcmp(entry->d_name, name) == 0) continue;
        if (join(directory, entry->d_name, out) && is_program_file(out)) {
            found = true;
            break;
        }
    }
    closedir(listing);
    return found;
}

// Tries name, then name.COM, then name.EXE in one directory.
bool find_in_directory(const char* directory, const char* name, char* out) {
    char candidate[dos_host_name_capacity];
    for (const char* suffix : program_suffixes) {
        int length = std::snprintf(candidate, sizeof candidate, "%s%s", name, suffix);
        if (length < 0 || length >= static_cast<int>(sizeof candidate)) continue;
        if (find_in(directory, candidate, out)) return true;
    }
    return false;
}

// Finds the program as DOS does: in the current directory, then in each
// PATH entry in turn (an empty one is the current directory).
bool find_program(const char* name, char* out) {
    if (find_in_directory(".", name, out)) return true;
    const char* path = std::getenv("PATH");
    if (path == nullptr) return false;
    for (const char* p = path;;) {
        const char* end = std::strchr(p, ':');
        if (end == nullptr) end = p + std::strlen(p);
        char directory[dos_host_path_capacity];
        size_t length = static_cast<size_t>(end - p);
        if (length == 0) {
            std::memcpy(directory, ".", 2);
        } else if (length < sizeof directory) {
            std::memcpy(directory, p, length);
            directory[length] = '\0';
        } else {
            directory[0] = '\0';
        }
        if (directory[0] != '\0' && find_in_directory(directory, name, out)) return true;
        if (*end == '\0') return false;
        p = end + 1;
    }
}

// Joins the arguments into a DOS command tail, each after one blank; false
// when the tail would not fit.
bool build_tail(const char* const* arguments, int count, char* tail) {
    int used = 0;
    for (int i = 0; i < count; ++i) {
        int length = static_cast<int>(std::strlen(arguments[i]));
        if (used + 1 + length > dos_command_tail_capacity) return false;
        tail[used++] = ' ';
        std::memcpy(tail + used, arguments[i], static_cast<size_t>(length));
        used += length;
    }
    tail[used] = '\0';
    return true;
}

// Blanks and tabs part the words of a command tail.
bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

// Splits the tail at blanks into the child's words, each backslash made a
// slash and each path spelled as it is on disk; answers the word count.
int split_tail(char* tail) {
    int count = 0;
    char* p = tail;
    while (count < tail_word_capacity) {
        while (is_blank(*p)) ++p;
        if (*p == '\0') break;
        char* start = p;
        for (; *p != '\0' && !is_blank(*p); ++p)
            if (*p == '\\') *p = '/';
        char ended = *p;
        *p = '\0';
        char* word = command.words[count];
        if (!dos_resolve_path(start, word, dos_host_path_capacity)) {
            std::memcpy(word, start, static_cast<size_t>(p - start) + 1);
        }
        *p = ended;
        command.argv[++count] = word;
    }
    command.argv[count + 1] = nullptr;
    return count;
}

// The door's own work while a child runs.
void (*child_watch)() = nullptr;

// True when a child runs, for dos_end_child.
bool child_running = false;

// run_and_wait_until's question, and whether it cut the child short.
bool (*child_done_early)() = nullptr;
bool child_cut_short = false;

// The pass made while a child runs: the door's watch, then the question
// whether the child is still needed.
void watch_child() {
    if (child_watch != nullptr) child_watch();
    if (child_running && child_done_early != nullptr && child_done_early()) {
        child_cut_short = true;
        dos_end_child();
    }
}

// The program's path made absolute as found (a link stays a link, so the
// adapter it names still finds its own directory through it).
bool make_absolute(char* path) {
    if (path[0] == '/') return true;
    char directory[dos_host_path_capacity];
    if (getcwd(directory, sizeof directory) == nullptr) return false;
    char joined[dos_host_path_capacity];
    const char* relative = std::strncmp(path, "./", 2) == 0 ? path + 2 : path;
    const int length = std::snprintf(joined, sizeof joined, "%s/%s", directory, relative);
    if (length < 0 || length >= static_cast<int>(sizeof joined)) return false;
    std::memcpy(path, joined, static_cast<size_t>(length) + 1);
    return true;
}

}  // namespace

void dos_set_child_watch(void (*watch)()) {
    child_watch = watch;
}

int32_t dos_end_child() {
    if (!child_running) return 0;
    // Taken first: a stop asked for while this one runs finds nothing to do.
    child_running = false;
    const int32_t took = chain_end_running();
    host_after_child();
    return took;
}

int run_and_wait(const char* program, const char* const* arguments, int count) {
    return run_and_wait_until(program, arguments, count, -1, nullptr);
}

int run_and_wait_until(const char* program, const char* const* arguments, int count, int wake_fd,
                       bool (*done_early)()) {
    char name[dos_host_name_capacity];
    size_t name_length = std::strlen(program);
    while (name_length > 0 && program[name_length - 1] == ' ') --name_length;
    if (name_length == 0 || name_length >= sizeof name) return status_not_started;
    std::memcpy(name, program, name_length);
    name[name_length] = '\0';

    char tail[dos_command_tail_capacity + 1];
    if (!build_tail(arguments, count, tail)) return status_not_started;
    if (!find_program(name, command.path) || !make_absolute(command.path)) return status_not_started;
    command.argv[0] = command.path;
    split_tail(tail);

    // Its output goes to the local view, or nowhere; never to the caller.
    host_before_child();
    const int view = host_child_output_fd();
    const int output = view >= 0 ? view : open("/dev/null", O_WRONLY | O_CLOEXEC);
    const run_watch watch = {host_child_should_stop, watch_child, check_interval_ms, wake_fd};
    // The door's own watch and the adapters' caps end a child, never a clock.
    const run_limits limits = {chain_now() + no_deadline_seconds, 0};
    run_result result;
    child_running = true;
    child_done_early = done_early;
    child_cut_short = false;
    chain_run(command.argv, limits, -1, output, output, &result, &watch);
    child_done_early = nullptr;
    if (view < 0 && output >= 0) close(output);
    if (child_cut_short) return dos_cut_short;
    child_running = false;
    host_after_child();
    return result.status;
}

bool dos_find_program(const char* program, char* host_path, int capacity) {
    char found[dos_host_path_capacity];
    if (!find_program(program, found)) return false;
    const size_t length = std::strlen(found);
    if (length + 1 > static_cast<size_t>(capacity)) return false;
    std::memcpy(host_path, found, length + 1);
    return true;
}
