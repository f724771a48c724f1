// The work directory: made when missing, refused when it cannot be made,
// and left empty after every test without touching anything outside it.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <ostream>

#include "host/dos.h"
#include "tests/app/app_fixture.h"

namespace {

using work_directory = app_test;

TEST_F(work_directory, missing_is_created_with_two_lines_for_the_sysop_and_the_test_goes_on) {
    std::filesystem::remove(work_dir);
    write_file(file_area + "/X.ZIP", "PK");
    EXPECT_EQ(run_door("x.zip\r "), 0);
    EXPECT_TRUE(std::filesystem::is_directory(work_dir));
    EXPECT_EQ(
        shown(fake_host.stdout_text),
        shown("\n\n\nWork directory does not exist.  Attempting to create...Success!\n\n\n\n"));
    EXPECT_FALSE(contains(fake_host.caller_received, "Work directory"))
        << "the caller sees nothing of it";
    EXPECT_TRUE(ran("pkunzip"));
}

struct uncreatable_case {
    const char* name;
    const char* configured;  // below the test's directory; null for none at all
};
void PrintTo(const uncreatable_case& c, std::ostream* out) {
    *out << c.name;
}

const uncreatable_case uncreatable_cases[] = {
    {"parent_missing", "missing/work"},
    {"not_configured", nullptr},
};

class uncreatable_work_directory : public app_test,
                                   public ::testing::WithParamInterface<uncreatable_case> {};

TEST_P(uncreatable_work_directory, ends_the_run_before_the_extractor_with_the_set_up_message) {
    const uncreatable_case& c = GetParam();
    if (c.configured != nullptr)
        write_config_with_work_directory(path(c.configured));
    else
        write_config(drop_dir + "\n");
    write_file(file_area + "/X.ZIP", "PK");
    write_file(path("KEEP"), "stays");

    EXPECT_EQ(run_door("x.zip\r"), 1);
    // In the colour of the announcement before it: light red.
    EXPECT_TRUE(ends_with(
        fake_host.caller_received,
        csi + "31m  -  Please stand by...\n\rError in set-up.  Please notify your sysop!"))
        << shown(fake_host.caller_received);
    EXPECT_EQ(fake_host.stderr_text,
              std::string("\n\nError creating work directory: ") + dos_error_text(ENOENT) + "\n");
    EXPECT_EQ(seconds_paused(), 5);
    EXPECT_FALSE(ran("pkunzip"));
    EXPECT_TRUE(file_exists(path("KEEP")));
    EXPECT_FALSE(file_exists(path("missing")));
}

INSTANTIATE_TEST_SUITE_P(work_directory, uncreatable_work_directory,
                         ::testing::ValuesIn(uncreatable_cases), case_name());

// What an extractor may leave: files of every kind, a subdirectory, and
// links that lead out of the work directory.
const char* const messy_extraction =
    "w=\"$WORK\"\n"
    "echo x > \"$w/PLAIN.TXT\"\n"
    "echo x > \"$w/.hidden\"\n"
    "echo x > \"$w/READONLY.TXT\"; chmod 444 \"$w/READONLY.TXT\"\n"
    "mkdir -p \"$w/SUB/DEEPER\"; echo x > \"$w/SUB/DEEPER/IN.COM\"\n"
    "ln -s \"$OUTSIDE\" \"$w/TO_DIR\"\n"
    "ln -s \"$OUTSIDE/PRECIOUS.DAT\" \"$w/TO_FILE\"\n";

struct emptying_case {
    const char* name;
    const char* typed;
    const char* extractor;
    int extractor_result;
};
void PrintTo(const emptying_case& c, std::ostream* out) {
    *out << c.name;
}

const emptying_case emptying_cases[] = {
    {"after_a_zip_test", "x.zip\r ", "pkunzip", 0},
    {"after_an_arj_test_that_ended_early", "x.arj\r ", "arj", 5},
};

class work_directory_emptying : public app_test,
                                public ::testing::WithParamInterface<emptying_case> {};

TEST_P(work_directory_emptying, removes_every_entry_and_nothing_outside) {
    const emptying_case& c = GetParam();
    const std::string outside = path("outside");
    std::filesystem::create_directory(outside);
    write_file(outside + "/PRECIOUS.DAT", "keep me");
    setenv("OUTSIDE", outside.c_str(), 1);
    setenv("WORK", work_dir.c_str(), 1);
    write_file(file_area + "/X.ZIP", "PK");
    write_file(file_area + "/X.ARJ", "`\xEA");
    stub(c.extractor, c.extractor_result, messy_extraction);

    EXPECT_EQ(run_door(c.typed), 0);
    unsetenv("OUTSIDE");
    unsetenv("WORK");
    EXPECT_TRUE(std::filesystem::is_directory(work_dir));
    EXPECT_EQ(entries_of(work_dir), std::vector<std::string>{});
    EXPECT_EQ(read_file(outside + "/PRECIOUS.DAT"), "keep me");
    EXPECT_EQ(entries_of(outside), std::vector<std::string>{"PRECIOUS.DAT"});
    EXPECT_EQ(entries_of(file_area), (std::vector<std::string>{"X.ARJ", "X.ZIP"}));
}

INSTANTIATE_TEST_SUITE_P(work_directory, work_directory_emptying,
                         ::testing::ValuesIn(emptying_cases), case_name());

TEST_F(work_directory, left_full_by_an_ended_session_is_emptied_before_the_extractor_runs) {
    write_file(work_dir + "/LAST.COM", "the previous caller's file");
    std::filesystem::create_directory(work_dir + "/OLD");
    write_file(work_dir + "/OLD/DEEP.EXE", "x");
    write_file(file_area + "/X.ZIP", "PK");
    stub("pkunzip", 0, "ls -A '" + work_dir + "' > '" + path("seen_by_extractor") + "'");

    EXPECT_EQ(run_door("x.zip\r "), 0);
    EXPECT_TRUE(ran("pkunzip"));
    EXPECT_EQ(read_file(path("seen_by_extractor")), "");
}

}  // namespace
