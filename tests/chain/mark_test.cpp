// The mark of an incomplete extraction holds the archive for the scanner:
// a hard link where one can be made, else a copy of its own.
#include "chain/mark.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

std::string fresh_dir(const char* base) {
    std::string made = std::string(base) + "/tormali-mark-test.XXXXXX";
    return mkdtemp(made.data()) != nullptr ? made : "";
}

struct stat stat_of(const std::string& path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return st;
}

TEST(mark_test, holds_the_archive_linked_or_copied_and_goes_when_complete) {
    const std::string dest = fresh_dir("/tmp");
    ASSERT_FALSE(dest.empty());
    // /dev/shm is a file system of its own where the machine has one: no
    // hard link reaches across.
    const std::string other = fs::is_directory("/dev/shm") ? fresh_dir("/dev/shm") : "";
    const struct {
        const char* what;
        std::string area;
        bool linked;
    } cases[] = {
        {"same file system: linked", dest, true},
        {"another file system: copied", other, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.area.empty() || (!c.linked && stat_of(c.area).st_dev == stat_of(dest).st_dev)) continue;
        const std::string archive = c.area + "/X.ZIP";
        std::ofstream(archive) << "PK archive bytes";
        char path[mark_path_length + 1];
        const char* name = nullptr;
        ASSERT_TRUE(mark_make(dest.c_str(), path, &name));
        EXPECT_EQ(std::string(name).rfind(mark_prefix, 0), 0u);
        mark_fill(path, archive.c_str(), "zip", 1 << 20);
        const std::string copy = std::string(path) + "/archive.zip";
        EXPECT_EQ(stat_of(copy).st_size, 16);
        EXPECT_EQ(stat_of(copy).st_ino == stat_of(archive).st_ino, c.linked);
        EXPECT_FALSE(mark_remove(path)) << "a mark holding the archive stays";
        fs::remove(copy);
        EXPECT_TRUE(mark_remove(path));
        fs::remove(archive);
    }
    // An archive past the size cap is left out: the scanner would not look.
    const std::string big = dest + "/BIG.ZIP";
    std::ofstream(big) << std::string(100, 'x');
    char path[mark_path_length + 1];
    const char* name = nullptr;
    ASSERT_TRUE(mark_make(dest.c_str(), path, &name));
    mark_fill(path, big.c_str(), "zip", 99);
    EXPECT_TRUE(fs::is_empty(path));
    fs::remove_all(dest);
    if (!other.empty()) fs::remove_all(other);
}

}  // namespace
