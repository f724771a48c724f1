// tormali-clamd-edit [--check] CLAMD.CONF [KEY VALUE]...: the work of the
// sysop's tormali-clamd-conf, which reads the adapters' caps from
// adapters.conf and hands them over in the environment. Sets in the
// clamd.conf what the scan needs of the daemon, then the KEY VALUE pairs
// given (a socket, a database directory...). The file as it was is kept
// beside it (CLAMD.CONF.tormali-bak, or .tormali-bak.N when that exists);
// each change is named; a file that already fits is left alone. --check
// says what would change and touches nothing.
//
// Exit status: 0 done (or nothing to change), 1 --check found changes,
// 2 wrong use or the file cannot be read or written.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "chain/clamd_conf_edit.h"
#include "chain/file_copy.h"

namespace {

constexpr char name[] = "tormali-clamd-conf";
constexpr int status_done = 0;
constexpr int status_changes = 1;
constexpr int status_refused = 2;

int say(const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", name, text.c_str());
    return status_refused;
}

int usage() {
    std::fprintf(stderr, "usage: %s [--check] CLAMD.CONF [KEY VALUE]...\n", name);
    return status_refused;
}

// A cap of the adapters' from the environment, which their loader checked.
bool cap(const char* variable, uint64_t* value) {
    const char* text = std::getenv(variable);
    char* end = nullptr;
    errno = 0;
    const unsigned long long number = text != nullptr ? std::strtoull(text, &end, 10) : 0;
    if (text == nullptr || *text == '\0' || *end != '\0' || errno != 0 || number == 0) return false;
    *value = number;
    return true;
}

// A clamd.conf key: a word of letters and digits, starting with a letter.
bool is_key(const std::string& key) {
    if (key.empty() || !std::isalpha(static_cast<unsigned char>(key[0]))) return false;
    for (char c : key)
        if (!std::isalnum(static_cast<unsigned char>(c))) return false;
    return true;
}

// One line of printable text.
bool is_value(const std::string& value) {
    if (value.empty()) return false;
    for (char c : value)
        if (!std::isprint(static_cast<unsigned char>(c))) return false;
    return true;
}

// The first name beside path free for the file as it was.
std::string backup_name(const std::string& path) {
    std::string backup = path + ".tormali-bak";
    struct stat st {};
    for (int n = 1; lstat(backup.c_str(), &st) == 0; ++n) backup = path + ".tormali-bak." + std::to_string(n);
    return backup;
}

// Writes text over the file at path in one step (a clamd starting meanwhile
// reads the old file or the new one whole), with the old one's owner and
// mode, after keeping the old one at backup.
bool replace(const std::string& path, const std::string& text, const std::string& backup) {
    struct stat old {};
    if (stat(path.c_str(), &old) != 0) return false;
    const std::string directory = path.substr(0, path.rfind('/'));
    std::string temporary = directory + "/.tormali-clamd-conf.XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0) return false;
    bool done = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                fchmod(fd, old.st_mode & 07777) == 0;
    // A file not the editor's to give away stays the editor's.
    if (done && fchown(fd, old.st_uid, old.st_gid) != 0) errno = 0;
    done = close(fd) == 0 && done;
    done = done && file_copy(path.c_str(), backup.c_str()) && chmod(backup.c_str(), old.st_mode & 07777) == 0;
    if (done && chown(backup.c_str(), old.st_uid, old.st_gid) != 0) errno = 0;
    done = done && rename(temporary.c_str(), path.c_str()) == 0;
    if (!done) unlink(temporary.c_str());
    return done;
}

}  // namespace

int main(int argc, char** argv) {
    int at = 1;
    const bool check_only = at < argc && std::strcmp(argv[at], "--check") == 0;
    if (check_only) ++at;
    if (at >= argc || argv[at][0] == '-' || (argc - at - 1) % 2 != 0) return usage();
    clamd_caps caps{};
    if (!cap("TORMALI_SIZE_CAP", &caps.size) || !cap("TORMALI_FILE_CAP", &caps.files) ||
        !cap("TORMALI_DEPTH_CAP", &caps.depth) || !cap("TORMALI_TIME_CAP", &caps.time_cap_s))
        return say("the adapters' caps are not set (run as tormali-clamd-conf)");
    std::vector<clamd_need> needs = clamd_needs(caps);
    for (int i = at + 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i], value = argv[i + 1];
        if (!is_key(key)) return say("not a clamd.conf key: " + key);
        if (!is_value(value)) return say("the value of " + key + " must be one line of printable text");
        std::string why;
        if (!clamd_needs_add(&needs, key, value, &why)) return say(why);
    }

    struct stat st {};
    char real[PATH_MAX];
    if (stat(argv[at], &st) != 0 || !S_ISREG(st.st_mode) || access(argv[at], R_OK) != 0 ||
        realpath(argv[at], real) == nullptr)
        return say(std::string(argv[at]) + " is no file that can be read");
    // The real file is edited, not a link to it.
    const std::string conf = real;
    std::ifstream in(conf, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in) return say(conf + " could not be read");

    std::vector<std::string> changes;
    const std::string edited = clamd_conf_edit(text.str(), needs, &changes);
    if (changes.empty()) {
        std::printf("%s: nothing to change\n", conf.c_str());
        return status_done;
    }
    for (const std::string& change : changes) std::printf("%s: %s\n", conf.c_str(), change.c_str());
    if (check_only) {
        std::printf("%s: not changed (--check)\n", conf.c_str());
        return status_changes;
    }
    const std::string backup = backup_name(conf);
    if (!replace(conf, edited, backup)) return say(conf + " could not be rewritten");
    std::printf("%s: changed; as it was: %s. Restart the clamd that reads it.\n", conf.c_str(), backup.c_str());
    return status_done;
}
