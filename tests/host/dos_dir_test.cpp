// Making a directory, deleting a file, and emptying a directory without
// ever reaching outside it.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "host/dos.h"
#include "tests/host/dos_test_directory.h"

namespace {

bool is_directory(const std::string& host_path) {
    struct stat st;
    return lstat(host_path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int entries_in(const std::string& host_path) {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(host_path))
        ++count;
    return count;
}

using dos_make_directory_test = dos_directory_test;

TEST_F(dos_make_directory_test, creates_the_last_component_only) {
    make_directory("Area");
    struct make_case {
        std::string dos_path;
        int result;
        std::string created;  // host path that must then be a directory
    };
    const make_case cases[] = {
        {"work", 0, "work"},
        // The parent is found whatever its case; the new name is kept as given.
        {"AREA\\Work", 0, "Area/Work"},
        {path("area") + "\\Deeper\\", 0, "Area/Deeper"},
        {"missing\\work", ENOENT, ""},
        {"work", EEXIST, "work"},
        {"", ENOENT, ""},
    };
    for (const make_case& c : cases) {
        EXPECT_EQ(dos_make_directory(c.dos_path.c_str()), c.result) << c.dos_path;
        if (!c.created.empty()) {
            EXPECT_TRUE(is_directory(path(c.created))) << c.dos_path;
        }
    }
    EXPECT_FALSE(exists("missing"));
    EXPECT_EQ(entries_in(directory()), 2);
}

using dos_delete_file_test = dos_directory_test;

TEST_F(dos_delete_file_test, deletes_one_file_and_nothing_else) {
    make_directory("area");
    make_file("area/X.ZIP");
    make_file("area/ro.zip", "x", 0444);
    make_directory("area/Sub");
    make_file("kept.txt", "kept");
    make_link("area/link", "../kept.txt");

    EXPECT_EQ(dos_delete_file("AREA\\x.zip"), 0);
    EXPECT_FALSE(exists("area/X.ZIP"));
    // Read-only means the door may not write it, not that it cannot go.
    EXPECT_EQ(dos_delete_file("area/RO.ZIP"), 0);
    EXPECT_FALSE(exists("area/ro.zip"));
    // A link goes, what it names stays.
    EXPECT_EQ(dos_delete_file("area\\LINK"), 0);
    EXPECT_FALSE(exists("area/link"));
    EXPECT_EQ(read("kept.txt"), "kept");

    EXPECT_NE(dos_delete_file("area\\sub"), 0);
    EXPECT_TRUE(is_directory(path("area/Sub")));
    EXPECT_EQ(dos_delete_file("area\\none.zip"), ENOENT);
    EXPECT_EQ(dos_delete_file(""), ENOENT);
    EXPECT_NE(std::string(dos_error_text(ENOENT)), std::string(dos_error_text(EACCES)));
}

// A work directory holding one of every kind of entry, beside an outside
// directory and file that links inside point to.
class dos_empty_directory_test : public dos_directory_test {
   protected:
    void SetUp() override {
        dos_directory_test::SetUp();
        make_directory("outside");
        make_file("outside/keep.txt", "outside file");
        make_file("outside.txt", "outside too");

        make_directory("work");
        make_file("work/PLAIN.TXT");
        make_file("work/READONLY.TXT", "x", 0444);
        make_file("work/.hidden");
        make_file("work/a name longer than twelve characters.txt");
        ASSERT_EQ(mkfifo(path("work/fifo").c_str(), 0644), 0);
        make_directory("work/sub");
        make_file("work/sub/INNER.EXE");
        make_directory("work/sub/deeper");
        make_file("work/sub/deeper/DEEP.COM", "x", 0400);
        make_directory("work/locked");
        make_file("work/locked/IN.TXT");
        ASSERT_EQ(chmod(path("work/locked").c_str(), 0500), 0);
        make_directory("work/shut");
        make_file("work/shut/IN.TXT");
        ASSERT_EQ(chmod(path("work/shut").c_str(), 0), 0);
        make_directory("work/.hiddir");
        make_file("work/.hiddir/x");
        make_link("work/to_outside_dir", path("outside"));
        make_link("work/to_outside_file", path("outside.txt"));
        make_link("work/dangling", path("nowhere"));
        make_link("work/sub/up", "../..");
    }

    void expect_outside_untouched() {
        EXPECT_EQ(read("outside/keep.txt"), "outside file");
        EXPECT_EQ(read("outside.txt"), "outside too");
        EXPECT_EQ(entries_in(path("outside")), 1);
        EXPECT_TRUE(is_directory(path("work")));
    }
};

TEST_F(dos_empty_directory_test, removes_every_entry_and_follows_no_link) {
    EXPECT_EQ(dos_empty_directory("WORK"), 0);
    EXPECT_EQ(entries_in(path("work")), 0);
    expect_outside_untouched();
    // Emptying an empty directory is no failure.
    EXPECT_EQ(dos_empty_directory(path("work").c_str()), 0);
}

TEST_F(dos_empty_directory_test, a_deep_tree_costs_no_descriptors) {
    // Deeper than the descriptors the door may have open at once.
    std::string level = "work/sub";
    for (int i = 0; i < 100; ++i) {
        level += "/d";
        make_directory(level);
    }
    make_file(level + "/BOTTOM.TXT");
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    struct rlimit tight = saved;
    tight.rlim_cur = 40;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    int result = dos_empty_directory(path("work").c_str());
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(entries_in(path("work")), 0);
    expect_outside_untouched();
}

// The root is never emptied, however it is spelled. Tried inside a chroot
// to this test's directory, so a failure costs only that directory.
TEST_F(dos_directory_test, the_root_is_never_emptied) {
    make_file("CANARY.TXT", "still here");
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (chroot(path("").c_str()) != 0 || chdir("/") != 0) _exit(100);
        int results = 0;
        for (const char* root : {"/", "\\", "//", "/."})
            results |= dos_empty_directory(root) == EPERM ? 0 : 1;
        _exit(results);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 100) GTEST_SKIP() << "chroot needs root";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a spelling of the root was emptied or failed otherwise";
    EXPECT_EQ(read("CANARY.TXT"), "still here");
}

TEST_F(dos_empty_directory_test, names_nothing_it_cannot_empty) {
    EXPECT_EQ(dos_empty_directory(""), ENOENT);
    EXPECT_EQ(dos_empty_directory("missing"), ENOENT);
    EXPECT_EQ(dos_empty_directory("outside.txt"), ENOTDIR);
    // The work directory may be a link the sysop made; its contents go, the
    // link and its target stay.
    make_link("linked_work", path("outside"));
    EXPECT_EQ(dos_empty_directory("LINKED_WORK"), 0);
    EXPECT_TRUE(is_directory(path("outside")));
    EXPECT_EQ(entries_in(path("outside")), 0);
    EXPECT_EQ(read("outside.txt"), "outside too");
    EXPECT_GT(entries_in(path("work")), 0);
}

// The work directory's mark stays, at its top level only; a name alike
// further down is an extracted file like any other.
TEST_F(dos_empty_directory_test, keeps_the_named_entry_of_its_top_level_only) {
    make_file("work/.mark", "");
    make_file("work/sub/.mark", "");
    EXPECT_EQ(dos_empty_directory("WORK", ".mark"), 0);
    EXPECT_EQ(entries_in(path("work")), 1);
    EXPECT_TRUE(exists("work/.mark"));
    expect_outside_untouched();
}

// Out of time it stops and says so; a later emptying finishes the work.
TEST_F(dos_empty_directory_test, a_budget_spent_leaves_the_rest_and_says_so) {
    EXPECT_EQ(dos_empty_directory("WORK", nullptr, 0), ETIMEDOUT);
    EXPECT_GT(entries_in(path("work")), 0);
    EXPECT_EQ(dos_empty_directory("WORK", nullptr, 60000), 0);
    EXPECT_EQ(entries_in(path("work")), 0);
    expect_outside_untouched();
}

TEST_F(dos_directory_test, emptiness_counts_every_entry_but_the_one_excepted) {
    make_directory("work");
    EXPECT_EQ(dos_directory_is_empty("WORK", ".mark"), 0);
    make_file("work/.mark", "");
    EXPECT_EQ(dos_directory_is_empty("WORK", ".mark"), 0);
    EXPECT_EQ(dos_directory_is_empty("WORK", nullptr), ENOTEMPTY);
    make_file("work/.a hidden name far longer than any DOS name", "");
    EXPECT_EQ(dos_directory_is_empty("WORK", ".mark"), ENOTEMPTY);
    EXPECT_EQ(dos_directory_is_empty("missing", nullptr), ENOENT);
    make_file("plain");
    EXPECT_EQ(dos_directory_is_empty("plain", nullptr), ENOTDIR);
}

TEST_F(dos_directory_test, a_directory_holds_itself_and_what_lies_below_it_links_followed) {
    make_directory("bbs");
    make_directory("bbs/files");
    make_directory("bbs/files/sub");
    make_file("bbs/files/X.ZIP");
    make_directory("other");
    make_link("other/to_files", path("bbs/files"));
    struct holds_case {
        const char* directory;
        const char* path;
        bool holds;
    };
    const holds_case cases[] = {
        {"bbs", "bbs", true},
        {"BBS", "bbs\\files\\sub", true},
        {"bbs", "bbs/files/X.ZIP", true},
        {"bbs", "other/to_files", true},
        {"bbs/files", "bbs", false},
        {"other", "bbs/files", false},
        {"bbs", "missing", false},
        {"missing", "bbs", false},
        {"bbs", "", false},  // the current directory
        {".", "", true},
    };
    for (const holds_case& c : cases)
        EXPECT_EQ(dos_directory_holds(c.directory, c.path), c.holds) << c.directory << " / " << c.path;
    EXPECT_FALSE(dos_directory_holds_program("bbs"));
    EXPECT_TRUE(dos_directory_holds_program("/"));
}

// One holder at a time, whoever opens the file; a lock goes with its file.
TEST_F(dos_directory_test, a_lock_is_held_by_one_open_file_at_a_time) {
    int first = -1, second = -1;
    EXPECT_EQ(dos_lock_open("LOCK", false, &first), ENOENT);
    ASSERT_EQ(dos_lock_open("LOCK", true, &first), 0);
    ASSERT_EQ(dos_lock_open("lock", false, &second), 0);
    EXPECT_EQ(dos_lock_try(first), 0);
    EXPECT_EQ(dos_lock_try(second), EWOULDBLOCK);
    dos_lock_close(first);
    EXPECT_EQ(dos_lock_try(second), 0);
    dos_lock_close(second);

    // Only a plain file is a lock file.
    make_directory("dir");
    make_file("target");
    make_link("link", path("target"));
    int handle = -1;
    EXPECT_EQ(dos_lock_open("dir", true, &handle), EPERM);
    EXPECT_EQ(dos_lock_open("link", true, &handle), EPERM);
    EXPECT_EQ(dos_lock_open("missing/lock", true, &handle), ENOENT);
}

}  // namespace
