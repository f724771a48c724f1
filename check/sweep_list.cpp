/*
 * Walks each root with nftw and sorts what it meets into files to test, entries skipped and
 * entries unreadable. The callback reaches the caller's listing through a file-wide pointer set
 * only during the walk, so two listings cannot be made at once.
 */
#include "check/sweep_list.h"

#include <ftw.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// Descriptors nftw may hold open at once.
constexpr int walk_descriptors = 64;

// The listing being made: nftw's callback takes no context of its own.
sweep_listing* being_made = nullptr;

int take_entry(const char* path, const struct stat* st, int type, FTW*) {
    switch (type) {
        case FTW_F:
            if (S_ISREG(st->st_mode))
                being_made->files.push_back(path);
            else
                being_made->skipped.push_back({path, "not a regular file"});
            break;
        case FTW_SL:
        case FTW_SLN: being_made->skipped.push_back({path, "a link, not followed"}); break;
        case FTW_DNR: being_made->unreadable.push_back({path, "the directory cannot be read"}); break;
        case FTW_NS: being_made->unreadable.push_back({path, "it cannot be looked at"}); break;
        default: break;
    }
    // Zero keeps the walk going, so one unreadable entry does not hide its neighbours.
    return 0;
}

}  // namespace

void sweep_list(const std::vector<std::string>& roots, sweep_listing* listing) {
    being_made = listing;
    for (const std::string& root : roots) {
        errno = 0;
        if (nftw(root.c_str(), take_entry, walk_descriptors, FTW_PHYS) != 0)
            listing->unreadable.push_back({root, std::string("cannot read it: ") + std::strerror(errno)});
    }
    being_made = nullptr;
    // Overlapping roots such as a and a/b both yield a/b/x. Unique drops only adjacent equals, so
    // the sort must come first; paths are compared as spelled, so ./a/b/x would stay as well.
    std::sort(listing->files.begin(), listing->files.end());
    listing->files.erase(std::unique(listing->files.begin(), listing->files.end()), listing->files.end());
}
