// The scanner's results: the verdict each shows after a ZIP and after an
// ARJ extraction, and which of them reach the test log.
#include <ostream>

#include "tests/app/app_fixture.h"

namespace {

// Two results that no exit status can have, since those run from 0 to 255. The test turns -1 into
// a missing scanner and 256 into one that dies by SIGINT.
constexpr int not_startable = -1;
constexpr int ended_by_ctrl_c = 256;

// One run of the door. The typed text is the file name, Enter and a space for the closing prompt,
// and its third character, z or a, tells ZIP from ARJ.
struct verdict_case {
    const char* typed;
    int result;
    std::string shown;  // from the end of the scanning line on
    bool logged;
};
// Prints the letter after the dot, so x.arj with result 2 reads as "a result 2".
void PrintTo(const verdict_case& c, std::ostream* out) {
    *out << c.typed[2] << " result " << c.result;
}

// The table below copies these strings while the program starts, and objects in one file are
// initialised in the order they are defined. They must therefore stay above it.
const std::string not_enough_ram =
    "\n\rAn error has occurred!  Please tell your sysop that there\n\r"
    "not enough RAM available to run SCAN.\n\r";
const std::string scanner_error = "\n\r An error has occurred while running SCAN!\n\r";
const std::string unknown = "\n\r Unknown error in Scan!  Please notify your sysop.\n\r";
// The word NO blinks in yellow, then blue and light red before the rest.
std::string clean(const char* kind) {
    return csi + "32m\n\r SCAN " + csi + "31mhas detected " + csi + "5;33mNO " + csi +
           "0;0;34;40m" + csi + "1;31mviruses in this " + kind + " file!\n\r";
}
// The warning blinks in light green, then blue and light magenta.
const std::string warning =
    csi + "5;32m    *** W A R N I N G !!! ***\n\r" + csi + "0;0;34;40m" + csi + "1;35m";
const std::string do_not_download = " Do NOT download this file!  Please notify your sysop!\n\r";

// ZIP and ARJ rows are not interchangeable. Result 3 and Ctrl-C reach the log after an ARJ but not
// after a ZIP, and only the ZIP warning has a line break before " SCAN has detected".
const verdict_case verdict_cases[] = {
    {"x.zip\r ", not_startable, not_enough_ram, true},
    {"x.zip\r ", 0, clean("ZIP"), true},
    {"x.zip\r ", 1,
     warning + "\n\r SCAN has detected one or more viruses in this ZIP file!\n\r" + do_not_download,
     true},
    {"x.zip\r ", 2, scanner_error, true},
    {"x.zip\r ", 3, unknown, false},
    {"x.zip\r ", 255, unknown, false},
    {"x.zip\r ", ended_by_ctrl_c, unknown, false},
    {"x.arj\r ", not_startable, not_enough_ram, true},
    {"x.arj\r ", 0, clean("ARJ"), true},
    {"x.arj\r ", 1,
     warning + " SCAN has detected one or more viruses in this ARJ file!\n\r" + do_not_download,
     true},
    {"x.arj\r ", 2, scanner_error, true},
    {"x.arj\r ", 3, unknown, true},
    {"x.arj\r ", ended_by_ctrl_c, unknown, true},
};

class verdicts : public app_test, public ::testing::WithParamInterface<verdict_case> {};

TEST_P(verdicts, show_in_colour_and_go_to_the_log_as_the_table_says) {
    const verdict_case& c = GetParam();
    write_file(file_area + "/X.ZIP", "PK");
    write_file(file_area + "/X.ARJ", "`\xEA");
    // In the Ctrl-C row the stub shell sends the signal to itself through $$, so the door sees a
    // death by signal and not an exit status.
    if (c.result == not_startable)
        remove_stub("scan");
    else if (c.result == ended_by_ctrl_c)
        stub("scan", 0, "kill -INT $$");
    else
        stub("scan", c.result);

    EXPECT_EQ(run_door(c.typed), 0);
    const std::string scanning = csi + "33mX." + std::string(c.typed[2] == 'z' ? "ZIP" : "ARJ") +
                                 " " + csi + "31mfor viruses...";
    // The scanning line, verdict and closing prompt are searched for as one string, so any stray
    // byte between them fails the row.
    EXPECT_TRUE(
        contains(fake_host.caller_received, scanning + c.shown + csi + "36m" + closing_prompt))
        << shown(fake_host.caller_received);
    EXPECT_EQ(file_exists(path("TORMALI.LOG")), c.logged);
}

INSTANTIATE_TEST_SUITE_P(scan, verdicts, ::testing::ValuesIn(verdict_cases),
                         [](const auto& test_case) {
                             // The first five characters leave out Enter and the space, giving
                             // "x.zip_result_-1". GoogleTest allows only letters, digits and
                             // underscores in names, hence the pass through identifier.
                             return identifier(std::string(test_case.param.typed).substr(0, 5) +
                                                   "_result_" +
                                                   std::to_string(test_case.param.result),
                                               test_case.index);
                         });

// Only a log switch of exactly 1 writes the log line.
TEST_F(app_test, only_log_switch_1_writes_the_log_line) {
    // 65537 is 65536 + 1 and would become 1 if cut to 16 bits, so this row catches a narrowed
    // switch.
    struct {
        const char* log_switch;
        bool logged;
    } const cases[] = {{"1", true},   {"0", false},     {"2", false},
                       {"-1", false}, {"65537", false}, {"", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.log_switch);
        // The fixture is set up once for the whole loop. Without this reset and the removal of the
        // log, the file written for "1" would still be there when "0" is checked.
        reset_program_state();
        std::filesystem::remove(path("TORMALI.LOG"));
        write_file(file_area + "/X.ZIP", "PK");
        write_config(drop_dir + "\n" + work_dir + "\n" + c.log_switch + "\n");
        EXPECT_EQ(run_door("x.zip\r "), 0);
        EXPECT_EQ(file_exists(path("TORMALI.LOG")), c.logged);
    }
}

}  // namespace
