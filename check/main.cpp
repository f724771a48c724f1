// tormali-check: the door's extract-and-scan chain for a BBS's upload
// event. Each archive named is tested on its own; the exit status tells
// the BBS whether to take the upload.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "chain/orphans.h"
#include "chain/test_facts.h"
#include "check/adapter_place.h"
#include "check/archive_check.h"
#include "check/check_args.h"
#include "check/check_output.h"
#include "check/check_settings.h"
#include "check/private_dir.h"
#include "check/stop_signal.h"

namespace {

test_facts facts;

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

}  // namespace

int main(int argc, char** argv) {
    open_standard_descriptors();
    stop_signal_catch();
    // Tools a killed run left going stop first; this run's own carry its mark.
    orphans_stop();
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
        std::fputs(check_usage, stdout);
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
    // What a killed run left there goes before this one makes its own.
    private_dir_sweep(context.base);

    int worst = check_clean;
    for (const std::string& archive : args.archives) {
        if (stop_signal_number() != 0) stop_signal_die();
        const check_status status = archive_check(context, archive, &facts);
        if (facts.extractor != nullptr && context.failure.empty())
            check_record_append(settings, facts);
        if (args.json)
            put_test_record(facts, stdout);
        else
            check_output_line(facts, stdout);
        std::fflush(stdout);
        if (rank(status) > rank(worst)) worst = status;
    }
    if (stop_signal_number() != 0) stop_signal_die();
    return worst;
}
