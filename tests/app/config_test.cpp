// TORMALI.CFG: three items in any layout of white space, and the files
// the door refuses.
#include "app/config.h"

#include <ostream>

#include "app/app_state.h"
#include "door/door_control.h"
#include "tests/app/app_fixture.h"

namespace {

// One configuration text and the settings read_config must leave behind. The name also becomes
// part of the test's name through case_name, so it has to be unique and made of letters, digits
// and underscores.
struct config_case {
    const char* name;
    std::string text;
    std::string drop_file_dir;
    std::string work_directory;
    int log_enabled;
};
// GoogleTest finds this overload by argument-dependent lookup and shows the case's name instead of
// the raw bytes of the struct.
void PrintTo(const config_case& c, std::ostream* out) {
    *out << c.name;
}

// The longest words accepted, 59 characters for the drop-file directory and 54 for the work
// directory. The refused cases use one character more.
const std::string word_59(59, 'D');
const std::string word_54(54, 'W');

// C++ halves the backslashes, so the doubled_backslash case has two in the file, of which one is
// dropped as a trailing separator and one stays. The log switch is read as a leading number: 1abc
// gives 1 and "on" gives 0. Values outside 16 bits stop at the nearest end, so 65537 gives 32767
// instead of wrapping to 1.
const config_case config_cases[] = {
    {"one_line", "D:\\DROP C:\\WORK 1", "D:\\DROP", "C:\\WORK", 1},
    {"three_lines_with_cr_lf_and_trailing_backslash", "D:\\DROP\r\nC:\\WORK\\\r\n1\r\n", "D:\\DROP",
     "C:\\WORK", 1},
    {"tabs_and_blank_lines", "\t\n  D:\\DROP\n\n\tC:\\WORK  \t1\n", "D:\\DROP", "C:\\WORK", 1},
    {"doubled_backslash_loses_one", "D W\\\\ 1", "D", "W\\", 1},
    {"trailing_slash_is_a_separator_too", "D /home/bbs/work/ 1", "D", "/home/bbs/work", 1},
    {"lone_backslash_leaves_no_directory", "D \\ 1", "D", "", 1},
    {"anything_after_the_third_item_is_ignored", "D W 1 more words 7", "D", "W", 1},
    {"log_switch_with_plus_sign", "D W +1", "D", "W", 1},
    {"log_switch_followed_by_letters", "D W 1abc", "D", "W", 1},
    {"log_switch_0", "D W 0", "D", "W", 0},
    {"log_switch_2", "D W 2", "D", "W", 2},
    {"log_switch_minus_1", "D W -1", "D", "W", -1},
    {"log_switch_that_would_wrap_to_1_in_16_bits", "D W 65537", "D", "W", 32767},
    {"log_switch_far_below_the_range", "D W -99999999999", "D", "W", -32768},
    {"log_switch_not_a_number", "D W on", "D", "W", 0},
    {"log_switch_missing", "D W", "D", "W", 0},
    {"work_directory_missing", "D", "D", "", 0},
    {"empty_file", "", "", "", 0},
    {"longest_words", word_59 + " " + word_54 + " 1", word_59, word_54, 1},
    {"longest_work_directory_with_its_backslash", "D " + word_54 + "\\ 1", "D", word_54, 1},
};

class config_files : public app_test, public ::testing::WithParamInterface<config_case> {};

TEST_P(config_files, fill_the_three_settings) {
    const config_case& c = GetParam();
    write_config(c.text);
    // Calls the reading step alone, so the settings can be checked just as it left them.
    read_config();
    EXPECT_EQ(std::string(door_control.drop_file_dir), c.drop_file_dir);
    EXPECT_EQ(std::string(app.work_directory), c.work_directory);
    EXPECT_EQ(app.log_enabled, c.log_enabled);
    // Even the empty file and those with items missing are accepted without a message.
    EXPECT_EQ(fake_host.stdout_text, "");
}

INSTANTIATE_TEST_SUITE_P(read_config, config_files, ::testing::ValuesIn(config_cases), case_name());

struct refused_case {
    const char* name;
    std::string text;  // empty: no file at all
};
void PrintTo(const refused_case& c, std::ostream* out) {
    *out << c.name;
}

// Words too long to hold are refused whole: a cut work directory could
// name another directory, whose files would then be deleted.
const refused_case refused_cases[] = {
    {"missing_file", ""},
    {"drop_file_dir_of_60_characters", std::string(60, 'D') + " W 1"},
    {"work_directory_of_55_characters", "D " + std::string(55, 'W') + " 1"},
    {"work_directory_of_55_characters_after_its_backslash", "D " + std::string(55, 'W') + "\\ 1"},
    {"work_directory_far_too_long", "D " + std::string(300, 'W') + " 1"},
};

class refused_config_files : public app_test, public ::testing::WithParamInterface<refused_case> {};

TEST_P(refused_config_files, end_the_run_with_the_panic_messages) {
    const refused_case& c = GetParam();
    // SetUp has already written a valid configuration, which would otherwise be read in the
    // missing_file case.
    std::filesystem::remove(path("TORMALI.CFG"));
    if (!c.text.empty()) write_config(c.text);
    // The session starts with no drop-file directory set, so in the
    // current directory.
    write_dorinfo(directory());

    // The refusal ends the run; exit_code_of hands back its status so that the checks below can
    // still follow.
    EXPECT_EQ(exit_code_of([] { read_config(); }), 1);
    EXPECT_EQ(fake_host.stdout_text, "\n*** PANIC *** Can't open config file!\n");
    // Compares only the end of what the caller received and leaves open what came before it.
    EXPECT_TRUE(ends_with(fake_host.caller_received,
                          "\n\r*** PANIC *** An error has occurred!  Please tell the sysop.\n\r"))
        << shown(fake_host.caller_received);
    // Nothing of a refused file is kept: with a work directory of 55 characters, the valid
    // drop-file directory D before it is not stored either.
    EXPECT_EQ(std::string(door_control.drop_file_dir), "");
    EXPECT_EQ(std::string(app.work_directory), "");
    // The fake clock has not moved, so the refusal makes no pause.
    EXPECT_EQ(seconds_paused(), 0);
}

INSTANTIATE_TEST_SUITE_P(read_config, refused_config_files, ::testing::ValuesIn(refused_cases),
                         case_name());

// A configuration that opens but cannot be read is no configuration, not an
// empty one: the caller never sits through the title for a set-up error.
TEST_F(app_test, config_that_is_a_directory_ends_the_run_with_the_panic_messages) {
    // The file has to go first, as a directory cannot be created under a name in use. On POSIX
    // systems a directory can be opened for reading but gives an error when read, which is the
    // case wanted here.
    std::filesystem::remove(path("TORMALI.CFG"));
    std::filesystem::create_directory(path("TORMALI.CFG"));
    write_dorinfo(directory());

    // Runs the whole door, unlike the tests above, because the point is what the caller sees
    // before the refusal. The typed name would answer the prompt if the door got that far.
    EXPECT_EQ(run_door("x.zip\r"), 1);
    EXPECT_EQ(fake_host.stdout_text, "\n*** PANIC *** Can't open config file!\n");
    EXPECT_TRUE(ends_with(fake_host.caller_received,
                          "\n\r*** PANIC *** An error has occurred!  Please tell the sysop.\n\r"))
        << shown(fake_host.caller_received);
    EXPECT_FALSE(contains(fake_host.caller_received, "Please enter")) << "no title, no prompt";
}

}  // namespace
