// Running build/tormali-check as a BBS's upload event would, over archives
// made once for the tests, with the test EICAR database and no clamd.
#pragma once
#include <sys/types.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/waits.h"

// One run: started, then waited for.
struct check_process {
    pid_t pid = -1;
    std::string out_file;
    std::string err_file;
    // After wait: the exit status, or 128 + the signal that ended it.
    int status = -1;
    std::string out;
    std::string err;

    // Waits at most seconds for the end; false when it did not come.
    bool wait(int seconds);
};

class check_test : public ::testing::Test {
   protected:
    static std::string scratch;   // archives, database, runs' files
    static std::string archives;  // where the archives are

    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;

    // Starts tormali-check with these words and settings ("NAME=value")
    // beside the tests' own; its output goes to files of run n, its
    // standard error to error_fd instead when one is given (a terminal).
    check_process start(const std::vector<std::string>& words,
                        const std::vector<std::string>& settings = {}, int error_fd = -1);
    // Runs it to its end (60 seconds at most).
    check_process run(const std::vector<std::string>& words,
                      const std::vector<std::string>& settings = {});

    std::string archive(const std::string& name) const { return archives + "/" + name; }
    // The TMPDIR the runs get, where their private directories go.
    std::string tmpdir;
    // The record's file the runs write to.
    std::string record;

   private:
    int runs_ = 0;
};

// The entries of a directory, none when it is missing.
std::vector<std::string> entries_of(const std::string& dir);
std::string read_file(const std::string& path);
// Lines of a text, without their LF.
std::vector<std::string> lines_of(const std::string& text);
