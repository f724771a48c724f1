#include "check/record_place.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

constexpr char record_name[] = "TORMALI.JSONL";
constexpr mode_t state_dir_mode = 0700;

// An absolute path from the variable; empty when unset, empty or relative,
// which the base directory rules say to ignore.
std::string absolute_from(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && value[0] == '/' ? value : "";
}

// The user's state directory, without its last slash.
std::string state_home() {
    std::string base = absolute_from("XDG_STATE_HOME");
    if (!base.empty()) return base;
    std::string home = absolute_from("HOME");
    if (home.empty()) {
        const passwd* account = getpwuid(getuid());
        if (account != nullptr && account->pw_dir != nullptr && account->pw_dir[0] == '/')
            home = account->pw_dir;
    }
    if (home.empty()) return "";
    while (home.size() > 1 && home.back() == '/') home.pop_back();
    return (home == "/" ? "" : home) + "/.local/state";
}

// Makes each missing directory of dir (mode 0700); those there are kept as
// they are. False with the errno of the one that could not be made.
bool make_directories(const std::string& dir, int* error) {
    for (size_t at = 1; at <= dir.size(); ++at) {
        if (at < dir.size() && dir[at] != '/') continue;
        const std::string part = dir.substr(0, at);
        if (mkdir(part.c_str(), state_dir_mode) != 0 && errno != EEXIST) {
            *error = errno;
            return false;
        }
    }
    struct stat st;
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        *error = ENOTDIR;
        return false;
    }
    return true;
}

}  // namespace

bool record_place_default(std::string* path, std::string* why) {
    const std::string base = state_home();
    if (base.empty()) {
        *why = "no home directory for the record (set XDG_STATE_HOME or TORMALI_CHECK_RECORD)";
        return false;
    }
    const std::string dir = base + "/tormali";
    int error = 0;
    if (!make_directories(dir, &error)) {
        *why = "cannot make " + dir + " for the record: " + std::strerror(error);
        return false;
    }
    *path = dir + "/" + record_name;
    return true;
}
