#include "tests/support/spawn.h"

#include <fcntl.h>
#include <spawn.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

extern char** environ;

namespace {

// The name of an entry or a setting: all before its '='.
std::string name_of(const std::string& entry) {
    return entry.substr(0, entry.find('='));
}

// True when the plan gives the child's descriptor fd.
bool given(const spawn_plan& plan, int fd) {
    for (const auto& [child_fd, path] : plan.files)
        if (child_fd == fd) return true;
    for (const auto& [child_fd, parent_fd] : plan.fds)
        if (child_fd == fd) return true;
    return false;
}

// The child's descriptors as file actions; answers the first error. Each
// descriptor of this process is first copied above every number the plan
// names, so that setting one of the child's cannot clobber another still
// to be copied; the copies go with every other descriptor at the end.
int add_actions(const spawn_plan& plan, posix_spawn_file_actions_t* actions) {
    int highest = 2, parked_from = 3;
    for (const auto& [child_fd, path] : plan.files) highest = std::max(highest, child_fd);
    for (const auto& [child_fd, parent_fd] : plan.fds) {
        highest = std::max(highest, child_fd);
        parked_from = std::max(parked_from, parent_fd + 1);
    }
    parked_from = std::max(parked_from, highest + 1);
    int failed = 0;
    const auto keep = [&failed](int error) {
        if (failed == 0) failed = error;
    };
    for (size_t i = 0; i < plan.fds.size(); ++i) {
        const int parked = parked_from + static_cast<int>(i);
        keep(posix_spawn_file_actions_adddup2(actions, plan.fds[i].second, parked));
    }
    for (int fd = 0; fd <= 2; ++fd)
        if (!given(plan, fd))
            keep(posix_spawn_file_actions_addopen(actions, fd, "/dev/null", O_RDWR, 0));
    for (const auto& [child_fd, path] : plan.files)
        keep(posix_spawn_file_actions_addopen(actions, child_fd, path.c_str(),
                                              O_WRONLY | O_CREAT | O_TRUNC, 0600));
    for (size_t i = 0; i < plan.fds.size(); ++i) {
        const int parked = parked_from + static_cast<int>(i);
        keep(posix_spawn_file_actions_adddup2(actions, parked, plan.fds[i].first));
    }
    // Closing one that is not open is no error to posix_spawn.
    for (int fd = 3; fd <= highest; ++fd)
        if (!given(plan, fd)) keep(posix_spawn_file_actions_addclose(actions, fd));
    keep(posix_spawn_file_actions_addclosefrom_np(actions, highest + 1));
    if (!plan.directory.empty())
        keep(posix_spawn_file_actions_addchdir_np(actions, plan.directory.c_str()));
    return failed;
}

}  // namespace

std::vector<std::string> own_environment_without(const std::vector<std::string>& names) {
    std::vector<std::string> entries;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        if (std::find(names.begin(), names.end(), name_of(entry)) == names.end())
            entries.push_back(entry);
    }
    return entries;
}

std::vector<std::string> settings_over(std::vector<std::string> entries,
                                       const std::vector<std::string>& settings) {
    for (const std::string& setting : settings) {
        std::erase_if(entries,
                      [&](const std::string& entry) { return name_of(entry) == name_of(setting); });
        if (setting.find('=') != std::string::npos) entries.push_back(setting);
    }
    return entries;
}

pid_t spawn_program(const spawn_plan& plan) {
    std::vector<std::string> words = plan.argv, entries = plan.environment;
    std::vector<char*> argv, envp;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    for (std::string& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    pid_t pid = -1;
    int error = words.empty() ? EINVAL : add_actions(plan, &actions);
    if (error == 0) error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error == 0) return pid;
    ADD_FAILURE() << "could not start " << (words.empty() ? "(no program)" : words[0]) << ": "
                  << std::strerror(error);
    return -1;
}
