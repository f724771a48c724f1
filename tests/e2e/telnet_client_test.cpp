// A caller with Debian's telnet client, typing in a terminal (tmux), on a
// TCP connection the door gets as DOOR32.SYS's handle: the door's offer
// must put the client in character mode with the door's echo, so a key is
// seen once and the closing prompt ends on one key without Enter.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/door_run.h"

namespace {

// Runs a program and answers its exit status.
int run(const std::vector<std::string>& args) {
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        int null_fd = open("/dev/null", O_RDWR);
        dup2(null_fd, 0);
        dup2(null_fd, 1);
        dup2(null_fd, 2);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool on_path(const char* program) {
    return run({"sh", "-c", std::string("command -v ") + program}) == 0;
}

// A tmux server of the test's own, on its own socket, killed at the end.
struct tmux_server {
    std::string socket;
    explicit tmux_server(const std::string& dir) : socket(dir + "/tmux.sock") {}
    int tmux(std::vector<std::string> args) const {
        args.insert(args.begin(), {"tmux", "-S", socket});
        return run(args);
    }
    ~tmux_server() { tmux({"kill-server"}); }
};

TEST(debian_telnet_client, types_a_name_and_the_closing_key_without_enter) {
    if (!on_path("telnet") || !on_path("tmux"))
        GTEST_SKIP() << "needs telnet (inetutils-telnet) and tmux: sh tools/install-packages";
    door_node node;
    std::filesystem::remove(node.drop_dir + "/DORINFO1.DEF");
    node.write("drop/DOOR32.SYS", "2\r\n3\r\n115200\r\nBBS\r\n1\r\nJane\r\nJANE\r\n100\r\n60\r\n1\r\n1\r\n");

    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    const std::string port = std::to_string(ntohs(address.sin_port));

    // What the client prints reaches the test through a FIFO.
    const std::string screen = node.root + "/screen.fifo";
    ASSERT_EQ(mkfifo(screen.c_str(), 0600), 0);
    // The client starts once the pane is piped, when the test opens the gate.
    const stub_gate gate(node.root + "/gate.fifo");
    tmux_server tmux(node.root);
    ASSERT_EQ(tmux.tmux({"new-session", "-d", "-s", "caller", "-x", "100", "-y", "40",
                         gate.wait_command() + "; exec telnet 127.0.0.1 " + port}),
              0);
    ASSERT_EQ(tmux.tmux({"pipe-pane", "-t", "caller", "cat >> " + screen}), 0);
    int shown_fd = open(screen.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(shown_fd, 0);
    gate.let_through();

    ASSERT_TRUE(readable_within(listener, 10)) << "the client did not connect";
    int connection = accept(listener, nullptr, nullptr);
    close(listener);
    door_process door;
    door.start(node, {{3, connection}}, {});
    close(connection);

    std::string seen;
    ASSERT_TRUE(read_until(shown_fd, "want to test: ", 10, &seen)) << shown(seen);
    tmux.tmux({"send-keys", "-t", "caller", "clean.zip", "Enter"});
    ASSERT_TRUE(read_until(shown_fd, "<Press any key to return to the BBS>", 20, &seen)) << shown(seen);
    tmux.tmux({"send-keys", "-t", "caller", "x"});
    EXPECT_EQ(door.wait_exit(10), 0);
    close(shown_fd);

    size_t typed = 0;
    for (size_t at = seen.find("clean.zip"); at != std::string::npos; at = seen.find("clean.zip", at + 1))
        ++typed;
    EXPECT_EQ(typed, 1u) << "each key shown once, by the door's echo: " << shown(seen);
    EXPECT_EQ(node.read("pkunzip.args"), "-q-\n" + node.file_area + "/CLEAN.ZIP\n" + node.work_dir + "\n");
}

}  // namespace
