// What every unit test of the door and the application stands on: the
// program's records as at load, a fresh fake host and a temporary working
// directory of its own.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "tests/fake_host/fake_host.h"
#include "tests/support/shown_bytes.h"

// Puts every global record of the session layer and the fake host back to
// its program-load value; the application's tests add app_reset.
void reset_program_state();


void write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);

// A test in a fresh temporary directory that is also the current directory.
class door_test : public ::testing::Test {
   protected:
    void SetUp() override;
    void TearDown() override;

    // Absolute path of a name inside the test's directory.
    std::string path(const std::string& name) const { return directory_ + "/" + name; }
    const std::string& directory() const { return directory_; }

   private:
    std::string directory_;
    std::string previous_directory_;
};

// Runs a call that must end the process, and answers its exit code.
// Fails the test when it returns instead.
template <typename Call>
int exit_code_of(Call&& call) {
    try {
        call();
    } catch (const process_exit& end) {
        return end.code;
    }
    ADD_FAILURE() << "the call returned instead of ending the process";
    return -1000;
}
