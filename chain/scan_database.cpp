/*
 * Boils the state of a signature database down to a short digest, so a changed, added or removed
 * file gives a different key. One line per directory entry is gathered, sorted, joined and handed
 * to notes_digest. Contents are never read, only what stat tells.
 */
#include "chain/scan_database.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "chain/clamd_notes.h"

namespace {

// One line of what the digest covers: "NAME SIZE SECONDS.NANOSECONDS".
std::string entry_line(const std::string& name, const struct stat& st) {
    // A file a.ndb of 120 bytes, changed at 5 s and 7 ns, gives "a.ndb 120 5.7".
    return name + " " + std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
           std::to_string(st.st_mtim.tv_nsec) + "\n";
}

}  // namespace

bool database_digest(const std::string& dir, std::string* hex, time_t* newest) {
    struct stat st;
    if (stat(dir.c_str(), &st) != 0) return false;
    std::vector<std::string> lines;
    *newest = 0;
    if (S_ISDIR(st.st_mode)) {
        DIR* d = opendir(dir.c_str());
        if (d == nullptr) return false;
        while (const struct dirent* entry = readdir(d)) {
            const std::string name = entry->d_name;
            struct stat file;
            // Flag 0 follows links, so a linked database file counts with its target's size and
            // time. An entry gone since readdir named it is passed over.
            if (name == "." || name == ".." || fstatat(dirfd(d), name.c_str(), &file, 0) != 0)
                continue;
            lines.push_back(entry_line(name, file));
            *newest = std::max(*newest, file.st_mtim.tv_sec);
        }
        closedir(d);
    } else {
        lines.push_back(entry_line(dir, st));
        *newest = st.st_mtim.tv_sec;
    }
    // readdir promises no order; unsorted, the same files could give different digests.
    std::sort(lines.begin(), lines.end());
    std::string all;
    for (const std::string& line : lines) all += line;
    *hex = notes_digest(all);
    // An empty digest counts as failure, though newest is already set by then.
    return !hex->empty();
}
