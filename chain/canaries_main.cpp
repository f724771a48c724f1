// tormali-canaries: the canaries of the scan adapter, made and judged by
// the test chain.
//
//   tormali-canaries fresh DIR TEXT MAX_RECURSION   encrypted.zip, deep.zip
//   tormali-canaries eicar DIR                      the EICAR set, into DIR
//   tormali-canaries keep SET                       the EICAR set kept in SET
//
// eicar and keep print the names of the set's files, one a line: they go
// to the scanner one by one, since a directory it finds clean comes back
// as one line, not a line for each canary.
//   tormali-canaries judge FRESH EICAR DAEMON MAX_RECURSION < REPORT
//
// judge prints why the daemon is not trusted, one line each, and exits 0
// when it passed every canary, 1 when it did not, 3 when it missed one
// that carries EICAR too, and 2 when it answered none.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "chain/canaries.h"

namespace {

constexpr int usage_status = 4;

int usage() {
    std::fputs("usage: tormali-canaries fresh DIR TEXT MAX_RECURSION | eicar DIR | keep SET |\n"
               "       judge FRESH_DIR EICAR_DIR DAEMON MAX_RECURSION < REPORT\n",
               stderr);
    return usage_status;
}

int judge(char** argv) {
    std::vector<std::string> report;
    for (std::string line; std::getline(std::cin, line);) report.push_back(line);
    const canary_judgement j = canaries_judge(report, argv[2], argv[3], argv[4], std::atoi(argv[5]));
    for (const std::string& line : j.distrust) std::printf("%s\n", line.c_str());
    if (!j.answered) return 2;
    if (j.distrust.empty()) return 0;
    return j.eicar_missed ? 3 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    const std::string verb = argv[1];
    if (verb == "fresh" && argc == 5) return canaries_make_fresh(argv[2], argv[3], std::atoi(argv[4])) ? 0 : 1;
    if ((verb == "eicar" || verb == "keep") && argc == 3) {
        const bool made = verb == "eicar" ? canaries_make_eicar(argv[2]) : canaries_keep_eicar(argv[2]);
        if (!made) return 1;
        for (const std::string& name : canaries_eicar_names()) std::printf("%s\n", name.c_str());
        return 0;
    }
    if (verb == "judge" && argc == 6) return judge(argv);
    return usage();
}
