// No tool outlives the door that started it: a door killed with SIGKILL
// while its extractor writes takes the extractor with it, and what that
// one started in a session of its own is stopped by the next door before it
// uses a work directory.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/door_run.h"

namespace {

bool runs(pid_t pid) {
    return kill(pid, 0) == 0;
}

TEST(orphans, a_killed_doors_tools_do_not_outlive_it) {
    door_node node;
    const std::string started = node.root + "/started";
    ASSERT_EQ(mkfifo(started.c_str(), 0600), 0);
    // An extractor that keeps writing into the work directory, and starts a
    // helper of its own in a new session, out of its process group.
    node.stub("pkunzip",
              "setsid sh -c 'while :; do echo x >> \"$0\"/LEFT.COM; done' \"$3\" </dev/null >/dev/null 2>&1 &\n"
              "echo $$ $! > '" + started + "'\n"
              "while :; do echo y >> \"$3\"/WRITING.COM; done");
    node.write("files/TEST.ZIP", "PK");
    socket_pair line;
    door_process door;
    door.start(node, {{3, line.door}}, {"DOOR_COM1=fd:3"});
    line.close_door_end();
    std::string seen;
    ASSERT_TRUE(read_until(line.caller, "want to test: ", 20, &seen)) << shown(seen);
    write_all(line.caller, "TEST.ZIP\r");
    const int fifo = open(started.c_str(), O_RDONLY);
    ASSERT_GE(fifo, 0);
    char text[64] = {};
    ASSERT_GT(read(fifo, text, sizeof text - 1), 0);
    close(fifo);
    pid_t extractor = 0, helper = 0;
    ASSERT_EQ(std::sscanf(text, "%d %d", &extractor, &helper), 2) << text;

    kill(door.pid, SIGKILL);
    EXPECT_EQ(door.wait_exit(10), 1000 + SIGKILL);
    EXPECT_TRUE(ended_within(extractor, 5)) << "the extractor ends with the door";
    EXPECT_TRUE(runs(helper)) << "a helper in a session of its own is past the kernel's reach";

    // The next door on the node stops it before it takes the work directory.
    socket_pair next_line;
    door_process next;
    next.start(node, {{3, next_line.door}}, {"DOOR_COM1=fd:3"});
    next_line.close_door_end();
    std::string next_seen;
    EXPECT_TRUE(read_until(next_line.caller, "want to test: ", 20, &next_seen)) << shown(next_seen);
    EXPECT_TRUE(ended_within(helper, 5)) << "the next door stops what a dead door left running";
    write_all(next_line.caller, "\r");
    EXPECT_EQ(next.wait_exit(20), 1);
    if (runs(helper)) kill(helper, SIGKILL);
}

}  // namespace
