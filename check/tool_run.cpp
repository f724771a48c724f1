#include "check/tool_run.h"

#include <cstdlib>

namespace {

// The adapters hold every tool to the time cap themselves; the runner's
// own deadline only has to lie past any of them.
constexpr double no_deadline_seconds = 1e9;

}  // namespace

int tool_run(const std::string& program, const std::vector<std::string>& arguments,
             const std::vector<std::string>& settings, bool* stopped) {
    // In this program's own environment, which the tool inherits: an
    // inherited TORMALI_REPORT never reaches it. One test at a time runs.
    for (const std::string& setting : settings) {
        const size_t equals = setting.find('=');
        setenv(setting.substr(0, equals).c_str(), setting.c_str() + equals + 1, 1);
    }
    // The runner takes an absolute path: TORMALI_TOOLS may be a relative one.
    char* absolute = realpath(program.c_str(), nullptr);
    const std::string path = absolute != nullptr ? absolute : program;
    std::free(absolute);
    std::vector<const char*> argv = {path.c_str()};
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    argv.push_back(nullptr);
    const run_limits limits = {chain_now() + no_deadline_seconds, 0};
    run_result result;
    chain_run(argv.data(), limits, -1, -1, -1, &result);
    *stopped = result.stopped;
    return result.status;
}
