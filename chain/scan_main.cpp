// tormali-scan: the door's "scan /nomem DIR/*.*", answered by ClamAV, as
// the scan adapter hands it over.
//
//   tormali-scan [/switches] TARGET...   0 clean, 1 a virus, 2 not checked
//   tormali-scan --database              the key of the signatures in use
//
// 0 only when every file went through the signatures. A daemon of the
// clamd.conf files TORMALI_CLAMD_CONF names is asked first (its unix socket
// gets each file's descriptor, its TCP port each file's bytes), its answer
// counting once it has answered the canaries right; else clamscan with
// TORMALI_CLAM_DATABASE. Lines for the door's record go to TORMALI_REPORT.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "chain/clamd_connect.h"
#include "chain/clamd_pool.h"
#include "chain/program_stops.h"
#include "chain/report.h"
#include "chain/runner.h"
#include "chain/scan_answer.h"
#include "chain/scan_clamscan.h"
#include "chain/scan_database.h"
#include "chain/scan_targets.h"
#include "chain/tool_report.h"

namespace {

constexpr int exit_clean = 0;
constexpr int exit_virus = 1;
constexpr int exit_not_checked = 2;
// --database: the key printed, but a daemon may not have loaded it yet.
constexpr int exit_not_settled = 1;
// Seconds past a daemon's SelfCheck interval before a changed database is
// surely loaded.
constexpr int reload_margin_seconds = 60;

struct scan_settings {
    std::vector<std::string> confs;
    std::string database;
    uint64_t size_cap;
    uint64_t depth_cap;
    uint64_t time_cap;
};

// A whole number above zero from the environment, or the fallback when
// unset; false for anything else.
bool read_count(const char* name, uint64_t fallback, uint64_t* value) {
    const char* text = std::getenv(name);
    if (text == nullptr) {
        *value = fallback;
        return true;
    }
    char* end = nullptr;
    const unsigned long long parsed = std::strtoull(text, &end, 10);
    if (text[0] < '1' || text[0] > '9' || *end != '\0') {
        std::string line = std::string(name) + " is not a whole number above zero: " + text;
        report_say(line.c_str());
        return false;
    }
    *value = parsed;
    return true;
}

// A variable of the environment, or fallback when it is unset.
std::string env_or(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : fallback;
}

// Reads the settings the adapters exported; false, said, for a cap that is no number.
bool read_settings(scan_settings* s) {
    // Unset means the stock clamd.conf; set but empty, never a daemon.
    const std::string confs = env_or("TORMALI_CLAMD_CONF", "/etc/clamav/clamd.conf");
    const std::string spread = env_or("TORMALI_CLAMD_SPREAD", "0");
    s->confs = pool_confs(confs, std::strtoul(spread.c_str(), nullptr, 10));
    s->database = env_or("TORMALI_CLAM_DATABASE", "/var/lib/clamav");
    if (s->database.empty()) s->database = "/var/lib/clamav";
    return read_count("TORMALI_SIZE_CAP", 209715200, &s->size_cap) &&
           read_count("TORMALI_DEPTH_CAP", 12, &s->depth_cap) &&
           read_count("TORMALI_TIME_CAP", 60, &s->time_cap);
}

// Says why the archive is not known to be clean, or why a daemon was not
// used, and keeps it for the record.
void reason(const std::string& why) {
    report_say(why.c_str());
    report_record("reason", why.c_str());
}

// True when the door's record already holds a reason: whatever an
// extractor told it counts as its mark does, even where no mark could be
// made (a disk too full for one).
bool told_incomplete() {
    const char* path = std::getenv("TORMALI_REPORT");
    if (path == nullptr || path[0] == '\0') return false;
    std::FILE* file = std::fopen(path, "re");
    if (file == nullptr) return false;
    static tool_report told;
    read_tool_report(file, &told);
    std::fclose(file);
    return told.reason_count > 0;
}

// Shows a scanner's line on the console: control bytes made harmless.
void show(const std::string& line) {
    std::fprintf(stderr, "%s\n", targets_shown(line).c_str());
}

// clamscan's line with the target's path taken off the front.
std::string relative_line(const std::string& line, const std::vector<std::string>& targets) {
    for (const std::string& target : targets) {
        const std::string prefix = target == "/" ? "/" : target + "/";
        if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
    }
    return line;
}

// The verdict once the scanner named no virus; what the walk and the
// extraction said can still keep it from clean.
int without_virus(const answer_tally& tally, const std::string& failed, const walk_outcome& walk,
                  const std::vector<std::string>& targets, bool incomplete) {
    if (tally.unscanned) {
        reason("some files could not be scanned (encrypted, or past a scan limit)");
        return exit_not_checked;
    }
    if (!failed.empty()) {
        reason(failed);
        return exit_not_checked;
    }
    if (!walk.unscannable.empty()) {
        std::string why = "not scanned: " + walk.unscannable[0];
        if (walk.unscannable.size() > 1)
            why += " (and " + std::to_string(walk.unscannable.size() - 1) + " more)";
        reason(why);
        return exit_not_checked;
    }
    if (incomplete) {
        reason(
            "the extractor said the archive was not unpacked completely; it is not known to be "
            "clean");
        return exit_not_checked;
    }
    if (targets_marked(targets)) {
        reason("the archive could not be unpacked completely; it is not known to be clean");
        return exit_not_checked;
    }
    return exit_clean;
}

// Records each virus named, once.
void record_viruses(const answer_tally& tally) {
    for (const std::string& name : tally.viruses) report_record("virus", name.c_str());
}

// Scans with clamscan and gives the verdict.
int scan_with_clamscan(const scan_settings& s, const std::vector<std::string>& targets,
                       const walk_outcome& walk, bool incomplete, double deadline) {
    report_record("engine", "clamscan");
    clamscan_result run;
    clamscan_run(targets, {s.database, s.size_cap, s.depth_cap, deadline}, &run);
    if (run.stopped) program_stops_die();
    answer_tally tally;
    for (const std::string& line : run.answers) {
        show(relative_line(line, targets));
        tally_add(&tally, answer_parse(line), relative_line(line, targets));
    }
    for (const std::string& line : run.said) show(line);
    const std::string database = clamscan_database_line(s.database, run.engine, deadline);
    if (!database.empty()) report_record("database", database.c_str());
    if (tally.virus) {
        record_viruses(tally);
        return exit_virus;
    }
    std::string failed;
    if (run.timed_out) {
        failed = "clamscan stopped at the time cap of " + std::to_string(s.time_cap) + " seconds";
    } else if (!run.started) {
        failed = "clamscan failed: " +
                 (run.said.empty() ? std::string("it could not be run") : run.said[0]);
    } else if (run.status == 1 && !tally.unscanned) {
        // It said it found something without naming it: not clean.
        return exit_virus;
    } else if (run.status != 0 && run.status != 1) {
        failed = "clamscan failed: " + (!tally.first_error.empty() ? tally.first_error
                                        : !run.said.empty()
                                            ? run.said[0]
                                            : "exit status " + std::to_string(run.status));
    } else if (tally.error) {
        failed = "clamscan did not scan every file: " + tally.first_error;
    }
    return without_virus(tally, failed, walk, targets, incomplete);
}

// Scans the targets with the first daemon that can be used, else clamscan; the verdict.
int scan(const scan_settings& s, const std::vector<std::string>& targets, double deadline) {
    const bool incomplete = told_incomplete();
    walk_outcome walk;
    targets_walk(targets, &walk);
    pool_verdict pool;
    if (!s.confs.empty())
        pool_scan(s.confs, targets, walk, {clamd_connect_timeout_ms, clamd_answer_timeout_ms},
                  deadline, &pool);
    if (pool.stopped || chain_stop_signal() != 0) program_stops_die();
    const std::string suffix = !pool.used     ? "; clamscan used"
                               : pool.trusted ? "; clamd at " + pool.daemon + " used"
                                              : "";
    for (const std::string& why : pool.reasons) reason(why + suffix);
    if (!pool.used) return scan_with_clamscan(s, targets, walk, incomplete, deadline);
    for (const std::string& line : pool.lines) show(line);
    report_record("engine", pool.engine.c_str());
    report_record("daemon", pool.daemon.c_str());
    if (!pool.version.empty()) report_record("database", pool.version.c_str());
    if (pool.tally.virus) {
        record_viruses(pool.tally);
        return exit_virus;
    }
    const std::string failed =
        pool.tally.error ? "clamd did not scan every file: " + pool.tally.first_error : "";
    return without_virus(pool.tally, failed, walk, targets, incomplete);
}

// --database: prints the key of the signatures a scan would use now.
int database_key(const scan_settings& s, double deadline) {
    pool_verdict pool;
    if (!s.confs.empty())
        pool_scan(s.confs, {}, walk_outcome{}, {clamd_connect_timeout_ms, clamd_answer_timeout_ms},
                  deadline, &pool);
    if (pool.stopped) program_stops_die();
    std::string line;
    std::string dir;
    int settle = 0;
    if (pool.used && pool.trusted) {
        line = pool.version;
        // A daemon elsewhere reads a database this machine cannot see.
        if (!pool.conf.local_socket.empty()) dir = pool.conf.database_dir;
        settle = pool.conf.self_check + reload_margin_seconds;
    } else if (struct stat st; stat(s.database.c_str(), &st) == 0) {
        line = clamscan_database_line(s.database, "", deadline);
        dir = s.database;
    }
    if (line.empty()) {
        report_say("no scanner: no clamd answers and clamscan has no database");
        return exit_not_checked;
    }
    std::string digest;
    time_t newest = 0;
    if (!dir.empty() && database_digest(dir, &digest, &newest)) line += " files:" + digest;
    std::printf("%s\n", line.c_str());
    const bool recent = settle > 0 && newest > std::time(nullptr) - settle;
    return recent ? exit_not_settled : exit_clean;
}

}  // namespace

int main(int argc, char** argv) {
    report_set_name("scan");
    program_stops_catch();
    scan_settings s;
    if (!read_settings(&s)) return exit_not_checked;
    const double deadline = chain_now() + static_cast<double>(s.time_cap);
    if (argc == 2 && std::strcmp(argv[1], "--database") == 0) return database_key(s, deadline);
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) == nullptr) cwd[0] = '\0';
    std::vector<std::string> targets;
    std::string why;
    if (!targets_parse(std::vector<std::string>(argv + 1, argv + argc), cwd, &targets, &why)) {
        report_say(why.c_str());
        return exit_not_checked;
    }
    return scan(s, targets, deadline);
}
