// The work directory as a sysop and two nodes meet it: refused when it is
// not the door's own, made and reused, shared by two doors one test at a
// time, and emptied however the session ends.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/door_run.h"

namespace fs = std::filesystem;

namespace {

const std::string prompt = "want to test: ";
const std::string stand_by = "Please stand by...";
const std::string closing = "<Press any key to return to the BBS>";
const std::string set_up_error = "Error in set-up.  Please notify your sysop!";
// The door's mark lies beside the work directory: WORK.tormali-work.
const char mark_suffix[] = ".tormali-work";

// The names in a directory, sorted.
std::vector<std::string> entries_of(const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Every path below root with its contents, so a test sees nothing changed.
std::vector<std::string> tree_of(const door_node& node, const std::string& root) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        std::string name = entry.path().string();
        if (!entry.is_directory()) name += ":" + node.read(fs::relative(entry.path(), node.root));
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// True while the process runs (or is an unreaped child of someone).
bool running(pid_t pid) {
    return kill(pid, 0) == 0;
}

// One door on a socket with its local transcript on a pipe.
struct node_door {
    socket_pair line;
    int transcript[2] = {-1, -1};
    door_process door;
    std::string seen, local;

    node_door(const door_node& node, const std::vector<std::pair<int, int>>& extra_fds = {},
              const std::vector<std::string>& env = {}) {
        if (pipe(transcript) != 0) throw std::runtime_error("pipe");
        std::vector<std::pair<int, int>> fds = {{1, transcript[1]}, {3, line.door}};
        fds.insert(fds.end(), extra_fds.begin(), extra_fds.end());
        std::vector<std::string> environment = {"DOOR_COM1=fd:3"};
        environment.insert(environment.end(), env.begin(), env.end());
        door.start(node, fds, environment);
        line.close_door_end();
        close(transcript[1]);
        transcript[1] = -1;
    }
    ~node_door() {
        if (transcript[0] >= 0) close(transcript[0]);
    }
    bool caller_sees(const std::string& text, double seconds = 10) {
        return read_until(line.caller, text, seconds, &seen);
    }
    bool sysop_sees(const std::string& text, double seconds = 10) {
        return read_until(transcript[0], text, seconds, &local);
    }
    // The whole transcript once the door has ended, lines as the sysop read
    // them: a long one wraps at the 80 columns of the local screen.
    std::string sysop_read() {
        read_to_end(transcript[0], 5, &local);
        std::string joined;
        for (char c : local)
            if (c != '\n' && c != '\r') joined += c;
        return joined;
    }
    void type(const std::string& keys) { write_all(line.caller, keys); }
    // The caller hangs up.
    void hang_up() {
        close(line.caller);
        line.caller = -1;
    }
};

// ---- Refused, nothing touched --------------------------------------------------

struct refusal_case {
    const char* name;
    // Answers the work directory to configure, after setting it up.
    std::string (*arrange)(const door_node&);
    const char* reason;
};
void PrintTo(const refusal_case& c, std::ostream* out) {
    *out << c.name;
}

const refusal_case refusal_cases[] = {
    {"the_file_area", [](const door_node& node) { return node.file_area; }, "it is or holds the file area"},
    {"the_drop_directory", [](const door_node& node) { return node.drop_dir; },
     "it is or holds the drop file directory"},
    {"a_directory_holding_a_sysop_file",
     [](const door_node& node) {
         node.write("work/README.TXT", "the sysop's notes");
         return node.work_dir;
     },
     "it holds files the door did not put there (empty it to hand it over)"},
};

class refused : public ::testing::TestWithParam<refusal_case> {};

TEST_P(refused, the_work_directory_gets_the_set_up_failure_and_nothing_is_touched) {
    const refusal_case& c = GetParam();
    door_node node;
    const std::string work = c.arrange(node);
    node.write("TORMALI.CFG", node.drop_dir + "\n" + work + "\n1\n");
    const std::vector<std::string> before = tree_of(node, node.root);

    node_door door(node);
    ASSERT_TRUE(door.caller_sees(prompt)) << shown(door.seen);
    door.type("clean.zip\r");
    EXPECT_TRUE(door.caller_sees(stand_by + "\n\r" + set_up_error)) << shown(door.seen);
    EXPECT_EQ(door.door.wait_exit(15), 1);
    EXPECT_NE(door.sysop_read().find("Work directory " + work + " refused: " + c.reason), std::string::npos)
        << door.local;
    // The drop file went back, as on every way out; all else is as it was.
    std::vector<std::string> after = tree_of(node, node.root);
    std::erase_if(after, [](const std::string& p) { return p.find("/drop/EXITINFO.BBS:") != std::string::npos; });
    std::vector<std::string> expected = before;
    std::erase_if(expected, [](const std::string& p) { return p.find("/drop/EXITINFO.BBS:") != std::string::npos; });
    EXPECT_EQ(after, expected);
    EXPECT_FALSE(fs::exists(node.root + "/pkunzip.args")) << "the extractor ran";
}

INSTANTIATE_TEST_SUITE_P(work_directory, refused, ::testing::ValuesIn(refusal_cases),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

// ---- Made, reused, left empty --------------------------------------------------

// The extractor leaves what real ones do: files, a hidden one, a tree.
const std::string messy_extraction =
    "w=$3\nls -A \"$w\" > \"$w/../seen.$$\"\n"
    "echo x > \"$w/A.COM\"\necho x > \"$w/.hidden\"\nmkdir -p \"$w/SUB/DEEP\"\necho x > \"$w/SUB/DEEP/B.EXE\"\nexit 0";

TEST(work_directory, a_fresh_one_is_made_used_twice_and_left_empty) {
    door_node node;
    fs::remove(node.work_dir);
    node.stub("pkunzip", messy_extraction);
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        node_door door(node);
        ASSERT_TRUE(door.caller_sees(prompt)) << shown(door.seen);
        door.type("clean.zip\r");
        ASSERT_TRUE(door.caller_sees(closing)) << shown(door.seen);
        door.type(" ");
        EXPECT_EQ(door.door.wait_exit(10), 0);
        EXPECT_EQ(entries_of(node.work_dir), std::vector<std::string>{});
        read_to_end(door.transcript[0], 5, &door.local);
        EXPECT_EQ(door.local.find("Work directory does not exist") != std::string::npos, run == 0) << door.local;
    }
    EXPECT_TRUE(fs::is_regular_file(node.work_dir + mark_suffix)) << "the door's mark, beside it";
    // Each extraction found the directory empty.
    for (const std::string& name : entries_of(node.root)) {
        if (name.rfind("seen.", 0) == 0) {
            EXPECT_EQ(node.read(name), "");
        }
    }
}

// ---- Two doors on one work directory -------------------------------------------

// Two nodes whose sysop gave both the same work directory: the test that
// gets it first holds it until its verdict, and each scan sees only its
// own caller's archive.
TEST(work_directory, two_doors_on_one_work_directory_each_scan_their_own_callers_files) {
    door_node first, second;
    const std::string shared = first.work_dir;
    second.write("TORMALI.CFG", second.drop_dir + "\n" + shared + "\n1\n");
    const stub_gate go(first.root + "/go");
    // Each extractor says it started through a fifo the test holds open.
    const std::string started = first.root + "/started";
    ASSERT_EQ(mkfifo(started.c_str(), 0600), 0);
    const int started_fd = open(started.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(started_fd, 0);
    for (const door_node* node : {&first, &second}) {
        // The extractor copies the caller's archive in, and waits at the
        // gate until the test lets it through.
        node->stub("pkunzip",
                   "cp \"$2\" \"$3/\"\necho extract-started > '" + started + "'\n" + go.wait_command());
        node->stub("scan", "ls \"${2%/\\*.\\*}\" > '" + node->root + "/scan.seen'\nexit 0");
    }
    first.write("files/FIRST.ZIP", "PK first caller");
    second.write("files/SECOND.ZIP", "PK second caller");

    node_door one(first), two(second);
    ASSERT_TRUE(one.caller_sees(prompt)) << shown(one.seen);
    ASSERT_TRUE(two.caller_sees(prompt)) << shown(two.seen);
    one.type("first.zip\r");
    two.type("second.zip\r");
    ASSERT_TRUE(one.caller_sees(stand_by));
    ASSERT_TRUE(two.caller_sees(stand_by));
    // One of them has the directory and extracts; the other waits for it.
    std::string said;
    ASSERT_TRUE(read_until(started_fd, "extract-started\n", 10, &said));
    // Both: the first now, the second when it has the directory.
    go.let_through(2);

    ASSERT_TRUE(one.caller_sees(closing, 20)) << shown(one.seen);
    ASSERT_TRUE(two.caller_sees(closing, 20)) << shown(two.seen);
    one.type(" ");
    two.type(" ");
    EXPECT_EQ(one.door.wait_exit(10), 0);
    EXPECT_EQ(two.door.wait_exit(10), 0);
    EXPECT_EQ(first.read("scan.seen"), "FIRST.ZIP\n");
    EXPECT_EQ(second.read("scan.seen"), "SECOND.ZIP\n");
    EXPECT_EQ(entries_of(shared), std::vector<std::string>{});
    close(started_fd);
}

// ---- Emptied on every way out ----------------------------------------------------

// An extractor that unpacks, tells its pid and then runs until stopped.
std::string long_extraction(const door_node& node, const stub_gate& never) {
    return "w=$3\necho x > \"$w/A.COM\"\nmkdir \"$w/SUB\"\necho x > \"$w/SUB/B.EXE\"\n"
           "echo $$ > '" + node.root + "/tool.pid'\necho tool-started\n" + never.wait_command();
}

// How soon the door is gone, bench/stop_bench.py measures.
TEST(work_directory, a_caller_hanging_up_during_a_long_extraction_ends_the_door_and_the_extractor) {
    door_node node;
    const stub_gate never(node.root + "/never");
    node.stub("pkunzip", long_extraction(node, never));
    node_door door(node);
    ASSERT_TRUE(door.caller_sees(prompt)) << shown(door.seen);
    door.type("clean.zip\r");
    ASSERT_TRUE(door.sysop_sees("tool-started")) << door.local;

    door.hang_up();
    EXPECT_EQ(door.door.wait_exit(10), 1);
    EXPECT_FALSE(running(std::stoi(node.read("tool.pid")))) << "the extractor still runs";
    EXPECT_EQ(entries_of(node.work_dir), std::vector<std::string>{});
    // Written back: the chat byte is cleared when no extension was read.
    const std::string exitinfo = node.read("drop/EXITINFO.BBS");
    ASSERT_EQ(exitinfo.size(), 476u);
    EXPECT_EQ(exitinfo[475], '\0');
}

// A stop while the scanner works through a hundred thousand files: the
// door ends, and whatever it could not remove by then goes before the next
// test. (How soon it is gone, and how much it left, bench/stop_bench.py
// measures.)
TEST(work_directory, sigterm_during_a_scan_of_many_files_ends_and_the_next_test_finds_it_empty) {
    door_node node;
    const stub_gate never(node.root + "/never");
    node.stub("pkunzip", "cd \"$3\" && seq -f 'F%g.COM' 1 100101 | xargs touch\nexit 0");
    node.stub("scan", "echo $$ > '" + node.root + "/tool.pid'\necho scan-started\n" + never.wait_command());
    {
        node_door door(node);
        ASSERT_TRUE(door.caller_sees(prompt)) << shown(door.seen);
        door.type("clean.zip\r");
        ASSERT_TRUE(door.sysop_sees("scan-started", 60)) << door.local;
        kill(door.door.pid, SIGTERM);
        EXPECT_EQ(door.door.wait_exit(10), 1);
        EXPECT_FALSE(running(std::stoi(node.read("tool.pid")))) << "the scanner still runs";
    }
    node.stub("pkunzip", "ls -A \"$3\" > '" + node.root + "/seen_by_extractor'\nexit 0");
    node.stub("scan", "exit 0");
    node_door door(node);
    ASSERT_TRUE(door.caller_sees(prompt)) << shown(door.seen);
    door.type("clean.zip\r");
    ASSERT_TRUE(door.caller_sees(closing, 30)) << shown(door.seen);
    door.type(" ");
    EXPECT_EQ(door.door.wait_exit(10), 0);
    EXPECT_EQ(node.read("seen_by_extractor"), "");
}

// The sysop takes the caller's last minute (Down arrow on the local
// keyboard) while the extractor runs: the time is up at once.
TEST(work_directory, time_used_up_during_a_tool_stops_it_and_empties) {
    door_node node;
    std::string dorinfo = node.read("drop/DORINFO1.DEF");
    dorinfo.replace(dorinfo.rfind("60\r\n"), 4, "1\r\n");
    node.write("drop/DORINFO1.DEF", dorinfo);
    const stub_gate never(node.root + "/never");
    node.stub("pkunzip", long_extraction(node, never));
    int keyboard[2];
    ASSERT_EQ(pipe(keyboard), 0);
    node_door door(node, {{0, keyboard[0]}});
    close(keyboard[0]);
    ASSERT_TRUE(door.caller_sees(prompt)) << shown(door.seen);
    door.type("clean.zip\r");
    ASSERT_TRUE(door.sysop_sees("tool-started")) << door.local;
    write_all(keyboard[1], "\x1b[B");
    EXPECT_TRUE(door.caller_sees("Sorry, you have used up your time for today...\n\r\n\r")) << shown(door.seen);
    EXPECT_EQ(door.door.wait_exit(5), 3);
    close(keyboard[1]);
    EXPECT_FALSE(running(std::stoi(node.read("tool.pid")))) << "the extractor still runs";
    EXPECT_EQ(entries_of(node.work_dir), std::vector<std::string>{});
}

// ---- Never scanned with leftovers ----------------------------------------------

TEST(work_directory, an_immutable_leftover_stops_the_test_before_the_extractor) {
    if (geteuid() != 0) GTEST_SKIP() << "chattr +i needs root";
    door_node node;
    node.write(std::string("work") + mark_suffix, "");
    node.write("work/STUCK.COM", "an earlier caller's file");
    const std::string stuck = node.work_dir + "/STUCK.COM";
    if (std::system(("chattr +i '" + stuck + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "this file system takes no immutable flag";
    node_door door(node);
    const bool prompted = door.caller_sees(prompt);
    if (prompted) door.type("clean.zip\r");
    const bool refused = door.caller_sees(stand_by + "\n\r" + set_up_error);
    const int errorlevel = door.door.wait_exit(15);
    const bool told = door.sysop_read().find("Work directory " + node.work_dir +
                                             " cannot be emptied: Operation not permitted") != std::string::npos;
    EXPECT_EQ(std::system(("chattr -i '" + stuck + "'").c_str()), 0) << "still immutable";
    EXPECT_TRUE(prompted) << shown(door.seen);
    EXPECT_TRUE(refused) << shown(door.seen);
    EXPECT_TRUE(told) << door.local;
    EXPECT_EQ(errorlevel, 1);
    EXPECT_FALSE(fs::exists(node.root + "/pkunzip.args")) << "the extractor ran";
}

// ---- A configuration that cannot be read -----------------------------------------

TEST(configuration, that_is_a_directory_is_the_panic_before_any_title) {
    door_node node;
    fs::remove(node.root + "/TORMALI.CFG");
    fs::create_directory(node.root + "/TORMALI.CFG");
    // No drop-file directory is known yet: the session looks beside the door.
    fs::copy_file(node.drop_dir + "/DORINFO1.DEF", node.root + "/DORINFO1.DEF");
    node_door door(node);
    EXPECT_TRUE(door.caller_sees("*** PANIC *** An error has occurred!  Please tell the sysop.\n\r")) << shown(door.seen);
    EXPECT_EQ(door.door.wait_exit(10), 1);
    EXPECT_EQ(door.seen.find("Please enter"), std::string::npos) << "a title and prompt were shown";
}

}  // namespace
