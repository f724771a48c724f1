/*
 * Builds a door node on disk for each test and runs the door's main flow against it inside the
 * test process. SetUp creates the directories, the configuration, the drop file and the stub
 * programs, then narrows the environment to them. A test may change these before run_door and
 * afterwards reads the stubs' argument files and the fake host. The environment belongs to the
 * whole process, so TearDown puts back what SetUp saved.
 */
#include "tests/app/app_fixture.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "app/app_state.h"
#include "app/main_flow.h"
#include "app/work_directory.h"
#include "door/door_control.h"
#include "host/dos.h"

std::string identifier(const std::string& text, size_t index) {
    std::string name;
    // The cast matters because isalnum is undefined for the negative values a plain char can hold.
    for (char c : text) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    // The index keeps names apart that become equal, as "a b" and "a-b" both turn into a_b.
    return name + "_" + std::to_string(index);
}

bool ends_with(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Climbs from this source to app, then tests, then the root. The path comes from __FILE__, so it
// must still lead to the source tree when the tests run.
std::string adapters_loader() {
    // This file is tests/app/app_fixture.cpp of the source tree.
    return (std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "tools" /
            "adapter-lib.sh")
        .string();
}

void app_test::reset_program_state() {
    ::reset_program_state();
    app_reset();
}

void app_test::SetUp() {
    door_test::SetUp();
    app_reset();
    drop_dir = path("drop");
    work_dir = path("work");
    file_area = path("files");
    bin_dir = path("bin");
    // These must exist before the drop file and the stubs are written into them.
    for (const std::string& dir : {drop_dir, work_dir, file_area, bin_dir})
        std::filesystem::create_directory(dir);
    write_dorinfo(drop_dir);
    write_config_with_work_directory(work_dir);
    for (const char* program : {"pkunzip", "arj", "scan"}) stub(program, 0);
    // The adapters' shared part beside the stubs, as beside the real
    // adapters, so the door reads its settings with the adapters' loader.
    std::filesystem::create_symlink(adapters_loader(), bin_dir + "/adapter-lib.sh");
    for (const char* name : adapter_settings) {
        const char* value = std::getenv(name);
        // Records whether the setting existed at all, so TearDown can tell an unset one from an
        // empty one.
        saved_settings_.push_back({name, value != nullptr, value != nullptr ? value : ""});
        unsetenv(name);
    }
    if (const char* path_now = std::getenv("PATH")) saved_path_ = path_now;
    // The stub directory becomes the whole PATH, so a program without a stub is not found there.
    setenv("PATH", bin_dir.c_str(), 1);
    clock_at_start = fake_host.clock_seconds;
}

void app_test::TearDown() {
    // A run that ended mid-test leaves its report for the process end.
    dos_report_end();
    setenv("PATH", saved_path_.c_str(), 1);
    for (const saved_setting& saved : saved_settings_) {
        if (saved.set)
            setenv(saved.name, saved.value.c_str(), 1);
        else
            unsetenv(saved.name);
    }
    saved_settings_.clear();
    door_test::TearDown();
}

void app_test::write_config(const std::string& text) {
    write_file(path("TORMALI.CFG"), text);
}

void app_test::write_config_with_work_directory(const std::string& work_directory, int log_switch) {
    // Writes the three items in the order the door reads them: drop-file directory, work
    // directory, log switch.
    write_config(drop_dir + "\n" + work_directory + "\n" + std::to_string(log_switch) + "\n");
}

void app_test::write_dorinfo(const std::string& directory) {
    write_file(directory + "/DORINFO1.DEF",
               "TEST BBS\r\nSYSOP\r\nNAME\r\nCOM1\r\n38400 BAUD,N,8,1\r\n \r\nJOHN\r\nCALLER\r\n"
               "SOMEWHERE\r\n1\r\n10\r\n60\r\n");
}

void app_test::use_drop_files() {
    std::snprintf(door_control.drop_file_dir, sizeof door_control.drop_file_dir, "%s",
                  drop_dir.c_str());
}

void app_test::stub(const std::string& name, int exit_code, const std::string& body) {
    // The shell's printf repeats its format for each argument, giving one per line. The arguments
    // are saved before body runs, so they are kept even if body exits early. Each run overwrites
    // the file, so arguments_of shows the last one.
    const std::string script = bin_dir + "/" + name;
    // The door's PATH holds the stubs alone; their own commands are the system's.
    write_file(script, "#!/bin/sh\nPATH=/usr/bin:/bin\nprintf '%s\\n' \"$@\" > '" +
                           path(name + ".args") + "'\n" + body + "\nexit " +
                           std::to_string(exit_code) + "\n");
    chmod(script.c_str(), 0755);
}

void app_test::remove_stub(const std::string& name) {
    std::filesystem::remove(bin_dir + "/" + name);
}

std::string app_test::arguments_of(const std::string& name) const {
    return read_file(path(name + ".args"));
}

bool app_test::ran(const std::string& name) const {
    // The file's existence is the sign, not its content: a stub started without arguments still
    // writes an empty line.
    return file_exists(path(name + ".args"));
}

std::vector<std::string> app_test::entries_of(const std::string& directory) const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        names.push_back(entry.path().filename().string());
    // A directory iterator gives no fixed order; sorting lets tests compare with a literal list.
    std::sort(names.begin(), names.end());
    return names;
}

int app_test::run_door(const std::vector<std::string>& arguments, const std::string& keys) {
    std::vector<const char*> argv = {"tormali"};
    // The pointers refer to the caller's strings, which outlive the call. No null entry ends the
    // array, so the count passed below is its only limit.
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    fake_host.caller_sends = keys;
    return exit_code_of([&] { door_main_flow(static_cast<int>(argv.size()), argv.data()); });
}
