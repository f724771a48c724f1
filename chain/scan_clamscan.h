// clamscan, where no daemon can be used: run through the chain's runner
// with the switches that make it alert rather than pass over what it could
// not look into, and the version of the database it loads.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct clamscan_settings {
    std::string database;  // TORMALI_CLAM_DATABASE: a directory or one file
    uint64_t size_cap;     // the largest file, and most bytes, it scans
    uint64_t depth_cap;    // directory levels; it is told to descend two more
    double deadline;       // chain_now() time it is stopped at
};

struct clamscan_result {
    bool started = false;
    int status = -1;  // as chain_run counts it
    bool timed_out = false;
    bool stopped = false;
    std::vector<std::string> answers;  // its standard output: "PATH: ANSWER"
    std::string engine;                // the engine's version, from its summary
    std::vector<std::string> said;     // its standard error
};

// Runs clamscan (the first on PATH) over the targets, its temporary files
// in a directory of its own under TMPDIR, removed on every way out.
void clamscan_run(const std::vector<std::string>& targets, const clamscan_settings& settings,
                  clamscan_result* result);

// The version of the engine and of the signatures in database, as
// clamscan --version says it ("ClamAV 1.4.6/27000/date"): the engine's
// version as a scan's summary gave it, the signatures' from the headers of
// the official files ("ClamAV-VDB:date:version:..."), which costs no
// process. Without the engine's version, clamscan --version itself. Empty
// when nothing tells.
std::string clamscan_database_line(const std::string& database, const std::string& engine,
                                   double deadline);

// The full path of a program on PATH; empty when none is there.
std::string clamscan_find_program(const char* name);
