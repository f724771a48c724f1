/*
 * Isolates each door_test: SetUp resets the global state, then creates and enters a temporary
 * directory, and TearDown returns to the previous one before deleting it.
 */
#include "tests/support/test_support.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "door/door_control.h"
#include "host/screen.h"

void reset_program_state() {
    door_reset();
    fake_host_reset();
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool file_exists(const std::string& path) { return std::filesystem::exists(path); }

void door_test::SetUp() {
    reset_program_state();
    // A writable array, since mkdtemp replaces the X's in place.
    char templ[] = "/tmp/tormali-test-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    directory_ = templ;
    previous_directory_ = std::filesystem::current_path().string();
    ASSERT_EQ(chdir(directory_.c_str()), 0);
}

void door_test::TearDown() {
    if (chdir(previous_directory_.c_str()) != 0) ADD_FAILURE() << "cannot go back to " << previous_directory_;
    // With an error_code, remove_all reports failure there instead of throwing out of TearDown.
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
}
