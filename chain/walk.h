// The walk of an extraction: everything an archive unpacked to, held to one
// budget of size, files, depth and time for every level, with links and
// special files removed and every archive found inside any file (of any
// format, anywhere in its bytes) unpacked the same way, level by level.
// Whatever keeps the extraction from being known complete is reported
// (chain/report.h).
#pragma once
#include <cstdint>

struct walk_caps {
    uint64_t size_cap;  // most bytes all levels together may hold
    uint64_t file_cap;  // most files all levels together may hold
    int depth_cap;      // most directory levels a file may lie below the root
    double deadline;    // chain_now() seconds when the walk stops unfinished
    int time_cap;       // the seconds the deadline was set from, for the reason
};

struct walk_totals {
    uint64_t files;  // counted so far, every level
    uint64_t bytes;
};

// Walks the directory root, whose top-level entries skip_names (a list
// ended by null, or null: the mark, the caller's file kept whole) are the
// chain's own, and sets *totals to what it holds in the end.
// Returns early, unfinished, when a stop was asked for (chain_stop_signal).
void walk_extraction(const char* root, const char* const* skip_names, const walk_caps& caps,
                     walk_totals* totals);
