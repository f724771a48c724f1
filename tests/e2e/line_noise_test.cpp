// Line noise around the file name: NUL bytes a caller's client or line
// sends, over raw sockets and telnet, must never hold the door up; the
// name arrives whole and the test goes on at once.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/door_run.h"

namespace {

const std::string prompt = "\n\r Please enter the name of the file you want to test: ";
const std::string verdict = "viruses in this ZIP file!";

TEST(line_noise, nul_bytes_around_the_name_do_not_hold_the_test_up) {
    const std::string sb_never_closed = std::string("\xff\xfa\x1f") + std::string(300, '\0');
    const struct {
        const char* what;
        const char* line;
        std::string typed;
    } cases[] = {
        {"a NUL before the name", "", std::string("\0CLEAN.ZIP\r", 11)},
        {"a NUL inside the name", "", std::string("CLE\0AN.ZIP\r", 11)},
        {"NULs over telnet", ",telnet", std::string("\0\0\0CLEAN.ZIP\r", 13)},
        {"NULs after an abandoned sub-negotiation", ",telnet", sb_never_closed + "CLEAN.ZIP\r"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        door_node node;
        socket_pair line;
        door_process door;
        door.start(node, {{3, line.door}}, {std::string("DOOR_COM1=fd:3") + c.line});
        line.close_door_end();
        std::string seen;
        ASSERT_TRUE(read_until(line.caller, prompt, 10, &seen)) << shown(seen);
        // One write: the NUL and the keys after it reach the door together.
        write_all(line.caller, c.typed);
        // Before the wait was mended a NUL held the door until its next
        // minute: the guard is far below that.
        ASSERT_TRUE(read_until(line.caller, verdict, 10, &seen)) << shown(seen);
        EXPECT_NE(seen.find("NO "), std::string::npos) << shown(seen);
        write_all(line.caller, " ");
        EXPECT_EQ(door.wait_exit(10), 0);
        EXPECT_EQ(node.read("pkunzip.args"), "-q-\n" + node.file_area + "/CLEAN.ZIP\n" + node.work_dir + "\n");
    }
}

}  // namespace
