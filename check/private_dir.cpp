/*
 * Makes and removes the on-disk area of one archive's test, leaving its name, ownership and
 * sweeping to the owned_area calls. Making records the struct's address in a file-wide pointer and
 * removing clears it, so the way out on a stop can clean up without being handed anything.
 */
#include "check/private_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "chain/owned_area.h"

namespace {

constexpr char area_kind[] = "tormali-check";

// The directory in use, for a stop.
private_dir* current = nullptr;

}  // namespace

int private_dir_sweep(const std::string& base) {
    return base.empty() ? 0 : owned_area_sweep(base.c_str(), area_kind);
}

bool private_dir_make(const std::string& base, private_dir* dir, std::string* why) {
    char top[owned_area_path_capacity];
    if (!owned_area_make(base.c_str(), area_kind, top)) {
        *why = "no private directory could be made under " + base + ": " + std::strerror(errno);
        return false;
    }
    dir->top = top;
    // Set before the steps that can still fail, so a stop finds a half-filled directory too. The
    // struct is held by address and must stay in place until removed.
    current = dir;
    dir->work = dir->top + "/work";
    // The adapters' TMPDIR is the directory itself: their scratch lies
    // beside the work directory, one directory fewer to make and remove.
    dir->tmp = dir->top;
    dir->report = dir->top + "/report";
    if (mkdir(dir->work.c_str(), 0700) != 0 ||
        (dir->report_fd = open(dir->report.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600)) < 0) {
        *why = "the private directory " + dir->top + " could not be filled: " + std::strerror(errno);
        // The reason is built first, since the removal may change errno.
        private_dir_remove(dir);
        return false;
    }
    return true;
}

void private_dir_remove(private_dir* dir) {
    if (dir->report_fd >= 0) close(dir->report_fd);
    dir->report_fd = -1;
    if (!dir->top.empty()) {
        owned_area_remove(dir->top.c_str());
        dir->top.clear();
    }
    if (current == dir) current = nullptr;
}

void private_dir_remove_current() {
    if (current != nullptr) private_dir_remove(current);
}
