// The sysop trying the door in a terminal: the local view drawn there.
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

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
    std::string command = "cd '" + node.root + "' && PATH='" + node.bin_dir + ":/usr/bin:/bin' " +
                          TORMALI_BINARY + " '" + node.file_area + "'";
    run(tmux + "-f /dev/null new-session -d -x 80 -y 25 -s " + session + " \"" + command + "\"");

    // The pane can only be looked at, not waited on: look until it shows
    // the prompt or the deadline passes.
    std::string pane;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        pane = run(tmux + "capture-pane -p -t " + session);
        if (pane.find("Please enter the name of the file") != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    run(tmux + "send-keys -t " + session + " Escape h");
    run(tmux + "kill-server");
    EXPECT_NE(pane.find("Please enter the name of the file you want to test:"), std::string::npos) << pane;
    EXPECT_NE(pane.find("\u2500"), std::string::npos) << "no box-drawing title in\n" << pane;
}

}  // namespace
