// Every temporary file of a test lives in the door's own area of that test,
// the tools' TMPDIR: it goes when the test ends, however the door ends, and
// what a door killed with SIGKILL left goes with the next door's start.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/door_run.h"

namespace fs = std::filesystem;

namespace {

const std::string prompt = "want to test: ";
const std::string closing = "<Press any key to return to the BBS>";

std::vector<std::string> entries_of(const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory))
        names.push_back(entry.path().filename());
    return names;
}

// A tool that leaves what the real ones do in their TMPDIR (a scratch
// directory, a scanner's temporary files), tells the pipe where that is,
// and then runs until it is stopped.
std::string leaving_tool(const std::string& told, const stub_gate& never) {
    return "mkdir \"$TMPDIR/20240101_000000-scantemp.0123456789\" &&\n"
           "head -c 100000 /dev/zero > "
           "\"$TMPDIR/20240101_000000-scantemp.0123456789/clamav-1.tmp\"\n"
           "printf '%s\\n' \"$TMPDIR\" \"$TORMALI_REPORT\" > '" +
           told +
           "'\n" +
           never.wait_command();
}

// Reads the two lines the tool told: its TMPDIR and the report's path.
bool read_told(const std::string& fifo, std::string* tmpdir, std::string* report) {
    const int fd = open(fifo.c_str(), O_RDONLY);
    if (fd < 0) return false;
    char text[8192] = {};
    size_t used = 0;
    for (ssize_t got;
         used < sizeof text - 1 && (got = read(fd, text + used, sizeof text - 1 - used)) > 0;)
        used += static_cast<size_t>(got);
    close(fd);
    const std::string told(text, used);
    const size_t line_end = told.find('\n');
    if (line_end == std::string::npos) return false;
    *tmpdir = told.substr(0, line_end);
    *report = told.substr(line_end + 1, told.find('\n', line_end + 1) - line_end - 1);
    return true;
}

// The area the tool told of is the test's own, under the door's TMPDIR,
// and holds the report.
void expect_own_area(const std::string& base, const std::string& area, const std::string& report) {
    EXPECT_EQ(fs::path(area).parent_path(), fs::path(base)) << area;
    EXPECT_TRUE(fs::path(area).filename().string().starts_with("tormali-door.")) << area;
    EXPECT_EQ(fs::path(report).parent_path(), fs::path(area)) << report;
}

TEST(test_area, a_killed_doors_area_is_removed_by_the_next_door) {
    door_node node;
    const std::string base = node.root + "/tmp";
    fs::create_directory(base);
    const std::string told = node.root + "/told";
    ASSERT_EQ(mkfifo(told.c_str(), 0600), 0);
    const stub_gate never(node.root + "/never");
    node.stub("pkunzip", leaving_tool(told, never));
    node.write("files/TEST.ZIP", "PK");
    const std::vector<std::string> env = {"DOOR_COM1=fd:3", "TMPDIR=" + base};

    socket_pair line;
    door_process door;
    door.start(node, {{3, line.door}}, env);
    line.close_door_end();
    std::string seen;
    ASSERT_TRUE(read_until(line.caller, prompt, 20, &seen)) << shown(seen);
    write_all(line.caller, "TEST.ZIP\r");
    std::string area, report;
    ASSERT_TRUE(read_told(told, &area, &report));
    expect_own_area(base, area, report);

    kill(door.pid, SIGKILL);
    EXPECT_EQ(door.wait_exit(10), 1000 + SIGKILL);
    EXPECT_TRUE(fs::exists(area + "/20240101_000000-scantemp.0123456789"))
        << "a killed door removes nothing";

    // The next door removes it at its start, runs a test of its own, and
    // leaves nothing of that one either.
    node.stub("pkunzip", "printf '%s\\n' \"$TMPDIR\" > '" + node.root + "/second.tmpdir'");
    socket_pair next_line;
    door_process next;
    next.start(node, {{3, next_line.door}}, env);
    next_line.close_door_end();
    std::string next_seen;
    ASSERT_TRUE(read_until(next_line.caller, prompt, 20, &next_seen)) << shown(next_seen);
    EXPECT_FALSE(fs::exists(area)) << "the next door removes what a killed one left";
    write_all(next_line.caller, "TEST.ZIP\r");
    ASSERT_TRUE(read_until(next_line.caller, closing, 20, &next_seen)) << shown(next_seen);
    write_all(next_line.caller, " ");
    EXPECT_EQ(next.wait_exit(20), 0);
    const std::string second_area = node.read("second.tmpdir");
    EXPECT_TRUE(second_area.starts_with(base + "/tormali-door.")) << second_area;
    EXPECT_EQ(entries_of(base), std::vector<std::string>{});
}

// A stop from the BBS or a caller hanging up in the middle of a tool: the
// door ends, and its area with it.
TEST(test_area, goes_with_a_door_that_is_stopped_during_a_tool) {
    for (const char* way : {"SIGTERM", "hang-up"}) {
        SCOPED_TRACE(way);
        door_node node;
        const std::string base = node.root + "/tmp";
        fs::create_directory(base);
        const std::string told = node.root + "/told";
        ASSERT_EQ(mkfifo(told.c_str(), 0600), 0);
        const stub_gate never(node.root + "/never");
        node.stub("scan", leaving_tool(told, never));
        node.write("files/TEST.ZIP", "PK");
        socket_pair line;
        door_process door;
        door.start(node, {{3, line.door}}, {"DOOR_COM1=fd:3", "TMPDIR=" + base});
        line.close_door_end();
        std::string seen;
        ASSERT_TRUE(read_until(line.caller, prompt, 20, &seen)) << shown(seen);
        write_all(line.caller, "TEST.ZIP\r");
        std::string area, report;
        ASSERT_TRUE(read_told(told, &area, &report));
        expect_own_area(base, area, report);
        if (std::string(way) == "SIGTERM") {
            kill(door.pid, SIGTERM);
        } else {
            close(line.caller);
            line.caller = -1;
        }
        door.wait_exit(10);
        EXPECT_EQ(entries_of(base), std::vector<std::string>{});
    }
}

}  // namespace
