#include "check/check_settings.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

extern char** environ;

namespace {

constexpr char default_record[] = "TORMALI.JSONL";

// The file is the sysop's sh, read by the adapters' own loader, so this
// program sees the values they would; each is printed with "=" before it
// when set, so that set-but-empty and unset differ, and ends in a NUL.
constexpr char reader[] =
    "adapter_name=tormali-check adapter_dir=$1 adapter_self=$1/tormali-check\n"
    ". \"$1/adapter-lib.sh\" && adapter_load_config || exit 1\n"
    "printf '%s%s\\0%s%s\\0' \"${TORMALI_CHECK_DIR+=}\" \"${TORMALI_CHECK_DIR-}\" "
    "\"${TORMALI_CHECK_RECORD+=}\" \"${TORMALI_CHECK_RECORD-}\"\n";

// A value as set (its "=" first), or unset.
struct setting {
    bool set = false;
    std::string value;
};

setting from_environment(const char* name) {
    setting s;
    if (const char* value = std::getenv(name)) {
        s.set = true;
        s.value = value;
    }
    return s;
}

setting from_field(const std::string& field) {
    setting s;
    if (!field.empty() && field[0] == '=') {
        s.set = true;
        s.value = field.substr(1);
    }
    return s;
}

// Runs the reader; false when the file could not be read.
bool read_file(const std::string& adapter_dir, setting* dir, setting* record) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const char* argv[] = {"sh", "-c", reader, "tormali-check", adapter_dir.c_str(), nullptr};
    pid_t pid;
    const int spawned = posix_spawn(&pid, "/bin/sh", &actions, nullptr,
                                    const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(out[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        text.append(buffer, static_cast<size_t>(got));
    }
    close(out[0]);
    if (spawned != 0) return false;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return false;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
    const size_t first = text.find('\0');
    if (first == std::string::npos || text.find('\0', first + 1) != text.size() - 1) return false;
    *dir = from_field(text.substr(0, first));
    *record = from_field(text.substr(first + 1, text.size() - first - 2));
    return true;
}

}  // namespace

bool check_settings_read(const std::string& adapter_dir, check_settings* settings, std::string* why) {
    setting dir = from_environment("TORMALI_CHECK_DIR");
    setting record = from_environment("TORMALI_CHECK_RECORD");
    if (!dir.set || !record.set) {
        setting file_dir, file_record;
        if (!read_file(adapter_dir, &file_dir, &file_record)) {
            *why = "the adapters' settings could not be read";
            return false;
        }
        if (!dir.set) dir = file_dir;
        if (!record.set) record = file_record;
    }
    if (!dir.value.empty()) {
        settings->base = dir.value;
    } else {
        const char* tmpdir = std::getenv("TMPDIR");
        settings->base = tmpdir != nullptr && tmpdir[0] == '/' ? tmpdir : "/tmp";
    }
    settings->record = record.set ? record.value : default_record;
    return true;
}
