// Running one adapter through the chain's runner: no shell between, no
// standard input, its output on this program's standard error (standard
// output is the verdicts'), and a process group of its own that a stop
// ends.
#pragma once
#include <string>
#include <vector>

#include "chain/runner.h"

// Results as the door counts them: 0-255 the exit code, 256 an end by
// SIGINT, 512 by another signal, -1 not started.
constexpr int tool_not_started = run_not_started;
constexpr int tool_interrupted = run_interrupted;
constexpr int tool_signalled = run_signalled;

// Runs program with the arguments (without argv[0]) and this program's
// environment with the settings given ("NAME=value") put in place, and
// waits for it. On a stop the whole group is ended and *stopped is set.
int tool_run(const std::string& program, const std::vector<std::string>& arguments,
             const std::vector<std::string>& settings, bool* stopped);
