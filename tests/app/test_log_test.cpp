// TORMALI.LOG: the fixed-width line of each logged test, appended.
#include "app/test_log.h"

#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <ostream>

#include "app/app_state.h"
#include "tests/app/app_fixture.h"

namespace {

// The results are 16 bits wide, which lets a row pass a scan_result of 256: cut to one byte it
// would be 0 and read as "No viruses found".
struct log_case {
    dos_date date;
    const char* file_name;
    int16_t extract_result;
    int16_t scan_result;
    const char* line;
};
void PrintTo(const log_case& c, std::ostream* out) {
    *out << c.file_name;
}

// The year is written as years since 1900 and is not padded: 1992 gives 92, 2000 gives 100, so
// lines grow from 72 to 73 bytes with their CR LF. The day is padded to 2 places and the name to
// 16. Extraction results 5, 9 and 51 count as unknown errors, while 1 and 4 are errors in the
// file.
const log_case log_cases[] = {
    {{1992, 3, 5},
     "TEST.ZIP",
     0,
     0,
     " 5-MAR-92  TEST.ZIP        No errors in file...   No viruses found....\r\n"},
    {{2000, 1, 1},
     "ABCDEFGH.ZIP",
     1,
     1,
     " 1-JAN-100  ABCDEFGH.ZIP    Errors in file...      => VIRUS in file. <=\r\n"},
    {{2023, 12, 31},
     "A.ARJ",
     -1,
     -1,
     "31-DEC-123  A.ARJ           Not enough free RAM.   SCAN not performed..\r\n"},
    {{1999, 9, 9},
     "B.ZIP",
     9,
     2,
     " 9-SEP-99  B.ZIP           Unknown errors...      Problem with SCAN...\r\n"},
    {{2025, 10, 10},
     "C.ARJ",
     4,
     3,
     "10-OCT-125  C.ARJ           Errors in file...      Error writing log...\r\n"},
    {{2024, 2, 28},
     ".ZIP",
     5,
     256,
     "28-FEB-124  .ZIP            Unknown errors...      Error writing log...\r\n"},
    {{2001, 6, 15},
     "D.ZIP",
     51,
     0,
     "15-JUN-101  D.ZIP           Unknown errors...      No viruses found....\r\n"},
};

class log_lines : public app_test, public ::testing::WithParamInterface<log_case> {};

TEST_P(log_lines, are_written_byte_for_byte) {
    const log_case& c = GetParam();
    fake_host.date = c.date;
    // write_test_log takes the name from the program state, not as an argument. The longest name
    // here needs 13 bytes with its NUL.
    std::strcpy(app.file_name, c.file_name);
    write_test_log(c.extract_result, c.scan_result);
    // The whole file is compared, so a second line or a stray byte fails as well.
    EXPECT_EQ(shown(read_file(path("TORMALI.LOG"))), shown(c.line));
}

INSTANTIATE_TEST_SUITE_P(test_log, log_lines, ::testing::ValuesIn(log_cases),
                         [](const auto& test_case) {
                             // GoogleTest does not accept the dot of a file name in a test name,
                             // so the name goes through identifier, along with the index of the
                             // case.
                             return identifier(test_case.param.file_name, test_case.index);
                         });

using test_log = app_test;

// A log already there under a lower-case name must be found and added to; once it is gone, the new
// one is made in capitals.
TEST_F(test_log, is_created_by_the_first_line_and_appended_to_after_it) {
    write_file(path("tormali.log"), "earlier line\r\n");
    std::strcpy(app.file_name, "X.ZIP");
    write_test_log(0, 0);
    write_test_log(0, 1);
    EXPECT_EQ(read_file(path("tormali.log")),
              "earlier line\r\n"
              " 5-MAR-92  X.ZIP           No errors in file...   No viruses found....\r\n"
              " 5-MAR-92  X.ZIP           No errors in file...   => VIRUS in file. <=\r\n");

    std::filesystem::remove(path("tormali.log"));
    write_test_log(2, 0);
    EXPECT_EQ(read_file(path("TORMALI.LOG")),
              " 5-MAR-92  X.ZIP           Errors in file...      No viruses found....\r\n");
}

// The sysop alone hears of it; the test's verdict stands.
TEST_F(test_log, that_cannot_be_opened_is_reported_on_the_local_console_only) {
    // A directory in the log's place cannot be opened for writing, whatever rights the test runs
    // with.
    std::filesystem::create_directory(path("TORMALI.LOG"));
    write_file(file_area + "/X.ZIP", "PK");
    EXPECT_EQ(run_door("x.zip\r "), 0);
    // Four of the newlines belong to a normal run, as in the exit cases; the fifth opens the panic
    // line.
    EXPECT_EQ(shown(fake_host.stdout_text),
              shown("\n\n\n\n\n*** PANIC *** Can't open log file!\n"));
    EXPECT_FALSE(contains(fake_host.caller_received, "PANIC"));
    EXPECT_TRUE(contains(fake_host.caller_received,
                         "viruses in this ZIP file!\n\r" + csi + "36m" + closing_prompt));
}

// A line lost on a full disk is the sysop's to know of; the caller sees
// the verdict as ever.
// The disk is full for the log alone: it holds as many bytes as the
// process may write to any file, and the record is far shorter.
TEST_F(test_log, line_not_written_whole_is_reported_on_the_local_console_only) {
    constexpr rlim_t file_limit = 64 * 1024;
    // Filled exactly to the limit, so that not even the first byte of the new line fits.
    write_file(path("TORMALI.LOG"), std::string(file_limit, 'x'));
    write_file(file_area + "/X.ZIP", "PK");
    rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limited = saved;
    // The soft limit alone is lowered; with the hard one untouched the process may raise it again
    // afterwards.
    limited.rlim_cur = file_limit;
    // By default SIGXFSZ ends the process. Ignored, it lets the write fail with EFBIG, which the
    // door can report, so this must precede the lower limit.
    const auto saved_handler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const int errorlevel = run_door("x.zip\r ");
    // Put back before the checks, so that neither their output nor later tests run under the
    // limit, and before the signal gets its old handling back.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, saved_handler);
    EXPECT_EQ(errorlevel, 0);
    EXPECT_EQ(shown(fake_host.stdout_text),
              shown("\n\n\n\n\n*** PANIC *** Can't write log file!\n"));
    EXPECT_FALSE(contains(fake_host.caller_received, "PANIC"));
    EXPECT_TRUE(contains(fake_host.caller_received,
                         "viruses in this ZIP file!\n\r" + csi + "36m" + closing_prompt));
}

// The name the caller typed in lower case is logged upper-cased.
TEST_F(test_log, line_of_a_whole_test_names_the_file_as_upper_cased) {
    fake_host.date = {2024, 7, 4};
    // The two bytes 60h EAh are the ones an ARJ header starts with.
    write_file(file_area + "/VIRUS.ARJ", "`\xEA");
    // A scanner exit of 1 is the virus verdict, which the last column of the log line must show.
    stub("scan", 1);
    EXPECT_EQ(run_door("virus.arj\r "), 0);
    EXPECT_EQ(read_file(path("TORMALI.LOG")),
              " 4-JUL-124  VIRUS.ARJ       No errors in file...   => VIRUS in file. <=\r\n");
}

}  // namespace
