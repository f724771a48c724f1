// tormali-check: the door's extract-and-scan chain for a BBS's upload
// event, and a sweep of a file area. Each archive named is tested on its
// own; the exit status tells the BBS whether to take the upload.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "chain/kept_verdict.h"
#include "chain/orphans.h"
#include "check/adapter_place.h"
#include "check/archive_check.h"
#include "check/check_args.h"
#include "check/check_one.h"
#include "check/check_settings.h"
#include "check/private_dir.h"
#include "check/stop_signal.h"
#include "check/sweep.h"

namespace {

// A usage error, like an archive that is none, is status 3.
constexpr int usage_status = check_refused;

// Each descriptor 0-2 that came closed is /dev/null, so nothing opened
// later is taken for one of them.
void open_standard_descriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0) continue;
        const int opened = open("/dev/null", O_RDWR);
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
}

// A virus anywhere is the answer; then a file that could not be read;
// then one that could not be checked.
int rank(int status) {
    switch (status) {
        case check_virus: return 3;
        case check_refused: return 2;
        case check_not_checked: return 1;
        default: return 0;
    }
}

// One job per core when -j does not say.
int default_jobs() {
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    return cores < 1 ? 1 : cores > check_jobs_limit ? check_jobs_limit : static_cast<int>(cores);
}

}  // namespace

int main(int argc, char** argv) {
    open_standard_descriptors();
    stop_signal_catch();
    // This run's tools carry its mark, so the next run can stop them
    // should this one be killed.
    orphans_mark_owner();
    // A reader of the verdicts that went away must not stop the record.
    signal(SIGPIPE, SIG_IGN);

    check_args args;
    std::string why;
    if (!check_args_parse(argc, argv, &args, &why)) {
        std::fprintf(stderr, "tormali-check: %s\n%s", why.c_str(), check_usage);
        return usage_status;
    }
    if (args.help) {
        check_help(args.json, stdout);
        return 0;
    }

    check_context context;
    context.node = args.node;
    check_settings settings;
    if (!adapter_place_find(&context.adapter_dir, &why) ||
        !check_settings_read(context.adapter_dir, &settings, &why)) {
        std::fprintf(stderr, "tormali-check: %s\n", why.c_str());
        context.failure = why;
    }
    context.base = settings.base;
    // What a killed run left there goes before this one makes its own: its
    // directories, and its tools only when it left any, since looking
    // through every process costs more than the test of a small upload.
    // A run killed with SIGKILL always leaves its directory: one left is
    // the sign to look.
    if (private_dir_sweep(context.base) > 0) orphans_stop();

    if (args.sweep) {
        // The signature key is asked once, before the jobs fork: each has it.
        if (context.failure.empty()) kept_start(context.adapter_dir.c_str());
        kept_usable();
        sweep_options options;
        options.jobs = args.jobs != 0 ? args.jobs : default_jobs();
        options.json = args.json;
        return sweep_run(context, settings, args.archives, options);
    }
    int worst = check_clean;
    check_answer answer;
    for (const std::string& archive : args.archives) {
        if (stop_signal_number() != 0) stop_signal_die();
        check_one(context, settings, args.json, archive, &answer);
        std::fwrite(answer.output.data(), 1, answer.output.size(), stdout);
        std::fflush(stdout);
        if (rank(answer.status) > rank(worst)) worst = answer.status;
    }
    if (stop_signal_number() != 0) stop_signal_die();
    return worst;
}
