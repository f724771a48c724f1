// The extractors: what each of their results shows the caller and whether
// the scan follows, the archive lookup, and the exact arguments they get.
#include <filesystem>
#include <ostream>

#include "tests/app/app_fixture.h"

namespace {

// How a stub program ends, to give each result the host can answer.
constexpr int not_startable = -1;  // no program on PATH
constexpr int ended_by_ctrl_c = 256;
constexpr int ended_by_a_signal = 512;

// A stub for program that ends as result says.
void arrange_result(app_test& t, const char* program, int result) {
    if (result == not_startable)
        t.remove_stub(program);
    else if (result == ended_by_ctrl_c)
        t.stub(program, 0, "kill -INT $$");
    else if (result == ended_by_a_signal)
        t.stub(program, 0, "kill -KILL $$");
    else
        t.stub(program, result);
}

struct extraction_case {
    int result;
    std::string shown;  // from the last byte of the announcement on
    bool scanned;
};
void PrintTo(const extraction_case& c, std::ostream* out) {
    *out << "result " << c.result;
}

const std::string red = csi + "31m";
const std::string yellow = csi + "33m";
const std::string not_enough_ram =
    "\n\rAn error has occurred!  Please tell your sysop that there\n\r";
const std::string zip_warning = "\n\r Warning - Error in ZIP file.  Please notify your sysop.\n\r";
const std::string zip_memory =
    "\n\r Not enough RAM free to unzip file!  Please notify your sysop.\n\r";
const std::string unknown = "\n\r Unknown error in Tormali!  Please notify your sysop.\n\r";
const std::string notify = "\n\r Please notify your sysop.\n\r";

const extraction_case zip_cases[] = {
    {not_startable, not_enough_ram + "not enough RAM available to run PKUNZIP.\n\r", true},
    {0, "\n\r No errors in ZIP file...\n\r", true},
    {1, zip_warning, true},
    {3, zip_warning, true},
    {4, zip_memory, true},
    {8, zip_memory, true},
    {9, yellow + "\n\r X.ZIP " + red + "not found!  Make sure you're in the correct file area.\n\r",
     true},
    {10, unknown, true},
    {49, unknown, true},
    {50, "\n\r Not enough free drive space in the work directory to unzip file." + notify, true},
    {51, "\n\r Unexpected EOF in ZIP file!" + notify, true},
    {52, unknown, true},
    {255, unknown, true},
    {ended_by_ctrl_c, unknown, true},
    {ended_by_a_signal, unknown, true},
};

const extraction_case arj_cases[] = {
    {not_startable, not_enough_ram + "not enough RAM available to run ARJ.\n\r", true},
    {0, "\n\r No errors in ARJ file...\n\r", true},
    {1, yellow + "\n\r X.ARJ " + red + "has errors in the archive!  Please notify your sysop.\n\r",
     true},
    {2, "\n\r Warning - Error in ARJ file.  Please notify your sysop.\n\r", true},
    {4, "\n\r Warning - Error in ARJ file.  Please notify your sysop.\n\r", true},
    {5, "\n\r Not enough free drive space in the work directory to unzip file.\n\r" + notify,
     false},
    {6, "\n\r Can't open archive (unknown reason).\n\r", false},
    {7, "\n\r Can't open archive (unknown reason).\n\r", false},
    {8, "\n\r Not enough RAM free to unarj file!  Please notify your sysop.\n\r", false},
    {9, unknown, false},
    {255, unknown, false},
    {ended_by_ctrl_c, unknown, false},
};

class extraction : public app_test {
   protected:
    // Runs a whole test of X.<extension> with the extractor ending as the
    // case says, logging on, and checks what the caller saw after it.
    void check(const char* program, const char* typed, const extraction_case& c) {
        SCOPED_TRACE(c.result);
        write_file(file_area + "/X.ZIP", "PK");
        write_file(file_area + "/X.ARJ", "`\xEA");
        arrange_result(*this, program, c.result);
        // What the scan is given to go by: the work directory and the report.
        const std::string saw = path("scan.saw");
        stub("scan", 0, "ls -A \"${2%/*}\" > '" + saw + "'; cat \"$TORMALI_REPORT\" >> '" + saw + "'");

        EXPECT_EQ(run_door(typed), 0);
        const std::string next = c.scanned ? "\n\r Scanning " : csi + "36m" + closing_prompt;
        EXPECT_TRUE(contains(fake_host.caller_received, "Please stand by..." + c.shown + next))
            << shown(fake_host.caller_received);
        EXPECT_EQ(ran("scan"), c.scanned);
        // Any failure leaves the door's mark, so the scan cannot read clean
        // even where the extractor could not mark the directory itself; the
        // door gives the reason where the extractor never ran to give one.
        if (c.scanned) {
            const bool unrun = c.result == not_startable || c.result >= ended_by_ctrl_c;
            const std::string seen = read_file(saw);
            EXPECT_EQ(contains(seen, "tormali-incomplete.door\n"), c.result != 0) << seen;
            EXPECT_EQ(contains(seen, "reason=the extractor "), unrun) << seen;
        }
        EXPECT_EQ(file_exists(path("TORMALI.LOG")), c.scanned);
        EXPECT_TRUE(ends_with(fake_host.caller_received, closing_prompt));
    }
};

class zip_results : public extraction, public ::testing::WithParamInterface<extraction_case> {};
class arj_results : public extraction, public ::testing::WithParamInterface<extraction_case> {};

TEST_P(zip_results, show_their_message_and_the_scan_always_follows) {
    check("pkunzip", "x.zip\r ", GetParam());
}
TEST_P(arj_results, show_their_message_and_the_scan_follows_only_a_usable_extraction) {
    check("arj", "x.arj\r ", GetParam());
}

// Names a case after the result it stands for.
std::string result_name(const ::testing::TestParamInfo<extraction_case>& test_case) {
    return identifier("result_" + std::to_string(test_case.param.result), test_case.index);
}

INSTANTIATE_TEST_SUITE_P(extraction, zip_results, ::testing::ValuesIn(zip_cases), result_name);
INSTANTIATE_TEST_SUITE_P(extraction, arj_results, ::testing::ValuesIn(arj_cases), result_name);

// The archive is found without regard to case, as DOS would; hidden files
// and directories of that name do not count.
TEST_F(extraction, finds_only_an_ordinary_file_of_the_name_in_the_file_area) {
    struct {
        const char* on_disk;
        bool is_directory;
        const char* typed;
        bool found;
    } const cases[] = {
        {"X.ZIP", false, "x.zip\r ", true}, {"x.zip", false, "X.ZIP\r ", true},
        {".ZIP", false, ".zip\r ", false},  // a dot file is hidden here
        {"X.ZIP", true, "x.zip\r ", false}, {"Y.ZIP", false, "x.zip\r ", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.on_disk);
        std::filesystem::remove_all(file_area);
        std::filesystem::create_directory(file_area);
        reset_program_state();
        const std::string entry = file_area + "/" + c.on_disk;
        if (c.is_directory)
            std::filesystem::create_directory(entry);
        else
            write_file(entry, "PK");
        std::filesystem::remove(path("pkunzip.args"));

        EXPECT_EQ(run_door(c.typed), 0);
        EXPECT_EQ(ran("pkunzip"), c.found);
        EXPECT_EQ(contains(fake_host.caller_received, "does not exist in this file area."),
                  !c.found);
    }
}

// The file area and the archive spelled on disk otherwise than the BBS and
// the caller typed them: each program gets the names as found.
TEST_F(extraction, hands_each_program_its_arguments_with_the_names_as_found_on_disk) {
    std::filesystem::create_directory(path("Area"));
    write_file(path("Area/x.zip"), "PK");
    write_file(path("Area/y.arj"), "`\xEA");
    write_config(drop_dir + "\n" + work_dir + "\\\n1\n");

    EXPECT_EQ(run_door({path("AREA")}, "X.ZIP\r "), 0);
    EXPECT_EQ(arguments_of("pkunzip"), "-q-\n" + path("Area/x.zip") + "\n" + work_dir + "\n");
    EXPECT_EQ(arguments_of("scan"), "/nomem\n" + work_dir + "/*.*\n");

    reset_program_state();
    EXPECT_EQ(run_door({path("AREA")}, "Y.ARJ\r "), 0);
    EXPECT_EQ(arguments_of("arj"), "e\n-ja\n" + path("Area/y.arj") + "\n" + work_dir + "/\n*.*\n");
    EXPECT_EQ(arguments_of("scan"), "/nomem\n" + work_dir + "/*.*\n");
}

}  // namespace
