// Starting a program from a test: the environment it gets, built from this
// process's own or from a few fixed entries with the test's settings laid
// over it, and the child itself with its descriptors and directory set.
#pragma once
#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

// This process's environment less every entry of these names.
std::vector<std::string> own_environment_without(const std::vector<std::string>& names);

// entries with settings ("NAME=value") laid over them in order: a setting
// replaces every entry of its name, and "NAME" alone leaves that name unset.
std::vector<std::string> settings_over(std::vector<std::string> entries,
                                       const std::vector<std::string>& settings);

// A program to start and what its descriptors are.
struct spawn_plan {
    std::vector<std::string> argv;         // argv[0] is the program's path
    std::vector<std::string> environment;  // exactly what it gets
    std::string directory;                 // its current directory; the test's own when empty
    // A descriptor of the child written to this file, made empty first.
    std::vector<std::pair<int, std::string>> files;
    // A descriptor of the child as a copy of one of this process.
    std::vector<std::pair<int, int>> fds;
};

// Starts the program: 0, 1 and 2 are /dev/null unless the plan gives them,
// and no other descriptor of this process reaches it. Answers its pid; fails
// the test and answers -1 when it could not be started.
pid_t spawn_program(const spawn_plan& plan);
