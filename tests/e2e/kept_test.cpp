// The door with kept verdicts on: a stop while it asks the scanner for its
// signature key, at the file name prompt, ends it without waiting out the
// time the scanner has for its answer, and leaves nothing of the asking
// running.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fcntl.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "chain/kept_verdict.h"
#include "tests/e2e/door_run.h"

namespace fs = std::filesystem;

namespace {

const std::string prompt = "want to test: ";

TEST(kept_verdicts, a_stop_while_the_key_is_asked_ends_the_door_and_the_asking) {
    for (int stop : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(stop == SIGTERM ? "SIGTERM" : "SIGHUP");
        door_node node;
        fs::create_symlink(std::string(TORMALI_SOURCE_DIR) + "/tools/adapter-lib.sh",
                           node.bin_dir + "/adapter-lib.sh");
        // The chain's programs where the adapters look for them, with a
        // scanner that tells it was asked and then never answers.
        const std::string chain = node.root + "/chain";
        fs::create_directory(chain);
        const std::string asked = node.root + "/asked";
        ASSERT_EQ(mkfifo(asked.c_str(), 0600), 0);
        // Read and write: the test's end never sees the scanner's close as an end.
        const int asked_fd = open(asked.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(asked_fd, 0);
        const stub_gate never(node.root + "/never");
        node.write("chain/tormali-scan", "#!/bin/sh\necho $$ > '" + node.root + "/scan.pid'\n" +
                                             "echo asked > '" + asked + "'\n" + never.wait_command() + "\n");
        chmod((chain + "/tormali-scan").c_str(), 0755);

        socket_pair line;
        door_process door;
        door.start(node, {{3, line.door}},
                   {"DOOR_COM1=fd:3", "TORMALI_CACHE=on", "TORMALI_UNPACK=" + chain + "/tormali-unpack"});
        line.close_door_end();
        std::string seen, said;
        ASSERT_TRUE(read_until(line.caller, prompt, 10, &seen)) << shown(seen);
        ASSERT_TRUE(read_until(asked_fd, "asked", 10, &said));
        kill(door.pid, stop);
        // Less than the scanner's time for its key: a door that waited it
        // out would still be running.
        EXPECT_EQ(door.wait_exit(kept_key_seconds - 1), 1);
        const pid_t scanner = std::stoi(node.read("scan.pid"));
        EXPECT_NE(kill(scanner, 0), 0) << "the scanner asked for its key is still running";
        close(asked_fd);
    }
}

}  // namespace
