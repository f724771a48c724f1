// tormali-report: a sysop's summary of the records the door and
// tormali-check append to (TORMALI.JSONL), from the files named or the
// node's own.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "report/record_tally.h"
#include "report/report_args.h"
#include "report/report_print.h"
#include "chain/visible_name.h"
#include "chain/utf8_terminal.h"

namespace {

// The status is 2 for a command line that does not parse and 1 when at least one file could not be
// opened. Damaged lines alone leave it at 0.
constexpr int usage_status = 2;
constexpr int unreadable_status = 1;

// Adds every line of one file; false when it cannot be read.
bool tally_file(const std::string& name, const std::string& since, bool utf8, record_tally* tally) {
    // A CR before the line feed stays in the line; tally_line takes it as white space.
    std::ifstream in(name, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "tormali-report: cannot read %s: %s\n", visible_name_of(name, utf8).c_str(),
                     std::strerror(errno));
        return false;
    }
    long number = 0;
    for (std::string line; std::getline(in, line);) {
        // Blank lines are numbered too, so the number in the message is the line's place in the
        // file.
        ++number;
        if (!tally_line(line, since, tally))
            std::fprintf(stderr, "tormali-report: %s:%ld: damaged line skipped\n",
                         visible_name_of(name, utf8).c_str(), number);
    }
    // Damaged lines were reported one by one above and do not make the file count as unreadable.
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    report_args args;
    std::string why;
    if (!report_args_parse(argc, argv, &args, &why)) {
        std::fprintf(stderr, "tormali-report: %s\n%s", why.c_str(), report_usage);
        return usage_status;
    }
    if (args.help) {
        std::fputs(report_usage, stdout);
        return 0;
    }
    const bool utf8 = utf8_terminal();
    int status = 0;
    if (args.files.empty()) {
        std::printf("Records of %s in the current directory (no file named)\n",
                    report_default_file);
        // Added so that the default file goes through the same loop as named ones.
        args.files.push_back(report_default_file);
    } else {
        std::string names;
        for (const std::string& file : args.files)
            names += (names.empty() ? "" : ", ") + visible_name_of(file, utf8);
        std::printf("Records of %s\n", names.c_str());
    }
    record_tally tally;
    // All files add to one tally. One that cannot be read does not stop the others, and the
    // summary is still printed from what was read.
    for (const std::string& file : args.files)
        if (!tally_file(file, args.since, utf8, &tally)) status = unreadable_status;
    report_print(tally, args.since, utf8, stdout);
    return status;
}
