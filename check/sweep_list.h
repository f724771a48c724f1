// What a sweep tests: every regular file under the directories given, at
// any depth, in the order of their paths. A link is not followed and a
// special file (FIFO, device, socket) is not opened: both are skipped with
// a word. A directory that cannot be read hides what it holds, so it is
// not checked.
#pragma once
#include <string>
#include <vector>

struct sweep_entry {
    std::string path;
    std::string why;  // empty: a file to test; else why it is skipped or not checked
};

struct sweep_listing {
    std::vector<std::string> files;
    std::vector<sweep_entry> skipped;      // links and special files
    std::vector<sweep_entry> unreadable;   // not checked: what could not be looked at
};

// Lists what the roots hold; a root that is a file is listed itself.
void sweep_list(const std::vector<std::string>& roots, sweep_listing* listing);
