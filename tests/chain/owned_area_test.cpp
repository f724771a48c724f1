// A run's private area: made for it, named after it, removed with
// everything inside; an area whose owner is gone is removed by the next
// run, and nothing else ever is.
#include "chain/owned_area.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "chain/orphans.h"

namespace fs = std::filesystem;

namespace {

// Gives an empty string when mkdtemp fails, which callers assert against before they build paths
// on it. The result is the area's parent, not an area itself.
std::string fresh_dir() {
    std::string made = "/tmp/tormali-area-test.XXXXXX";
    return mkdtemp(made.data()) != nullptr ? made : "";
}

void write_file(const std::string& path) {
    std::ofstream(path) << "left by a tool\n";
}

// A pid that runs no more: a child that ended and was reaped.
long ended_pid() {
    // The child leaves by _exit so that it neither runs the test program's exit handlers nor
    // flushes its buffered output a second time.
    const pid_t child = fork();
    if (child == 0) _exit(0);
    int status;
    // Until it is waited for, an ended child stays a zombie that still holds its pid, and the
    // owner would not yet count as gone.
    waitpid(child, &status, 0);
    return child;
}

// What a tool leaves in an area: files, a directory it shut, and a link
// to something outside, which must never be followed.
void fill_like_a_tool(const std::string& area, const std::string& outside) {
    fs::create_directories(area + "/scan/20240101-scantemp.abc");
    write_file(area + "/scan/20240101-scantemp.abc/clamav-1.tmp");
    write_file(area + "/report");
    fs::create_directory_symlink(outside, area + "/scan/away");
    // Shutting the directory comes last: without root, nothing more could be created inside it.
    // For the same reason a removal has to open it again before it can empty it.
    chmod((area + "/scan").c_str(), 0);
}

TEST(owned_area, is_made_for_this_run_and_removed_whole_without_following_links) {
    const std::string base = fresh_dir();
    ASSERT_FALSE(base.empty());
    fs::create_directory(base + "/outside");
    write_file(base + "/outside/keep.txt");

    char area[owned_area_path_capacity];
    ASSERT_TRUE(owned_area_make(base.c_str(), "tormali-door", area));
    // The name is built from the kind, the pid and the process start time, joined by dots. The
    // start time tells this process from a later one that was given the same pid.
    const std::string expected_prefix = base + "/tormali-door." + std::to_string(getpid()) + "." +
                                        std::to_string(orphans_start_time(getpid())) + ".";
    EXPECT_TRUE(std::string(area).starts_with(expected_prefix)) << area;
    // After the last dot come exactly six random characters, as in the aB3xYz of the sweep's
    // table.
    EXPECT_EQ(std::string(area).size(), expected_prefix.size() + 6) << area;
    struct stat st {};
    // lstat looks at the entry itself, so a link to a directory would not pass for one.
    ASSERT_EQ(lstat(area, &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The mask drops the file type but keeps the set-id and sticky bits, so the mode has to be
    // 0700 with none of them set.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    // The next run does not take the area of one still running.
    EXPECT_EQ(owned_area_sweep(base.c_str(), "tormali-door"), 0);
    EXPECT_TRUE(fs::exists(area));

    fill_like_a_tool(area, base + "/outside");
    owned_area_remove(area);
    EXPECT_FALSE(fs::exists(area));
    // The file outside belongs to the same user, so permissions would not have kept it: it
    // survives only if the link scan/away was unlinked and not entered.
    EXPECT_TRUE(fs::exists(base + "/outside/keep.txt"));

    // A name that would not fit is refused, nothing made.
    const std::string long_base(owned_area_path_capacity, 'x');
    // The base alone is already longer than the buffer, even before the kind, pid and start time
    // are added.
    EXPECT_FALSE(owned_area_make(("/" + long_base).c_str(), "tormali-door", area));
    owned_area_remove(base.c_str());
}

TEST(owned_area, the_sweep_takes_only_areas_of_its_kind_whose_owner_is_gone) {
    const std::string base = fresh_dir();
    ASSERT_FALSE(base.empty());
    fs::create_directory(base + "/outside");
    write_file(base + "/outside/keep.txt");
    const std::string dead = std::to_string(ended_pid());
    const std::string self = std::to_string(getpid());
    const unsigned long long self_start = orphans_start_time(getpid());
    // Two rows rest on this value: the name carrying it must stay, while the one carrying it plus
    // 1 must go although the pid is running.
    ASSERT_NE(self_start, 0u);

    enum kind_of_entry { directory, link, file, strangers_directory };
    const struct {
        const char* what;
        std::string name;
        kind_of_entry kind;
        bool removed;
    } cases[] = {
        {"owner gone", "tormali-door." + dead + ".12345.aB3xYz", directory, true},
        {"its pid now another program's",
         "tormali-door." + self + "." + std::to_string(self_start + 1) + ".aB3xYz", directory,
         true},
        {"owner running", "tormali-door." + self + "." + std::to_string(self_start) + ".aB3xYz",
         directory, false},
        {"another kind", "tormali-check." + dead + ".12345.aB3xYz", directory, false},
        {"a kind that only starts the same", "tormali-doorway." + dead + ".12345.aB3xYz", directory,
         false},
        {"five random characters", "tormali-door." + dead + ".12345.aB3xY", directory, false},
        {"no start time", "tormali-door." + dead + ".aB3xYz", directory, false},
        {"a blank in the pid", "tormali-door. " + dead + ".12345.aB3xYz", directory, false},
        {"a link to a directory", "tormali-door." + dead + ".12346.aB3xYz", link, false},
        {"a plain file", "tormali-door." + dead + ".12347.aB3xYz", file, false},
        {"another user's", "tormali-door." + dead + ".12348.aB3xYz", strangers_directory, false},
    };
    const bool can_chown = geteuid() == 0;
    int expected_removed = 0;
    for (const auto& c : cases) {
        const std::string path = base + "/" + c.name;
        switch (c.kind) {
            case directory:
            case strangers_directory:
                fs::create_directory(path);
                fill_like_a_tool(path, base + "/outside");
                if (c.kind == strangers_directory && can_chown) {
                    ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
                }
                break;
            case link:
                // The name is that of an abandoned area and the target is a real directory, so
                // only a check of the entry itself tells it apart.
                fs::create_directory_symlink(base + "/outside", path);
                break;
            case file:
                write_file(path);
                break;
        }
        if (c.removed) ++expected_removed;
    }

    EXPECT_EQ(owned_area_sweep(base.c_str(), "tormali-door"), expected_removed);
    for (const auto& c : cases) {
        if (c.kind == strangers_directory && !can_chown) continue;
        // symlink_status asks about the entry, where following the link would answer for the
        // outside directory instead.
        EXPECT_EQ(!fs::exists(fs::symlink_status(base + "/" + c.name)), c.removed) << c.what;
    }
    EXPECT_TRUE(fs::exists(base + "/outside/keep.txt"));
    // The areas that were kept still hold a directory of mode 0, which fs::remove_all could not
    // empty without root.
    owned_area_remove(base.c_str());
}

}  // namespace
