// What the tests of the DOS services stand on: a fresh temporary directory
// that is also the current one, and small helpers to fill it.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

class dos_directory_test : public ::testing::Test {
   protected:
    void SetUp() override {
        char templ[] = "/tmp/tormali-dos-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        directory_ = templ;
        previous_directory_ = std::filesystem::current_path().string();
        const char* path = std::getenv("PATH");
        had_path_ = path != nullptr;
        if (had_path_) previous_path_ = path;
        ASSERT_EQ(chdir(directory_.c_str()), 0);
    }

    void TearDown() override {
        if (chdir(previous_directory_.c_str()) != 0) ADD_FAILURE() << "cannot go back";
        if (had_path_) {
            setenv("PATH", previous_path_.c_str(), 1);
        } else {
            unsetenv("PATH");
        }
        // Give back the rights a test took away, so everything can go.
        std::error_code ignored;
        for (auto it = std::filesystem::recursive_directory_iterator(directory_, ignored);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
            if (it->is_directory(ignored) && !it->is_symlink(ignored))
                chmod(it->path().c_str(), 0755);
        }
        chmod(directory_.c_str(), 0755);
        std::filesystem::remove_all(directory_, ignored);
    }

    // Absolute path of a name inside the test's directory.
    std::string path(const std::string& name) const { return directory_ + "/" + name; }
    const std::string& directory() const { return directory_; }

    void make_file(const std::string& name, const std::string& bytes = "x", mode_t mode = 0644) {
        std::ofstream(path(name), std::ios::binary | std::ios::trunc) << bytes;
        ASSERT_EQ(chmod(path(name).c_str(), mode), 0) << name;
    }
    void make_directory(const std::string& name, mode_t mode = 0755) {
        ASSERT_EQ(mkdir(path(name).c_str(), 0700), 0) << name;
        ASSERT_EQ(chmod(path(name).c_str(), mode), 0) << name;
    }
    void make_link(const std::string& name, const std::string& target) {
        ASSERT_EQ(symlink(target.c_str(), path(name).c_str()), 0) << name;
    }
    // True when the name is there, a dangling link included.
    bool exists(const std::string& name) const {
        struct stat st;
        return lstat(path(name).c_str(), &st) == 0;
    }
    std::string read(const std::string& name) const {
        std::ifstream in(path(name), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

   private:
    std::string directory_;
    std::string previous_directory_;
    std::string previous_path_;
    bool had_path_ = false;
};
