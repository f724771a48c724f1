// tormali-check -r: a sweep of a file area. Every regular file under the
// directories is tested as a single call tests it (the same chain, verdict
// rules, record and line or JSON object), N at a time, each in a process
// of its own forked from this one, so that nothing of one test's state
// reaches another. Each job gets TORMALI_CLAMD_SPREAD=<its job number>, so
// the scanner spreads the work over pooled daemons. A stop (TERM, INT,
// HUP) is passed to every job at once, each ends its tools and removes its
// directory, and this program then ends by the same signal.
#pragma once
#include <string>
#include <vector>

#include "check/archive_check.h"
#include "check/check_settings.h"

struct sweep_options {
    int jobs = 1;
    bool json = false;
};

// Sweeps the roots, writes each file's answer to standard output as it
// comes, then the summary; answers the exit status (sweep_summary_status).
int sweep_run(const check_context& context, const check_settings& settings,
              const std::vector<std::string>& roots, const sweep_options& options);
