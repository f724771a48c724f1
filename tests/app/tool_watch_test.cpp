// While an extractor or the scanner runs, the caller is watched as ever:
// a lost carrier or a hot key ends the session at once, with the tool
// stopped and the work directory emptied; keys go to the queue; the
// caller's minutes count on, but waiting on a tool is not idleness.
#include <signal.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <ostream>

#include "app/work_directory.h"
#include "door/door_control.h"
#include "tests/app/app_fixture.h"
#include "tests/support/waits.h"

namespace {

// An extractor that unpacks a file, says who it is, and then runs until it
// is stopped or let through its gate.
std::string long_extraction(app_test& t, const stub_gate& go) {
    return "echo x > '" + t.work_dir + "/UNPACKED.COM'\n"
           "echo $$ > '" + t.path_of("tool.pid") + "'\n" + go.wait_command() + "\n";
}

// True once the tool has unpacked and written its process id.
bool tool_started(app_test& t) {
    return file_exists(t.path_of("tool.pid")) && !read_file(t.path_of("tool.pid")).empty();
}

struct watch_case {
    const char* name;
    // Done once, on the first pass after the tool has started.
    std::function<void()> meanwhile;
    int errorlevel;
    const char* caller_tail;  // what the caller sees last
};
void PrintTo(const watch_case& c, std::ostream* out) {
    *out << c.name;
}

const watch_case ending_cases[] = {
    {"carrier_lost", [] { fake_host.carrier = false; }, 1, "Please stand by..."},
    {"stop_requested", [] { fake_host.stop_requested = true; }, 1, "Please stand by..."},
    {"sysop_hangs_up", [] { fake_host.local_keys.push_back(0x2300); }, 2, "Please stand by..."},
    {"sysop_drops_the_caller_to_the_bbs", [] { fake_host.local_keys.push_back(0x2000); }, 5,
     "Please stand by..."},
    // One minute goes by with one left.
    {"time_used_up", [] { fake_host.ticks += 1093; }, 3,
     "Please stand by...Warning, only 0 minute(s) remaining today...\n\r\n\r"
     "Sorry, you have used up your time for today...\n\r\n\r"},
};

class session_ended_during_a_tool : public app_test,
                                    public ::testing::WithParamInterface<watch_case> {};

TEST_P(session_ended_during_a_tool, stops_it_and_empties_the_work_directory) {
    const watch_case& c = GetParam();
    write_file(file_area + "/X.ZIP", "PK");
    write_dorinfo(drop_dir);
    // One minute left, for the time case.
    std::string dorinfo = read_file(drop_dir + "/DORINFO1.DEF");
    dorinfo.replace(dorinfo.rfind("60\r\n"), 4, "1\r\n");
    write_file(drop_dir + "/DORINFO1.DEF", dorinfo);
    const stub_gate go(path_of("go"));
    stub("pkunzip", 0, long_extraction(*this, go));
    bool done = false;
    fake_host.while_child_runs = [&] {
        if (!done && tool_started(*this)) {
            done = true;
            c.meanwhile();
        }
    };

    EXPECT_EQ(run_door("x.zip\r"), c.errorlevel);
    ASSERT_TRUE(done) << "the tool never ran";
    EXPECT_TRUE(ends_with(fake_host.caller_received, c.caller_tail)) << shown(fake_host.caller_received);
    const pid_t tool = std::stoi(read_file(path("tool.pid")));
    EXPECT_EQ(kill(tool, 0), -1) << "the tool still runs";
    EXPECT_EQ(entries_of(work_dir), std::vector<std::string>{});
    EXPECT_FALSE(ran("scan"));
    EXPECT_EQ(work_directory_held.lock_handle, -1) << "the lock was not given up";
}

INSTANTIATE_TEST_SUITE_P(tool_watch, session_ended_during_a_tool, ::testing::ValuesIn(ending_cases),
                         case_name());

using tool_watch = app_test;

// The caller waits on the door while a tool runs: five minutes of it is no
// reason to hang up, and the idle time starts again when the tool ends.
TEST_F(tool_watch, a_tool_that_runs_past_the_inactivity_time_is_not_idleness) {
    write_file(file_area + "/X.ZIP", "PK");
    const stub_gate go(path_of("go"));
    stub("pkunzip", 0, long_extraction(*this, go));
    int passes = 0;
    fake_host.while_child_runs = [&] {
        if (!tool_started(*this)) return;
        fake_host.ticks += 400;  // 330 seconds over the passes below
        if (++passes == 15) go.let_through();
    };
    EXPECT_EQ(run_door("x.zip\r "), 0);
    EXPECT_GE(passes, 15);
    EXPECT_FALSE(contains(fake_host.caller_received, "inactivity")) << shown(fake_host.caller_received);
    EXPECT_TRUE(contains(fake_host.caller_received, "No errors in ZIP file..."));
    EXPECT_TRUE(ends_with(fake_host.caller_received, closing_prompt));
}

// Keys typed during the tool wait in the queue, as at any other time: the
// one typed meanwhile answers the closing prompt.
TEST_F(tool_watch, keys_typed_meanwhile_go_to_the_key_queue) {
    write_file(file_area + "/X.ZIP", "PK");
    const stub_gate go(path_of("go"));
    stub("pkunzip", 0, long_extraction(*this, go));
    bool typed = false;
    fake_host.while_child_runs = [&] {
        if (!typed && tool_started(*this)) {
            typed = true;
            fake_host.caller_sends += "q";
            fake_host.local_keys.push_back(0x3100);  // Alt-N: the sysop next
            go.let_through();
        }
    };
    EXPECT_EQ(run_door("x.zip\r"), 0);
    EXPECT_TRUE(typed);
    EXPECT_EQ(door_control.sysop_next, 1) << "the hot key did not act";
    EXPECT_TRUE(ends_with(fake_host.caller_received, closing_prompt));
}

}  // namespace
