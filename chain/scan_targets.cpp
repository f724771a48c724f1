/*
 * Turns the command line into absolute targets, then walks them into a flat list of files and a
 * list of what could not be looked into. Each file keeps the index of its target, so the vector
 * targets_parse filled must stay unchanged while the outcome is in use. Nothing met in the walk is
 * dropped silently: what is neither a regular file nor a readable directory becomes a line in
 * unscannable, which the caller's verdict depends on.
 */
#include "chain/scan_targets.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "chain/mark.h"
#include "chain/visible_name.h"

namespace {

// True when something, a link included, is at path.
bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// True when text ends with end.
bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// What kind of entry a mode is, for the line about one not scanned.
const char* kind_of(mode_t mode) {
    if (S_ISLNK(mode)) return "a link";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    return "not a regular file";
}

// Adds every entry below the directory path (relative below its target) to out.
void walk_dir(size_t target, const std::string& path, const std::string& relative,
              walk_outcome* out) {
    // O_NOFOLLOW and O_DIRECTORY make the open fail on a link or special file, which is then
    // reported below.
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    DIR* dir = fd < 0 ? nullptr : fdopendir(fd);
    if (dir == nullptr) {
        if (fd >= 0) close(fd);
        out->unscannable.push_back((relative.empty() ? "." : relative) + ": cannot be read (" +
                                   std::strerror(errno) + ")");
        return;
    }
    // Names are gathered first so they can be sorted. The directory stays open through the
    // recursion, since fstatat needs it, so each level holds one descriptor.
    std::vector<std::string> names;
    while (const struct dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string below = relative.empty() ? name : relative + "/" + name;
        struct stat st;
        if (fstatat(dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            out->unscannable.push_back(below + ": cannot be read (" + std::strerror(errno) + ")");
        } else if (S_ISDIR(st.st_mode)) {
            walk_dir(target, path + "/" + name, below, out);
        } else if (S_ISREG(st.st_mode)) {
            out->files.push_back({target, below, path + "/" + name});
        } else {
            out->unscannable.push_back(below + ": " + kind_of(st.st_mode));
        }
    }
    closedir(dir);
}

}  // namespace

bool targets_parse(const std::vector<std::string>& args, const std::string& cwd,
                   std::vector<std::string>* targets, std::string* why) {
    targets->clear();
    for (const std::string& arg : args) {
        const bool names_path =
            (arg.size() > 1 && arg[0] == '/' && arg.find('/', 1) != std::string::npos) ||
            arg.find('.') != std::string::npos;
        if (!names_path) {
            if (arg.size() > 1 && arg[0] == '/' && !exists(arg)) continue;
            if (arg.size() > 1 && arg[0] == '-') continue;
        }
        std::string target = arg;
        if (ends_with(target, "/*.*"))
            target.resize(target.size() - 4);
        else if (ends_with(target, "*.*"))
            target.resize(target.size() - 3);
        if (target.empty()) target = arg[0] == '/' ? "/" : ".";
        const std::string full = target[0] == '/' ? target : cwd + "/" + target;
        // A dangling link passes here, as lstat looks at the link itself; the walk then reports
        // it.
        if (!exists(full)) {
            *why = "nothing to scan at " + target;
            return false;
        }
        targets->push_back(full);
    }
    if (targets->empty()) {
        *why = "usage: scan [/switches] DIRECTORY/*.*";
        return false;
    }
    return true;
}

void targets_walk(const std::vector<std::string>& targets, walk_outcome* outcome) {
    *outcome = walk_outcome{};
    for (size_t i = 0; i < targets.size(); ++i) {
        struct stat st;
        // Everything but a regular file goes to walk_dir, where a link or a vanished target fails
        // to open and so is reported.
        if (lstat(targets[i].c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            const size_t slash = targets[i].rfind('/');
            outcome->files.push_back({i, targets[i].substr(slash + 1), targets[i]});
        } else {
            walk_dir(i, targets[i], "", outcome);
        }
    }
}

bool targets_marked(const std::vector<std::string>& targets) {
    for (const std::string& target : targets) {
        DIR* dir = opendir(target.c_str());
        if (dir == nullptr) continue;
        bool marked = false;
        while (const struct dirent* entry = readdir(dir)) {
            // Leaving out the terminating NUL makes this a prefix match. Only a real directory
            // counts as a mark, not a file or link named like one.
            if (std::strncmp(entry->d_name, mark_prefix, sizeof mark_prefix - 1) != 0) continue;
            struct stat st;
            if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISDIR(st.st_mode))
                marked = true;
        }
        closedir(dir);
        if (marked) return true;
    }
    return false;
}

std::string targets_shown(const std::string& relative) {
    // The door's local view draws code page 437, no UTF-8.
    return visible_name_of(relative, false);
}
