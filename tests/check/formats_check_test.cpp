// tormali-check over an upload of every format the chain opens, and over
// files that are no archive at all: each gets its own verdict.
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/check/check_run.h"

namespace {

class formats_check_test : public check_test {
   protected:
    // The fixtures of every format and method, made once for the suite.
    static std::string formats_dir() {
        static const std::string dir = [] {
            const std::string made = scratch + "/formats";
            const std::string command = "sh '" + std::string(TORMALI_SOURCE_DIR) +
                                        "/tests/support/make-formats' '" + made + "' '" +
                                        TORMALI_SOURCE_DIR + "/tools' >/dev/null 2>&1";
            return std::system(command.c_str()) == 0 ? made : std::string();
        }();
        return dir;
    }
};

TEST_F(formats_check_test, every_format_clean_infected_locked_or_damaged_and_plain_files) {
    ASSERT_FALSE(formats_dir().empty()) << "tests/support/make-formats failed";
    const struct {
        const char* name;
        const char* verdict;
    } cases[] = {
        // Clean, and EICAR packed so that only an unpacked member shows it.
        {"lh5.lzh", "clean"},         {"padded-lh7.lzh", "virus"},
        {"squeezed.arc", "clean"},    {"padcrnch.arc", "virus"},
        {"clean.zoo", "clean"},       {"eicar.zoo", "virus"},
        {"clean.rar", "clean"},       {"eicar5.rar", "virus"},
        {"lzma2.7z", "clean"},        {"padded-deflate.7z", "virus"},
        {"mszip.cab", "clean"},       {"padded-mszip.cab", "virus"},
        {"clean.tar", "clean"},       {"eicar.tar", "virus"},
        {"clean.gz", "clean"},        {"eicar.bz2", "virus"},
        {"eicar.xz", "virus"},        {"eicar.lz", "virus"},
        {"eicar.Z", "virus"},         {"eicar.zst", "virus"},
        {"eicar.lz4", "virus"},       {"eicar.lzo", "virus"},
        // Locked, damaged or holding what its tool cannot write safely.
        {"secret.7z", "not checked"}, {"secrethdr.7z", "not checked"},
        {"secret5.rar", "not checked"}, {"cut.gz", "not checked"},
        {"cut.lzh", "not checked"},   {"climb.tar", "not checked"},
        // No archive: a program and a text, scanned as they are.
        {"padded.com", "virus"},      {"PLAIN.TXT", "clean"},
    };
    std::ofstream(formats_dir() + "/PLAIN.TXT") << "A file that is no archive.\r\n";
    std::vector<std::string> paths;
    for (const auto& c : cases) paths.push_back(formats_dir() + "/" + c.name);
    const check_process p = run(paths);
    EXPECT_EQ(p.status, 1) << p.err;
    const std::vector<std::string> lines = lines_of(p.out);
    ASSERT_EQ(lines.size(), paths.size()) << p.out;
    for (size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const std::string start = paths[i] + ": " + cases[i].verdict;
        EXPECT_EQ(lines[i].compare(0, start.size(), start), 0) << lines[i];
    }
}

}  // namespace
