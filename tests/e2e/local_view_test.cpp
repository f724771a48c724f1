// The sysop trying the door in a terminal: the local view drawn there.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

#include "tests/e2e/door_run.h"

namespace {

std::string run(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return out;
    std::array<char, 4096> buffer;
    size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), p)) > 0) out.append(buffer.data(), n);
    pclose(p);
    return out;
}

TEST(local_view, draws_the_title_and_prompt_in_a_terminal) {
    if (run("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
    door_node node(0);
    std::string session = "tormali-e2e-" + std::to_string(getpid());
    std::string socket = node.root + "/tmux.sock";
    std::string tmux = "tmux -S '" + socket + "' ";
    // The door starts once the pane's output is piped to the test, so none
    // of it goes unseen.
    const stub_gate start(node.root + "/start");
    std::string command = start.wait_command() + " && cd '" + node.root + "' && PATH='" + node.bin_dir +
                          ":/usr/bin:/bin' " + TORMALI_BINARY + " '" + node.file_area + "'";
    const std::string piped = node.root + "/pane.out";
    ASSERT_EQ(mkfifo(piped.c_str(), 0600), 0);
    // Read and write: tmux's writer opens it without waiting for us.
    const int pane_output = open(piped.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(pane_output, 0);
    run(tmux + "-f /dev/null new-session -d -x 80 -y 25 -s " + session + " \"" + command + "\"");
    run(tmux + "pipe-pane -O -t " + session + " \"cat >'" + piped + "'\"");
    start.let_through();

    // The pane is looked at each time the door has written to it, until it
    // shows the prompt.
    const std::string wanted = "Please enter the name of the file you want to test:";
    std::string pane, written;
    while (pane.find(wanted) == std::string::npos && read_more(pane_output, 10, &written))
        pane = run(tmux + "capture-pane -p -t " + session);
    run(tmux + "send-keys -t " + session + " Escape h");
    run(tmux + "kill-server");
    close(pane_output);
    EXPECT_NE(pane.find(wanted), std::string::npos) << pane;
    EXPECT_NE(pane.find("\u2500"), std::string::npos) << "no box-drawing title in\n" << pane;
}

}  // namespace
