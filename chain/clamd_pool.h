// The daemons a scan may use: the clamd.conf files TORMALI_CLAMD_CONF
// names, tried in turn. A daemon counts only once it has answered the
// canaries right (or did so less than a minute ago, as the private cache
// notes); one that does not answer is noted down and passed over for a
// minute. A virus named by any daemon is a virus.
#pragma once
#include <string>
#include <vector>

#include "chain/clamd_conf.h"
#include "chain/scan_answer.h"
#include "chain/scan_targets.h"

// How long the first answer (VERSION) may take once connected.
constexpr int clamd_answer_timeout_ms = 3000;

// The clamd.conf files of setting (colon-separated, like PATH), empty
// entries left out, the list started at entry spread modulo its length.
std::vector<std::string> pool_confs(const std::string& setting, unsigned long spread);

struct pool_timeouts {
    int connect_ms;
    int answer_ms;
};

struct pool_verdict {
    bool used = false;                 // a daemon's answer counts (a trusted one, or a virus named)
    bool trusted = false;              // that daemon passed the canaries, now or a minute ago
    std::string engine;                // "local clamd" or "remote clamd"
    std::string daemon;                // its socket or host:port
    std::string version;               // its VERSION answer
    clamd_conf conf;                   // its clamd.conf
    answer_tally tally;                // its answers for the walked files
    std::vector<std::string> lines;    // those answers for the console, "PATH: ANSWER"
    std::vector<std::string> reasons;  // why daemons before it were passed over
    bool stopped = false;              // a stop request ended the scan
};

// Scans the walked files with the first daemon of confs that can be
// used (with no files: finds that daemon). Canaries go first in the same
// session unless the daemon is trusted.
void pool_scan(const std::vector<std::string>& confs, const std::vector<std::string>& targets,
               const walk_outcome& walk, const pool_timeouts& timeouts, double deadline,
               pool_verdict* verdict);
