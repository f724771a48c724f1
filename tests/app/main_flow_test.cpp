// One run of the door from the BBS's start to its errorlevel: every way
// out, the title, the file-area argument and the final key.
#include <filesystem>
#include <functional>
#include <ostream>

#include "app/app_state.h"
#include "app/wait_seconds.h"
#include "tests/app/app_fixture.h"

namespace {

const std::string session_colour = csi + "0;0;37;40m";  // sent when the session starts
// The caller's half of the refusal. The same run puts no_file_area_lines on standard output, so
// the reason, a missing file area, stays with the sysop. The caller's text ends lines with "\n\r",
// the local text with "\n" alone.
const std::string setup_error =
    "\n\rThere is an error in the door set-up.  Please notify your sysop!\n\r";
const std::string no_file_area_lines =
    "\nYou must provide TORMALI with the file area!"
    "\nPlease read the docs for a full explanation.\n\n";
// What standard output gets without TORMALI.CFG; config_panic below is the caller's version and
// does not name the cause.
const std::string config_panic_line = "\n*** PANIC *** Can't open config file!\n";
const std::string config_panic =
    "\n\r*** PANIC *** An error has occurred!  Please tell the sysop.\n\r";
// The end of the caller's line, and the prompt's colour back.
const std::string after_enter = "\n\r" + csi + "36m";
// Typed as x.zip, shown as X.ZIP: the name is upper-cased before this line is sent.
const std::string stand_by =
    csi + "31m\n\r Uncompressing " + csi + "33mX.ZIP" + csi + "31m  -  Please stand by...";

// The two lengths stand on either side of the limit. 59 characters and the added backslash make 60
// and are taken; 60 characters are refused with the same messages as no argument at all.
enum argument_given { no_argument, the_file_area, sixty_characters, fifty_nine_characters };

// One way out: what is set up, given and typed, then what must come of it. The caller's text is
// compared at its end alone, standard output in whole, so an empty local demands silence there
// while an empty caller_tail demands nothing.
struct exit_case {
    const char* name;
    std::function<void(app_test&)> arrange;
    argument_given argument;
    std::string typed;
    int errorlevel;
    bool title_shown;
    std::string caller_tail;  // the last bytes the caller received
    std::string local;        // all that went to standard output
    int pause;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// exit_case. Failures then print the case's name instead of the bytes of the struct.
void PrintTo(const exit_case& c, std::ostream* out) {
    *out << c.name;
}

void remove_config(app_test& t) {
    std::filesystem::remove(t.path_of("TORMALI.CFG"));
}
void put_archive(app_test& t) {
    write_file(t.file_area + "/X.ZIP", "PK");
}

// A typed "\r" alone is an empty file name and ends the run with 1, so the 59-character row proves
// its argument was taken by getting as far as the title and the prompt. In the last row the blank
// after "\r" is the key that answers the closing prompt.
const exit_case exit_cases[] = {
    {"no_configuration_file_and_no_argument",
     [](app_test& t) {
         remove_config(t);
         t.write_dorinfo(t.path_of(""));
     },
     no_argument, "", 1, false, session_colour + config_panic, config_panic_line, 0},
    {"no_configuration_file_nor_drop_files_where_the_session_looks", remove_config, the_file_area,
     "", 0, false, "",
     config_panic_line + "Critical Error [door]: Door caller information file missing.\n\n", 0},
    {"no_file_area_argument", nullptr, no_argument, "", 1, false, session_colour + setup_error,
     no_file_area_lines, 0},
    {"file_area_argument_of_60_characters", nullptr, sixty_characters, "", 1, false,
     session_colour + setup_error, no_file_area_lines, 0},
    {"file_area_argument_of_59_characters_is_taken", nullptr, fifty_nine_characters, "\r", 1, true,
     csi + "35m" + after_enter, "", 0},
    {"empty_file_name", nullptr, the_file_area, "\r", 1, true, csi + "35m" + after_enter, "", 0},
    {"nine_characters_before_the_dot", nullptr, the_file_area, "abcdefghi\r", 10, true,
     "abcdefghi" + after_enter + "\n\r Invalid filename! - too many characters before the '.'\n\r",
     "", 5},
    {"four_characters_after_the_dot", nullptr, the_file_area, "a.zipx\r", 10, true,
     "a.zipx" + after_enter + "\n\r Invalid filename! - too many characters after the '.'\n\r", "",
     5},
    {"wildcard", nullptr, the_file_area, "*.zip\r", 1, true,
     "*.zip" + after_enter + csi + "31m\n\r Sorry, TORMALI does not accept wildcards.\n\r", "", 5},
    {"extension_neither_zip_nor_arj", nullptr, the_file_area, "readme.txt\r", 0, true,
     after_enter + csi + "34m\n\r This version of TORMALI tests only .ZIP or .ARJ files." +
         "\n\r The file name you entered does NOT have one of these extensions.\n\r",
     "", 6},
    {"name_without_a_dot", nullptr, the_file_area, "abcdefgh\r", 0, true,
     "\n\r The file name you entered does NOT have one of these extensions.\n\r", "", 6},
    {"archive_not_in_the_file_area", nullptr, the_file_area, "none.zip\r", 0, true,
     after_enter + csi + "33m\n NONE.ZIP" + csi + "31m does not exist in this file area.", "", 6},
    {"work_directory_cannot_be_created",
     [](app_test& t) {
         // Without the archive the run would end earlier, at "does not exist in this file area",
         // with errorlevel 0 and not 1.
         put_archive(t);
         // The parent directory "missing" is not made here, so creating "work" inside it fails.
         t.write_config_with_work_directory(t.path_of("missing/work"));
     },
     the_file_area, "x.zip\r", 1, true,
     stand_by + "\n\rError in set-up.  Please notify your sysop!",
     "\n\n\nWork directory does not exist.  Attempting to create...", 5},
    {"normal_end_after_a_verdict", put_archive, the_file_area, "x.zip\r ", 0, true,
     "viruses in this ZIP file!\n\r" + csi + "36m" + closing_prompt, "\n\n\n\n", 0},
};

class door_exits : public app_test, public ::testing::WithParamInterface<exit_case> {};

TEST_P(door_exits, show_their_message_pause_and_return_their_errorlevel) {
    const exit_case& c = GetParam();
    // A nullptr in the table makes an empty std::function, and calling one throws
    // std::bad_function_call. The set-up has to come before run_door, which meets the files as it
    // left them.
    if (c.arrange) c.arrange(*this);
    // Stays empty for no_argument, the case in which the door is started bare.
    std::vector<std::string> arguments;
    if (c.argument == the_file_area) arguments.push_back(file_area);
    if (c.argument == sixty_characters) arguments.push_back(std::string(60, 'F'));
    if (c.argument == fifty_nine_characters) arguments.push_back(std::string(59, 'F'));

    EXPECT_EQ(run_door(arguments, c.typed), c.errorlevel);
    const std::string& seen = fake_host.caller_received;
    EXPECT_TRUE(ends_with(seen, c.caller_tail))
        << "caller saw " << shown(seen) << "\nexpected the end " << shown(c.caller_tail);
    // The form feed that clears the screen comes right before the title, so its presence tells
    // whether the run got that far.
    EXPECT_EQ(contains(seen, "\x0c"), c.title_shown) << shown(seen);
    EXPECT_EQ(shown(fake_host.stdout_text), shown(c.local));
    EXPECT_EQ(seconds_paused(), c.pause);
}

INSTANTIATE_TEST_SUITE_P(main_flow, door_exits, ::testing::ValuesIn(exit_cases), case_name());

using main_flow = app_test;

TEST_F(main_flow, takes_the_argument_with_one_backslash_whatever_it_ends_with) {
    for (const std::string& argument :
         {std::string("C:\\FILES"), std::string("C:\\FILES\\"), std::string(59, 'F')}) {
        reset_program_state();
        // The second argument must change nothing, and 1 is the errorlevel of the empty file name,
        // not of a refused argument, as app.file_area shows next.
        EXPECT_EQ(run_door({argument, "ignored"}, "\r"), 1);
        EXPECT_EQ(std::string(app.file_area), argument + "\\");
    }
}

// The title: eight lines drawn in light blue after a clear screen, 40, 40
// and six of 73 characters, slanted by their leading blanks, in box
// characters of code page 437 and blanks only.
TEST_F(main_flow, draws_the_title_in_its_shape_before_the_prompt) {
    run_door("\r");
    const std::string& seen = fake_host.caller_received;
    const std::string start = session_colour + "\x0c" + csi + "1;34m";
    ASSERT_EQ(shown(seen.substr(0, start.size())), shown(start));
    const std::string box_characters = "\xB3\xB7\xBA\xBD\xBF\xC0\xC4\xD3\xD6\xD9\xDA ";
    // Whole widths, leading blanks included: the first line is 3 blanks and 37 characters of
    // drawing, the last 9 and 64.
    const size_t widths[] = {40, 40, 73, 73, 73, 73, 73, 73};
    const size_t leading_blanks[] = {3, 3, 4, 5, 6, 7, 8, 9};
    size_t at = start.size();
    for (int line = 0; line < 8; ++line) {
        SCOPED_TRACE(line + 1);
        const size_t end = seen.find("\n\r", at);
        // Must stop the test here: with npos, end + 2 would wrap round to 1 and the next pass
        // would search from near the start again.
        ASSERT_NE(end, std::string::npos);
        const std::string text = seen.substr(at, end - at);
        EXPECT_EQ(text.size(), widths[line]);
        EXPECT_EQ(text.find_first_not_of(' '), leading_blanks[line]);
        EXPECT_EQ(text.find_first_not_of(box_characters), std::string::npos) << shown(text);
        at = end + 2;
    }
    // Sought exactly where the eighth line ended, so nothing may come between the title and the
    // prompt.
    const std::string prompt = csi + "36m\n\r Please enter the name of the file you want to test: ";
    EXPECT_EQ(shown(seen.substr(at, prompt.size())), shown(prompt));
}

// The closing prompt is on the caller's screen before the door waits, and
// a key from either side ends the wait.
TEST_F(main_flow, waits_for_one_key_from_the_caller_or_the_sysop_after_the_closing_prompt) {
    for (bool from_sysop : {false, true}) {
        SCOPED_TRACE(from_sysop ? "sysop's key" : "caller's key");
        reset_program_state();
        write_file(file_area + "/X.ZIP", "PK");
        bool prompt_seen_before_key = false;
        // The typed text ends at the Enter after the name, so the door has no key left for the
        // closing prompt. This hook supplies one, and not before the prompt is the last thing the
        // caller received.
        fake_host.on_idle = [&] {
            // The prompt is still the end of the text if the hook is called again, so the flag
            // holds it to a single key.
            if (!ends_with(fake_host.caller_received, closing_prompt) || prompt_seen_before_key)
                return;
            prompt_seen_before_key = true;
            if (from_sysop)
                fake_host.local_keys.push_back(0x1C0D);  // Enter
            else
                fake_host.caller_sends = "q";
        };
        EXPECT_EQ(run_door("x.zip\r"), 0);
        EXPECT_TRUE(prompt_seen_before_key);
        EXPECT_TRUE(ends_with(fake_host.caller_received, closing_prompt))
            << shown(fake_host.caller_received);
    }
}

TEST(wait_seconds, lasts_whole_seconds_by_the_clock_and_ends_at_a_stop_request) {
    // Zero and negative counts must return at once, and so must a wait of 5 when the stop request
    // is already there.
    struct {
        int16_t seconds;
        bool stop_requested;
        int waited;
    } const cases[] = {{5, false, 5}, {6, false, 6},  {1, false, 1},
                       {0, false, 0}, {-3, false, 0}, {5, true, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        // There is no fixture here to do it. The reset has to precede the setting of
        // stop_requested, or it could undo it.
        fake_host_reset();
        fake_host.stop_requested = c.stop_requested;
        // The wait is measured as a difference on the fake host's clock, so the clock's starting
        // value does not matter.
        const int32_t start = fake_host.clock_seconds;
        wait_seconds(c.seconds);
        EXPECT_EQ(fake_host.clock_seconds - start, c.waited);
    }
}

}  // namespace
