#include "check/private_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace {

// The directory in use, for a stop.
private_dir* current = nullptr;

// Empties the directory open at fd, then closes it. An entry that will not
// open as a directory is unlinked as it is; so a link is removed, never
// followed.
void empty_at(int fd) {
    DIR* listing = fdopendir(fd);
    if (listing == nullptr) {
        close(fd);
        return;
    }
    while (dirent* entry = readdir(listing)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        if (unlinkat(fd, name, 0) == 0) continue;
        // A directory the tools left without write or search right is
        // ours to open up again before it is emptied.
        fchmodat(fd, name, 0700, 0);
        const int child = openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child >= 0) empty_at(child);
        unlinkat(fd, name, AT_REMOVEDIR);
    }
    closedir(listing);
}

// A tree deeper than the descriptors allow is left to rm.
void remove_with_rm(const std::string& top) {
    const char* argv[] = {"rm", "-rf", "--", top.c_str(), nullptr};
    pid_t pid;
    if (posix_spawnp(&pid, "rm", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0)
        return;
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

bool private_dir_make(const std::string& base, private_dir* dir, std::string* why) {
    std::string templ = base + "/tormali-check.XXXXXX";
    if (mkdtemp(templ.data()) == nullptr) {
        *why = "no private directory could be made under " + base + ": " + std::strerror(errno);
        return false;
    }
    dir->top = templ;
    current = dir;
    dir->work = dir->top + "/work";
    dir->tmp = dir->top + "/tmp";
    dir->report = dir->top + "/report";
    if (mkdir(dir->work.c_str(), 0700) != 0 || mkdir(dir->tmp.c_str(), 0700) != 0 ||
        (dir->report_fd = open(dir->report.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600)) < 0) {
        *why = "the private directory " + dir->top + " could not be filled: " + std::strerror(errno);
        private_dir_remove(dir);
        return false;
    }
    return true;
}

void private_dir_remove(private_dir* dir) {
    if (dir->report_fd >= 0) close(dir->report_fd);
    dir->report_fd = -1;
    if (!dir->top.empty()) {
        const int fd = open(dir->top.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) empty_at(fd);
        if (rmdir(dir->top.c_str()) != 0 && errno != ENOENT) remove_with_rm(dir->top);
        dir->top.clear();
    }
    if (current == dir) current = nullptr;
}

void private_dir_remove_current() {
    if (current != nullptr) private_dir_remove(current);
}
