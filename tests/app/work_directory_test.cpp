// The work directory: made when missing, refused when it cannot be made or
// is not the door's own, held by one test at a time, and left empty after
// every test without touching anything outside it.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <ostream>

#include "app/work_directory.h"
#include "host/dos.h"
#include "tests/app/app_fixture.h"

namespace {

using work_directory = app_test;

// The directory is removed first so that the door has to make it. The notice is expected on the
// local standard output only, and the extractor must still run afterwards.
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

// A configured path is taken below the test's directory. Null gives a configuration that holds the
// drop directory and no second line.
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

// Both rows end in the same ENOENT text, whether the parent is missing or no directory is named.
// KEEP lies directly in the test's directory and shows that a failed set-up does not empty the
// wrong place.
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
    // The door may make the work directory itself but not its parents, so "missing" must not
    // appear as a by-product of trying "missing/work".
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

// The extractor's exit code is part of the case because a test that breaks off takes another way
// out than one that succeeds, and the directory must end up empty on both.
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

// The extractor leaves links to a directory and to a file outside. Emptying must remove the links
// themselves: following TO_DIR would delete PRECIOUS.DAT, and writing or deleting through TO_FILE
// would damage it.
TEST_P(work_directory_emptying, removes_every_entry_and_nothing_outside) {
    const emptying_case& c = GetParam();
    const std::string outside = path("outside");
    std::filesystem::create_directory(outside);
    write_file(outside + "/PRECIOUS.DAT", "keep me");
    // The extraction script is a fixed text, so it learns both paths from the environment. They
    // have to be set before the door starts the stub, and they are unset after the run so that
    // later tests do not inherit them.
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
    // Because the mark is a sibling of the directory and not an entry in it, the listing above can
    // be required to be completely empty.
    EXPECT_TRUE(file_exists(work_dir + work_mark_suffix)) << "the mark lies beside it";
    EXPECT_EQ(read_file(outside + "/PRECIOUS.DAT"), "keep me");
    // The listing is checked as well as the content, so a file added outside through TO_DIR would
    // also fail the test.
    EXPECT_EQ(entries_of(outside), std::vector<std::string>{"PRECIOUS.DAT"});
    EXPECT_EQ(entries_of(file_area), (std::vector<std::string>{"X.ARJ", "X.ZIP"}));
}

INSTANTIATE_TEST_SUITE_P(work_directory, work_directory_emptying,
                         ::testing::ValuesIn(emptying_cases), case_name());

// Stands for a session that broke off before it could clean up. The leftovers include a
// subdirectory with a file in it, so emptying has to go down the tree.
TEST_F(work_directory, left_full_by_an_ended_session_is_emptied_before_the_extractor_runs) {
    // The mark makes the directory count as the door's. Without it, LAST.COM would lead to a
    // refusal, as in the holding_a_sysop_file case below.
    write_file(work_dir + work_mark_suffix, "");
    write_file(work_dir + "/LAST.COM", "the previous caller's file");
    std::filesystem::create_directory(work_dir + "/OLD");
    write_file(work_dir + "/OLD/DEEP.EXE", "x");
    write_file(file_area + "/X.ZIP", "PK");
    // The stub lists the directory at the moment the extractor starts, hidden names included. The
    // list goes to a file outside, since a file inside would show up in its own listing.
    stub("pkunzip", 0, "ls -A '" + work_dir + "' > '" + path("seen_by_extractor") + "'");

    EXPECT_EQ(run_door("x.zip\r "), 0);
    EXPECT_TRUE(ran("pkunzip"));
    EXPECT_EQ(read_file(path("seen_by_extractor")), "");
}

// A directory an earlier door marked inside is still the door's: taken,
// whatever a cut-short test left, and marked beside from then on.
TEST_F(work_directory, marked_inside_by_an_earlier_door_is_taken_and_marked_beside) {
    // Only the old mark inside vouches for the directory here; no mark lies beside it yet.
    // LAST.COM alone would get it refused.
    write_file(work_dir + "/" + work_old_mark_name, "");
    write_file(work_dir + "/LAST.COM", "the previous caller's file");
    write_file(file_area + "/X.ZIP", "PK");
    stub("pkunzip", 0, "ls -A '" + work_dir + "' > '" + path("seen_by_extractor") + "'");
    EXPECT_EQ(run_door("x.zip\r "), 0);
    // The listing includes hidden names, so an empty one means that the old mark was removed along
    // with the leftovers before extraction.
    EXPECT_EQ(read_file(path("seen_by_extractor")), "");
    EXPECT_TRUE(file_exists(work_dir + work_mark_suffix));
}

// A member of the mark's name is a member like any other: scanned, then
// emptied, and the door's mark beside is untouched.
TEST_F(work_directory, a_member_named_like_the_mark_is_just_a_member) {
    // The extractor creates the name after the door has taken the directory, so at that point it
    // must carry no meaning as a mark.
    write_file(file_area + "/X.ZIP", "PK");
    stub("pkunzip", 0, "echo member > '" + work_dir + "/" + work_old_mark_name + "'");
    stub("scan", 0, "ls -A '" + work_dir + "' > '" + path("seen_by_scan") + "'");
    EXPECT_EQ(run_door("x.zip\r "), 0);
    // The scanner's listing is exactly that one name and a line end: the door neither hid nor
    // removed the member before the scan.
    EXPECT_EQ(read_file(path("seen_by_scan")), std::string(work_old_mark_name) + "\n");
    EXPECT_EQ(entries_of(work_dir), std::vector<std::string>{});
    EXPECT_EQ(read_file(work_dir + work_mark_suffix), "");
}

// ---- Ownership -------------------------------------------------------------

const std::string set_up_error = "  -  Please stand by...\n\rError in set-up.  Please notify your sysop!";

// A listing of a whole tree, so that a test sees that nothing was touched.
std::vector<std::string> tree_of(const std::string& root) {
    // Directories get a trailing slash and other entries a colon and their content, so X.ZIP
    // holding "PK" ends in "X.ZIP:PK". Comparing two listings thus shows added, removed and
    // rewritten files, but not changed permissions or times. Sorting is needed because the order
    // of directory iteration is unspecified.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        names.push_back(entry.path().string() + (entry.is_directory() ? "/" : ":" + read_file(entry.path())));
    std::sort(names.begin(), names.end());
    return names;
}

// The arrange step gets the running fixture and may change it, for example by pointing file_area
// elsewhere. The path it returns goes into the configuration and is expected word for word in the
// message.
struct refusal_case {
    const char* name;
    // Sets up the node and answers the work directory to configure.
    std::function<std::string(app_test&)> arrange;
    const char* reason;  // what follows "Work directory <path> refused: "
};
void PrintTo(const refusal_case& c, std::ostream* out) {
    *out << c.name;
}

// Several rows would qualify for more than one reason, and the text fixes which one wins. The
// unmarked file area, for instance, also holds X.ZIP, yet it must be reported as the file area and
// not as holding strange files.
const refusal_case refusal_cases[] = {
    {"the_file_area", [](app_test& t) { return t.file_area; }, "it is or holds the file area"},
    {"the_drop_directory", [](app_test& t) { return t.drop_dir; },
     "it is or holds the drop file directory"},
    {"the_current_directory",
     [](app_test& t) {
         std::string current = t.path_of("");
         current.pop_back();  // its trailing slash
         return current;
     },
     "it is or holds the current directory"},
    {"above_the_file_area",
     [](app_test& t) {
         // The file area moves one level down so that its parent can be configured. It needs its
         // own X.ZIP, because the test wrote the first one to the old area before this step.
         std::filesystem::create_directories(t.path_of("bbs/files"));
         write_file(t.path_of("bbs/files/X.ZIP"), "PK");
         t.file_area = t.path_of("bbs/files");
         return t.path_of("bbs");
     },
     "it is or holds the file area"},
    {"marked_but_holding_the_drop_directory",
     [](app_test& t) {
         // A mark beside the directory does not overrule the check: a place the door needs for its
         // drop file is refused even when it is marked as the door's.
         write_file(t.drop_dir + work_mark_suffix, "");
         return t.drop_dir;
     },
     "it is or holds the drop file directory"},
    {"holding_a_sysop_file",
     [](app_test& t) {
         write_file(t.work_dir + "/NOTES.TXT", "the sysop's");
         return t.work_dir;
     },
     "it holds files the door did not put there (empty it to hand it over)"},
    {"holding_a_hidden_file_of_a_long_name",
     [](app_test& t) {
         // The name starts with a dot and does not fit the 8.3 pattern, so a listing that skips
         // hidden or long names would wrongly take the directory for empty.
         write_file(t.work_dir + "/.a-name-longer-than-any-dos-name", "x");
         return t.work_dir;
     },
     "it holds files the door did not put there (empty it to hand it over)"},
    {"a_plain_file",
     [](app_test& t) {
         // The directory has to go first, since a file cannot be written under a name that a
         // directory still has.
         std::filesystem::remove(t.work_dir);
         write_file(t.work_dir, "a file");
         return t.work_dir;
     },
     "it is not a directory"},
    {"with_a_mark_that_is_a_link",
     [](app_test& t) {
         // The link's target exists and is an ordinary empty file, so being a link is the only
         // thing wrong with the mark.
         write_file(t.path_of("elsewhere"), "");
         std::filesystem::create_symlink(t.path_of("elsewhere"), t.work_dir + work_mark_suffix);
         return t.work_dir;
     },
     "its mark beside it is not a plain file: Operation not permitted"},
};

class refused_work_directory : public app_test,
                               public ::testing::WithParamInterface<refusal_case> {};

// A refusal must come before any change: no mark is set, nothing is emptied and no tool is
// started. The message is compared in full, so extra output to the sysop fails too.
TEST_P(refused_work_directory, ends_the_run_with_the_set_up_message_and_touches_nothing) {
    const refusal_case& c = GetParam();
    write_file(file_area + "/X.ZIP", "PK");
    const std::string configured = GetParam().arrange(*this);
    write_config_with_work_directory(configured);
    // Taken after the arrangement and the configuration are in place, so any difference found
    // later comes from the door's run.
    const std::vector<std::string> before = tree_of(path(""));

    // The file area is passed explicitly and read only now, because arrange may have replaced it.
    EXPECT_EQ(run_door({file_area}, "x.zip\r"), 1);
    EXPECT_TRUE(ends_with(fake_host.caller_received, set_up_error)) << shown(fake_host.caller_received);
    EXPECT_EQ(fake_host.stderr_text,
              "\n\nWork directory " + configured + " refused: " + c.reason + "\n");
    EXPECT_EQ(seconds_paused(), 5);
    EXPECT_FALSE(ran("pkunzip"));
    EXPECT_EQ(tree_of(path("")), before);
}

INSTANTIATE_TEST_SUITE_P(work_directory, refused_work_directory,
                         ::testing::ValuesIn(refusal_cases), case_name());

// The directory is unmarked and holds a file, which alone would be enough to refuse it. The
// expected text shows that the door's own program is recognised first and named as the reason.
TEST_F(work_directory, holding_the_door_program_is_refused) {
    const std::string program = path("door");
    std::filesystem::create_directory(program);
    write_file(program + "/TORMALI", "the door's program");
    // The host layer is told where the program lies, since the real test program is somewhere
    // else.
    fake_host.program_file = program + "/TORMALI";
    write_config_with_work_directory(program);
    write_file(file_area + "/X.ZIP", "PK");
    EXPECT_EQ(run_door("x.zip\r"), 1);
    EXPECT_EQ(fake_host.stderr_text,
              "\n\nWork directory " + program + " refused: it holds the door's own program\n");
}

// With neither a mark nor any content there is nothing to lose, so the door takes the directory
// without a word on standard error. The empty listing during extraction also shows that the new
// mark is not put inside.
TEST_F(work_directory, empty_and_unmarked_is_taken_over_and_marked) {
    write_file(file_area + "/X.ZIP", "PK");
    stub("pkunzip", 0, "ls -A '" + work_dir + "' > '" + path("seen_by_extractor") + "'");
    EXPECT_EQ(run_door("x.zip\r "), 0);
    EXPECT_EQ(read_file(path("seen_by_extractor")), "");
    EXPECT_EQ(entries_of(work_dir), std::vector<std::string>{});
    EXPECT_TRUE(file_exists(work_dir + work_mark_suffix));
    EXPECT_EQ(fake_host.stderr_text, "");
}

// ---- One test at a time ------------------------------------------------------

// Another node's door, in the middle of its test: it holds the lock on the
// mark and has its own caller's file in the directory.
class held_work_directory : public app_test {
   protected:
    // The base set-up comes first because it provides work_dir. The door runs in this same
    // process, so these tests need a lock that conflicts between two handles of one process, not
    // just between processes.
    void SetUp() override {
        app_test::SetUp();
        write_file(work_dir + work_mark_suffix, "");
        write_file(work_dir + "/OTHER.COM", "another caller's file");
        ASSERT_EQ(dos_lock_open((work_dir + work_mark_suffix).c_str(), false, &other_), 0);
        ASSERT_EQ(dos_lock_try(other_), 0);
        write_file(file_area + "/X.ZIP", "PK");
        stub("pkunzip", 0, "ls -A '" + work_dir + "' > '" + path("seen_by_extractor") + "'");
    }
    void TearDown() override {
        dos_lock_close(other_);
        app_test::TearDown();
    }
    // Ends the other test in the order a door would: its file goes while the lock is still held,
    // and only then is the lock given up. The mark stays where it is.
    void other_ends() {
        std::filesystem::remove(work_dir + "/OTHER.COM");
        dos_lock_close(other_);
        // Forgets the handle, so that TearDown does not close a number the door may since have
        // been given for a file of its own.
        other_ = -1;
    }
    int other_ = -1;
};

// Nothing here waits in real time: the idle hook moves the fake clock one second per call.
// OTHER.COM is gone before the lock is free, so the extractor must find an empty directory.
TEST_F(held_work_directory, is_waited_for_and_then_used_alone) {
    // Ten seconds into the wait, the other test ends.
    fake_host.on_idle = [this] {
        // The comparison is for equality, so the other test ends once, at second ten, even if the
        // hook is called again later.
        if (++fake_host.clock_seconds == clock_at_start + 10) other_ends();
    };
    EXPECT_EQ(run_door("x.zip\r "), 0);
    EXPECT_EQ(read_file(path("seen_by_extractor")), "");
    EXPECT_EQ(entries_of(work_dir), std::vector<std::string>{});
}

// Expected waits are written as two tool runs plus 30 seconds. A cap of 7 gives 2 * 7 + 30 = 44
// seconds; the default of 60 gives 150, which also applies when the setting is not a number.
struct lock_wait_case {
    const char* name;
    const char* time_cap;     // TORMALI_TIME_CAP; null for unset
    bool in_adapters_conf;    // set there rather than in the environment
    int waited;               // seconds before the door gives up
};
void PrintTo(const lock_wait_case& c, std::ostream* out) {
    *out << c.name;
}

// A whole test on the other node: its extractor and its scanner, each up
// to the tools' time cap, and half a minute of its own.
const lock_wait_case lock_wait_cases[] = {
    {"the_tools_default_time_cap", nullptr, false, 2 * 60 + 30},
    {"the_tools_time_cap", "7", false, 2 * 7 + 30},
    {"the_tools_time_cap_in_adapters_conf", "7", true, 2 * 7 + 30},
    {"a_time_cap_that_is_no_number", "soon", false, 2 * 60 + 30},
};

class lock_wait : public held_work_directory, public ::testing::WithParamInterface<lock_wait_case> {};

// The inherited fixture holds the lock throughout and never gives it up, so the run can end only
// by the door's own limit. OTHER.COM must survive, because running out of patience gives no right
// to the directory.
TEST_P(lock_wait, lasts_a_whole_test_then_ends_with_the_set_up_message) {
    const lock_wait_case& c = GetParam();
    // The same setting can come from a file, whose path is then given in the environment, or from
    // the environment directly. With a null cap neither is set and the default applies.
    if (c.time_cap != nullptr && c.in_adapters_conf) {
        write_file(path("adapters.conf"), std::string("TORMALI_TIME_CAP=") + c.time_cap + "\n");
        setenv("TORMALI_ADAPTERS_CONF", path("adapters.conf").c_str(), 1);
    } else if (c.time_cap != nullptr) {
        setenv("TORMALI_TIME_CAP", c.time_cap, 1);
    }
    int32_t gave_up_at = 0;
    // Overwritten on each idle pass, so after the run it holds the clock at the last one. Its
    // distance from the start is the length of the wait.
    fake_host.on_idle = [&] { gave_up_at = ++fake_host.clock_seconds; };

    EXPECT_EQ(run_door("x.zip\r "), 1);
    EXPECT_EQ(gave_up_at - clock_at_start, c.waited);
    EXPECT_TRUE(ends_with(fake_host.caller_received, set_up_error)) << shown(fake_host.caller_received);
    EXPECT_EQ(fake_host.stderr_text, "\n\nWork directory " + work_dir +
                                         " busy: another test did not give it up in time\n");
    EXPECT_FALSE(ran("pkunzip"));
    EXPECT_EQ(read_file(work_dir + "/OTHER.COM"), "another caller's file");
}

INSTANTIATE_TEST_SUITE_P(work_directory, lock_wait, ::testing::ValuesIn(lock_wait_cases), case_name());

// The caller who waits is watched: a hang-up ends the wait, and the other
// test's files stay untouched.
TEST_F(held_work_directory, caller_lost_while_waiting_ends_the_run_with_nothing_touched) {
    // The carrier drops while the lock is still held, so the door must notice it inside the
    // waiting loop and not only after getting the directory.
    fake_host.on_idle = [] {
        if (++fake_host.clock_seconds == 700000003) fake_host.carrier = false;
    };
    EXPECT_EQ(run_door("x.zip\r "), 1);
    EXPECT_FALSE(ran("pkunzip"));
    EXPECT_EQ(entries_of(work_dir), (std::vector<std::string>{"OTHER.COM"}));
    EXPECT_TRUE(file_exists(work_dir + work_mark_suffix));
}

// ---- Never scanned with leftovers ----------------------------------------------

TEST_F(work_directory, leftover_that_cannot_be_removed_stops_the_test_before_the_extractor) {
    // Root is not stopped by ordinary file permissions, so a read-only file would not do. The
    // immutable flag makes removal fail with EPERM even for root, but only root may set it.
    if (geteuid() != 0) GTEST_SKIP() << "chattr +i needs root";
    // Marked as the door's, so that the run gets past the ownership check and fails at the
    // emptying.
    write_file(work_dir + work_mark_suffix, "");
    write_file(work_dir + "/STUCK.COM", "an earlier caller's file");
    if (std::system(("/usr/bin/chattr +i '" + work_dir + "/STUCK.COM' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "this file system takes no immutable flag";
    write_file(file_area + "/X.ZIP", "PK");

    // The result is kept and the flag cleared before the other checks. While it is set, STUCK.COM
    // cannot be deleted, and the test's own directory could not be cleared away.
    const int errorlevel = run_door("x.zip\r");
    EXPECT_EQ(std::system(("/usr/bin/chattr -i '" + work_dir + "/STUCK.COM'").c_str()), 0) << "still immutable";
    EXPECT_EQ(errorlevel, 1);
    EXPECT_TRUE(ends_with(fake_host.caller_received, set_up_error)) << shown(fake_host.caller_received);
    EXPECT_TRUE(contains(fake_host.stderr_text, "\n\nWork directory " + work_dir + " cannot be emptied: " +
                                                    dos_error_text(EPERM) + "\n"))
        << fake_host.stderr_text;
    EXPECT_FALSE(ran("pkunzip"));
}

// ---- The test's own area for the tools' temporary files ----------------------

// The door's TMPDIR for one case, the test program's own put back after it.
struct door_tmpdir {
    // A copy, not the pointer from getenv, which the setenv that follows may invalidate.
    std::string saved;
    // Tells an unset variable from an empty one, so that the destructor can remove it again
    // instead of leaving it set to nothing.
    bool had;
    // The object needs a name and must live until the last check: the variable goes back as soon
    // as it is destroyed, and a temporary would be gone before the door runs.
    explicit door_tmpdir(const std::string& value) {
        const char* own = std::getenv("TMPDIR");
        had = own != nullptr;
        if (had) saved = own;
        setenv("TMPDIR", value.c_str(), 1);
    }
    ~door_tmpdir() {
        if (had)
            setenv("TMPDIR", saved.c_str(), 1);
        else
            unsetenv("TMPDIR");
    }
};

// The tools get the test's own area as their TMPDIR, gone from the door's
// environment and the disk once the test is over.
TEST_F(work_directory, the_tools_get_the_tests_own_area_which_goes_with_the_test) {
    const std::string base = path("tmp");
    std::filesystem::create_directory(base);
    const door_tmpdir tmpdir(base);
    // The stub records the TMPDIR it was given and leaves a file there, so the door has to remove
    // an area that is not empty.
    stub("pkunzip", 0,
         "printf '%s\\n' \"$TMPDIR\" > '" + path("told") +
             "'; : > \"$TMPDIR/scratch\"");
    write_file(file_area + "/X.ZIP", "PK");
    EXPECT_EQ(run_door("x.zip\r "), 0);
    const std::string told = read_file(path("told"));
    // Only the start of the name is compared, because the rest is not fixed by the test.
    EXPECT_TRUE(told.starts_with(base + "/tormali-door.")) << told;
    EXPECT_EQ(entries_of(base), std::vector<std::string>{});
    // Checked while the guard is still alive, so it is the door, not the guard, that must have put
    // the variable back to the base.
    EXPECT_STREQ(std::getenv("TMPDIR"), base.c_str());
}

// No area, no test: the sysop hears why, and the tools never run.
TEST_F(work_directory, an_area_that_cannot_be_made_ends_the_run_before_the_extractor) {
    // This path is deliberately never created. Making an area below it fails with ENOENT, the
    // error expected in the message to the sysop.
    const std::string missing = path("missing-tmp");
    const door_tmpdir tmpdir(missing);
    write_file(file_area + "/X.ZIP", "PK");
    const int errorlevel = run_door("x.zip\r");
    EXPECT_EQ(errorlevel, 1);
    EXPECT_TRUE(ends_with(fake_host.caller_received, set_up_error)) << shown(fake_host.caller_received);
    EXPECT_TRUE(contains(fake_host.stderr_text, "\n\nScratch directory under " + missing +
                                                    " cannot be made: " + dos_error_text(ENOENT) + "\n"))
        << fake_host.stderr_text;
    EXPECT_FALSE(ran("pkunzip"));
    EXPECT_EQ(entries_of(work_dir), std::vector<std::string>{});
}

}  // namespace
