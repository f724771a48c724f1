#include "chain/settings.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

extern char** environ;

namespace {

// The file is the sysop's sh: one that has not finished by then is stopped.
constexpr int reader_seconds = 10;
constexpr int setting_name_length = 64;
constexpr int read_chunk = 4096;

// The loader, with its own and the file's output sent to standard error,
// so that nothing but the values reaches descriptor 3.
constexpr char reader_start[] =
    "adapter_name=$1 adapter_dir=$2 adapter_self=$2/$1\n"
    "exec 3>&1 1>&2\n"
    ". \"$adapter_dir/adapter-lib.sh\" && adapter_load_config || exit 1\n";
// Then, per name (checked to be a plain variable name), its value with
// "=" before it when set, so that set-but-empty and unset differ, and a
// NUL after it.
constexpr char reader_line[] = "printf '%%s%%s\\0' \"${%s+=}\" \"${%s-}\" >&3\n";
constexpr int reader_capacity =
    sizeof reader_start + settings_read_capacity * (sizeof reader_line + 2 * setting_name_length);
char reader[reader_capacity];

// The values the file gives, before the environment's win.
setting from_file[settings_read_capacity];

// Capitals, digits and '_', not starting with a digit: nothing sh could
// take for more than a variable's name.
bool is_variable_name(const char* name) {
    const size_t length = std::strlen(name);
    if (length == 0 || length > static_cast<size_t>(setting_name_length)) return false;
    if (name[0] >= '0' && name[0] <= '9') return false;
    for (const char* p = name; *p != '\0'; ++p)
        if (!((*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') || *p == '_')) return false;
    return true;
}

// The loader followed by one printf line per setting; false when a name
// is none.
bool make_reader(const setting* settings, int count) {
    int used = std::snprintf(reader, sizeof reader, "%s", reader_start);
    for (int i = 0; i < count; ++i) {
        if (!is_variable_name(settings[i].name) || used >= static_cast<int>(sizeof reader))
            return false;
        used += std::snprintf(reader + used, sizeof reader - static_cast<size_t>(used), reader_line,
                              settings[i].name, settings[i].name);
    }
    return used < static_cast<int>(sizeof reader);
}

double monotonic_seconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Takes the printed fields into from_file as they come.
struct field_reader {
    int field = 0;          // the setting the next byte belongs to
    int length = -1;        // bytes of its value so far; -1 before its first byte
    bool too_long = false;  // a value, or more fields than asked for
};

void take_bytes(field_reader* r, const char* bytes, size_t size, int count) {
    for (size_t i = 0; i < size; ++i) {
        if (r->field >= count) {
            r->too_long = true;
            return;
        }
        setting& s = from_file[r->field];
        const char c = bytes[i];
        if (r->length < 0) {
            r->length = 0;
            s.set = c == '=';
            if (s.set) continue;
        }
        if (c == '\0') {
            s.value[r->length] = '\0';
            ++r->field;
            r->length = -1;
        } else if (r->length < setting_value_length) {
            s.value[r->length++] = c;
        } else {
            r->too_long = true;
        }
    }
}

// Reads the reader's output until it ends, or stops its group at the
// deadline; false then.
bool read_fields(int fd, pid_t pid, int count, field_reader* r) {
    const double deadline = monotonic_seconds() + reader_seconds;
    char chunk[read_chunk];
    for (;;) {
        const double left = deadline - monotonic_seconds();
        pollfd wait_for = {fd, POLLIN, 0};
        const int ready = left > 0 ? poll(&wait_for, 1, static_cast<int>(left * 1000) + 1) : 0;
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) {
            kill(-pid, SIGKILL);
            return false;
        }
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return true;
        take_bytes(r, chunk, static_cast<size_t>(got), count);
    }
}

// Runs the reader in a process group of its own, with no descriptor of
// this program's but its standard error; false with why when the values
// could not be had.
bool read_file(const char* adapter_dir, int count, bool quiet,
               char (&why)[settings_why_length + 1]) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        std::snprintf(why, sizeof why, "no pipe for the adapters' loader: %s",
                      std::strerror(errno));
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    if (quiet) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int signal_number : {SIGTERM, SIGHUP, SIGINT, SIGPIPE})
        sigaddset(&defaults, signal_number);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(
        &attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    const char* argv[] = {"sh",        "-c",   reader, "settings", program_invocation_short_name,
                          adapter_dir, nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, "/bin/sh", &actions, &attributes,
                                    const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        std::snprintf(why, sizeof why, "sh could not be started: %s", std::strerror(spawned));
        return false;
    }
    field_reader fields;
    const bool in_time = read_fields(out[0], pid, count, &fields);
    close(out[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) break;
    if (!in_time) {
        std::snprintf(why, sizeof why, "reading adapters.conf took more than %d seconds",
                      reader_seconds);
        return false;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::snprintf(why, sizeof why, "the adapters' loader refused adapters.conf");
        return false;
    }
    if (fields.too_long || fields.field != count) {
        std::snprintf(why, sizeof why, "a value in adapters.conf is longer than %d bytes",
                      setting_value_length);
        return false;
    }
    return true;
}

}  // namespace

bool settings_read(const char* adapter_dir, setting* settings, int count, bool quiet,
                   char (&why)[settings_why_length + 1]) {
    why[0] = '\0';
    if (count < 0 || count > settings_read_capacity || !make_reader(settings, count)) {
        std::snprintf(why, sizeof why, "settings asked for that are no variables");
        return false;
    }
    bool all_in_environment = true;
    for (int i = 0; i < count; ++i) {
        setting& s = settings[i];
        const char* value = std::getenv(s.name);
        s.set = value != nullptr;
        s.value[0] = '\0';
        if (value == nullptr) {
            all_in_environment = false;
        } else if (std::strlen(value) > static_cast<size_t>(setting_value_length)) {
            std::snprintf(why, sizeof why, "%s in the environment is longer than %d bytes", s.name,
                          setting_value_length);
            return false;
        } else {
            std::memcpy(s.value, value, std::strlen(value) + 1);
        }
    }
    if (all_in_environment) return true;

    char loader[setting_value_length + 1];
    const int length = std::snprintf(loader, sizeof loader, "%s/adapter-lib.sh", adapter_dir);
    if (length < 0 || length >= static_cast<int>(sizeof loader) || access(loader, R_OK) != 0) {
        std::snprintf(why, sizeof why, "no adapter-lib.sh to read adapters.conf with in %.200s",
                      adapter_dir);
        return false;
    }
    if (!read_file(adapter_dir, count, quiet, why)) return false;
    for (int i = 0; i < count; ++i) {
        if (settings[i].set) continue;
        settings[i].set = from_file[i].set;
        std::memcpy(settings[i].value, from_file[i].value, sizeof settings[i].value);
    }
    return true;
}
