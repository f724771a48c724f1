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
#include <cstdio>

#include "chain/program_stops.h"
#include "chain/unpack_archive.h"

namespace {

int usage(const char* why) {
    std::fprintf(stderr, "tormali-unpack: %s\nusage: tormali-unpack pkunzip|arj|unpack ARCHIVE DIRECTORY\n", why);
    return 3;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return usage("three arguments are needed");
    if (!unpack_adapter_known(argv[1])) return usage("unknown adapter");
    program_stops_catch();
    const int code = unpack_archive(argv[1], argv[2], argv[3]);
    if (code == unpack_stopped) program_stops_die();
    return code;
}
