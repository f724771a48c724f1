/*
 * Makes, fills and removes the mark directory; the three steps share nothing but the path that
 * mark_make writes into the caller's buffer.
 */
#include "chain/mark.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "chain/file_copy.h"
#include "chain/report.h"

bool mark_make(const char* dest, char (&path)[mark_path_length + 1], const char** name) {
    const int length = std::snprintf(path, sizeof path, "%s/%sXXXXXX", dest, mark_prefix);
    // A cut-off path would lack some of the X's mkdtemp needs, so it is refused.
    if (length <= 0 || length >= static_cast<int>(sizeof path)) return false;
    if (mkdtemp(path) == nullptr) return false;
    *name = std::strrchr(path, '/') + 1;
    return true;
}

void mark_fill(const char* path, const char* archive, const char* ext, uint64_t size_cap) {
    struct stat st;
    if (stat(archive, &st) != 0 || !S_ISREG(st.st_mode)) return;
    // An archive of exactly size_cap bytes still goes in.
    if (static_cast<uint64_t>(st.st_size) > size_cap) {
        report_say("the archive is larger than the size cap; it is not left for the scan");
        return;
    }
    char copy[mark_path_length + 1];
    const int length = std::snprintf(copy, sizeof copy, "%s/archive.%s", path, ext);
    if (length <= 0 || length >= static_cast<int>(sizeof copy)) return;
    // A hard link cannot cross file systems; the copy covers that.
    if (link(archive, copy) == 0) return;
    if (!file_copy(archive, copy)) report_say("cannot copy the archive for the scan");
}

bool mark_remove(const char* path) {
    // rmdir takes only an empty directory, so a mark already holding the archive stays and the
    // answer is false.
    return rmdir(path) == 0;
}
