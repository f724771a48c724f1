// tormali-unpack: the door's extractor call, made by the adapters pkunzip,
// arj and unpack once they have read the door's DOS command line:
//
//   tormali-unpack ADAPTER ARCHIVE DIRECTORY
//
// Every archive found in ARCHIVE's bytes is unpacked into DIRECTORY by the
// extractor of its format, everything they held is walked and unpacked in
// turn, and whatever keeps the whole from being known complete leaves the
// mark the scan looks for. The exit status is the one the door knows for
// the adapter's program: unzip's for pkunzip and unpack, arj's for arj.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <initializer_list>

#include "chain/runner.h"
#include "chain/unpack_archive.h"

namespace {

extern "C" void on_stop(int signal_number) {
    chain_request_stop(signal_number);
}

void catch_stops() {
    struct sigaction action {};
    action.sa_handler = on_stop;
    sigemptyset(&action.sa_mask);
    for (int signal_number : {SIGTERM, SIGHUP, SIGINT}) sigaction(signal_number, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

// Ends the program by the stop it was sent, so the door sees a stopped
// child; the extraction so far stays marked.
[[noreturn]] void die_by_stop() {
    const int signal_number = chain_stop_signal();
    signal(signal_number, SIG_DFL);
    raise(signal_number);
    _exit(128 + signal_number);
}

int usage(const char* why) {
    std::fprintf(stderr, "tormali-unpack: %s\nusage: tormali-unpack pkunzip|arj|unpack ARCHIVE DIRECTORY\n", why);
    return 3;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return usage("three arguments are needed");
    if (!unpack_adapter_known(argv[1])) return usage("unknown adapter");
    catch_stops();
    const int code = unpack_archive(argv[1], argv[2], argv[3]);
    if (code == unpack_stopped) die_by_stop();
    return code;
}
