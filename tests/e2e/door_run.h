// Runs build/tormali as a BBS would, in a node directory of its own, and
// talks to it over the descriptors a test hands it.
#pragma once
#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/shown_bytes.h"
#include "tests/support/waits.h"

// A node laid out in a fresh temporary directory: TORMALI.CFG, drop files,
// a work directory, a file area and stub tools on PATH.
struct door_node {
    std::string root;       // the node's directory, the door's current directory
    std::string drop_dir;   // DORINFO1.DEF, EXITINFO.BBS
    std::string work_dir;   // extraction directory
    std::string file_area;  // the caller's file area
    std::string bin_dir;    // pkunzip, arj, scan stubs

    // line_speed goes to line 5 of DORINFO1.DEF and to EXITINFO.BBS.
    explicit door_node(unsigned line_speed = 38400);
    ~door_node();

    // A stub program: records its arguments into <name>.args in the node
    // and runs the shell body (default: exit 0).
    void stub(const std::string& name, const std::string& body = "exit 0") const;
    std::string read(const std::string& path_in_node) const;
    void write(const std::string& path_in_node, const std::string& bytes) const;
};

// A connected pair of sockets: one end for the door, one for the test's
// caller.
struct socket_pair {
    int door = -1, caller = -1;
    socket_pair();
    // The door has its copy; ours would keep the line up after it ends.
    void close_door_end();
    // The caller hangs up.
    void close_caller_end();
    ~socket_pair();
};

// The door as a child process.
struct door_process {
    pid_t pid = -1;

    // Starts the door in node.root with the file area as its argument.
    // fds maps a descriptor of the child to one of this process (0, 1, 2
    // default to /dev/null). env entries are added to a minimal environment.
    void start(const door_node& node, const std::vector<std::pair<int, int>>& fds,
               const std::vector<std::string>& env);
    // Starts any program the same way: argv[0] its path, exactly the given
    // environment, in directory (the test's own when empty).
    void start_program(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                       const std::string& directory, const std::vector<std::pair<int, int>>& fds);
    // Waits for the end; answers the exit code, or 1000 + the signal.
    // Fails the test (and kills the door) when it has not ended in time.
    int wait_exit(double seconds);
    ~door_process();
};

