/*
 * Lays out a throwaway node directory, starts the door in it on chosen descriptors and collects
 * how it ended. A test builds a node, starts a process on it, closes its own copy of the door's
 * socket end, talks over the other end and waits for the exit. A positive pid marks a child not
 * yet reaped, which the wait and the destructor both rely on. Declare the node before the process,
 * so that the child is killed before its directory is removed.
 */
#include "tests/support/shown_bytes.h"
#include "tests/e2e/door_run.h"
#include "tests/support/spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// EXITINFO.BBS of a caller with 60 minutes and screen clearing allowed.
std::string exitinfo_image(unsigned line_speed) {
    std::string image(476, '\0');
    // Low byte first: 38400 is 9600h, so byte 0 is 00h and byte 1 is 96h. Bits above the low 16
    // are dropped.
    image[0] = static_cast<char>(line_speed & 0xFF);
    image[1] = static_cast<char>(line_speed >> 8);
    image[360] = 6;  // user_attribute: screen clearing allowed
    image[373] = 100;  // security level
    image[435] = 60;   // minutes left
    image[475] = 1;    // wants chat: goes back as 0 with no extension read
    return image;
}

}  // namespace

door_node::door_node(unsigned line_speed) {
    char templ[] = "/tmp/tormali-e2e-XXXXXX";
    if (mkdtemp(templ) == nullptr) throw std::runtime_error("mkdtemp");
    root = templ;
    drop_dir = root + "/drop";
    work_dir = root + "/work";
    file_area = root + "/files";
    bin_dir = root + "/bin";
    // An ofstream creates files but not directories, so these must exist before the writes below.
    for (const std::string& dir : {drop_dir, work_dir, file_area, bin_dir}) fs::create_directory(dir);
    write("TORMALI.CFG", drop_dir + "\n" + work_dir + "\n1\n");
    std::ostringstream dorinfo;
    dorinfo << "TEST BBS\r\nSYS\r\nOP\r\nCOM1\r\n" << line_speed << " BAUD,N,8,1\r\n 0\r\nJOHN\r\nCALLER\r\n"
            << "SOMEWHERE\r\n1\r\n100\r\n60\r\n";
    write("drop/DORINFO1.DEF", dorinfo.str());
    write("drop/EXITINFO.BBS", exitinfo_image(line_speed));
    write("files/CLEAN.ZIP", "PK\x05\x06 not really an archive");
    for (const char* tool : {"pkunzip", "arj", "scan"}) stub(tool);
}

door_node::~door_node() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
}

void door_node::stub(const std::string& name, const std::string& body) const {
    std::string path = bin_dir + "/" + name;
    // printf repeats its format for each argument, giving one per line. Recording comes before the
    // body, so the arguments are kept even when the body never ends; a later call overwrites them.
    write("bin/" + name, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + root + "/" + name + ".args'\n" + body + "\n");
    chmod(path.c_str(), 0755);
}

std::string door_node::read(const std::string& path_in_node) const {
    // A file that does not exist reads as an empty string, which lets a test check that a stub was
    // never called.
    std::ifstream in(root + "/" + path_in_node, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void door_node::write(const std::string& path_in_node, const std::string& bytes) const {
    std::ofstream out(root + "/" + path_in_node, std::ios::binary | std::ios::trunc);
    out << bytes;
}

void door_process::start(const door_node& node, const std::vector<std::pair<int, int>>& fds,
                         const std::vector<std::string>& env) {
    // Kept verdicts off unless a test turns them on: no run answered from another's.
    std::vector<std::string> environment = {"PATH=" + node.bin_dir + ":/usr/bin:/bin", "HOME=" + node.root,
                                            "TERM=xterm", "TORMALI_CACHE=off"};
    // The unpacker of the build under test, for adapters of the source tree.
    if (const char* unpacker = std::getenv("TORMALI_UNPACK")) environment.push_back(std::string("TORMALI_UNPACK=") + unpacker);
    // A setting the test gives wins over the one above of its name.
    start_program({TORMALI_BINARY, node.file_area}, settings_over(environment, env), node.root,
                  fds);
}

void door_process::start_program(const std::vector<std::string>& argv_text,
                                 const std::vector<std::string>& environment, const std::string& directory,
                                 const std::vector<std::pair<int, int>>& fds) {
    spawn_plan plan;
    plan.argv = argv_text;
    plan.environment = environment;
    plan.directory = directory;
    plan.fds = fds;
    pid = spawn_program(plan);
}

int door_process::wait_exit(double seconds) {
    // Not started: that failed the test already, and there is nothing to wait for.
    if (pid <= 0) return -1;
    int status = 0;
    if (!ended_within(pid, seconds)) {
        ADD_FAILURE() << "the door did not end within " << seconds << " s";
        // SIGKILL cannot be caught, so the wait below returns, normally with 1000 + 9 = 1009 as
        // the answer.
        kill(pid, SIGKILL);
    }
    waitpid(pid, &status, 0);
    // Once reaped, the id may be reused; clearing it keeps the destructor from killing a stranger.
    pid = -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 1000 + WTERMSIG(status);
}

door_process::~door_process() {
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

socket_pair::socket_pair() {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0) {
        door = fds[0];
        caller = fds[1];
    }
}

void socket_pair::close_door_end() {
    close(door);
    // Keeps the destructor from closing a descriptor that has since been given the same number.
    door = -1;
}

void socket_pair::close_caller_end() {
    close(caller);
    caller = -1;
}

socket_pair::~socket_pair() {
    if (door >= 0) close(door);
    if (caller >= 0) close(caller);
}
