// Unpacking one archive of a known format with the Debian tool that opens
// it completely, and what that tool's result means: complete, or not, and
// why.
#pragma once
#include <cstdint>

#include "chain/format.h"

constexpr int extract_why_length = 255;

struct extract_budget {
    uint64_t bytes_left;  // most bytes it may unpack to
    uint64_t files_left;  // most files it may unpack to
    double deadline;      // chain_now() seconds when the tool is stopped
};

struct extract_outcome {
    int tool_status;  // the tool's result as chain_run gives it
    bool complete;    // every member was written, none hidden or left out
    // Why not, for the sysop and the record: "locked with a password",
    // "it holds 12000 files, more than the file cap allows" ...
    char why[extract_why_length + 1];
    // A cap (size, files, disk) rather than the archive stopped it.
    bool over_cap;
    // Refused before anything was written: a name in it that would climb
    // out of the directory or that its tool cannot handle, or declared
    // totals past the budget.
    bool refused;
    bool timed_out;
};

// Unpacks the archive of the given format that starts offset bytes into
// the file at archive (a name of the chain's own: no character of it can be
// a switch or a pattern) into dest, an existing empty directory, within the
// budget. origin is the caller's archive as it lies in the file area (its
// later volumes are looked for beside it), or null for an archive found
// inside an extraction. Its members land
// under names of their own: two that would take one path are both kept
// or the outcome is not complete. Tool output goes to the console (this
// program's standard error).
void extract_archive(archive_format format, const char* archive, uint64_t offset,
                     const char* origin, const char* dest, const extract_budget& budget,
                     extract_outcome* outcome);
