// Directory search: attribute masks, DOS patterns, case, separators, and
// a search that goes on while the entries it found are deleted.
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

#include "host/dos.h"
#include "tests/host/dos_test_directory.h"

namespace {

struct found_entry {
    std::string name;
    uint8_t attrib;
    uint32_t size;
};

// Every entry a search returns, in order.
std::vector<found_entry> search_all(const std::string& pattern, uint8_t mask) {
    std::vector<found_entry> entries;
    dos_find_data found;
    for (int result = dos_find_first(pattern.c_str(), mask, &found); result == 0;
         result = dos_find_next(&found)) {
        entries.push_back({found.name, found.attrib, found.size});
        if (entries.size() > 100) break;
    }
    return entries;
}

std::vector<std::string> names_of(const std::vector<found_entry>& entries) {
    std::vector<std::string> names;
    for (const found_entry& entry : entries) names.push_back(entry.name);
    return names;
}

// One of every kind of entry the door may meet in a directory.
class dos_find_test : public dos_directory_test {
   protected:
    void SetUp() override {
        dos_directory_test::SetUp();
        make_directory("area");
        make_file("area/PLAIN.TXT", "12345");
        make_file("area/NOEXT");
        make_file("area/ro.dat", "x", 0444);
        make_file("area/.hidden");
        make_file("area/a_very_long_name.txt");
        make_directory("area/SubDir");
        make_directory("area/.hiddir");
        ASSERT_EQ(mkfifo(path("area/fifo").c_str(), 0644), 0);
        make_link("area/link_to_file", "PLAIN.TXT");
        make_link("area/link_to_dir", "SubDir");
        make_link("area/dangling", "nowhere");
    }
};

TEST_F(dos_find_test, mask_bits_admit_directories_hidden_and_system_entries) {
    const std::vector<std::string> ordinary = {"NOEXT", "PLAIN.TXT", "link_to_file", "ro.dat"};
    struct mask_case {
        uint8_t mask;
        std::vector<std::string> names;
    };
    const mask_case cases[] = {
        {0x00, ordinary},
        // Read-only, archive and volume bits in the mask change nothing.
        {dos_attr_read_only | dos_attr_archive | dos_attr_volume, ordinary},
        {dos_attr_directory, {"NOEXT", "PLAIN.TXT", "SubDir", "link_to_file", "ro.dat"}},
        {dos_attr_hidden, {".hidden", "NOEXT", "PLAIN.TXT", "link_to_file", "ro.dat"}},
        {dos_attr_system,
         {"NOEXT", "PLAIN.TXT", "dangling", "fifo", "link_to_dir", "link_to_file", "ro.dat"}},
        // A hidden directory needs both bits.
        {dos_attr_hidden | dos_attr_directory,
         {".hidden", ".hiddir", "NOEXT", "PLAIN.TXT", "SubDir", "link_to_file", "ro.dat"}},
        {dos_attr_hidden | dos_attr_system | dos_attr_directory,
         {".hidden", ".hiddir", "NOEXT", "PLAIN.TXT", "SubDir", "dangling", "fifo", "link_to_dir",
          "link_to_file", "ro.dat"}},
    };
    for (const mask_case& c : cases) {
        EXPECT_EQ(names_of(search_all(path("area/*.*"), c.mask)), c.names)
            << "mask " << int{c.mask};
    }
}

TEST_F(dos_find_test, each_entry_reports_its_attributes_and_size) {
    struct expected {
        std::string name;
        uint8_t attrib;
        uint32_t size;
    };
    const expected entries[] = {
        {".hidden", dos_attr_hidden | dos_attr_archive, 1},
        {".hiddir", dos_attr_hidden | dos_attr_directory, 0},
        {"NOEXT", dos_attr_archive, 1},
        {"PLAIN.TXT", dos_attr_archive, 5},
        {"SubDir", dos_attr_directory, 0},
        {"dangling", dos_attr_system, 0},
        {"fifo", dos_attr_system, 0},
        {"link_to_dir", dos_attr_system, 0},
        // A link to a file is that file.
        {"link_to_file", dos_attr_archive, 5},
        // No write bit at all is read-only, even for root.
        {"ro.dat", dos_attr_read_only | dos_attr_archive, 1},
    };
    std::vector<found_entry> found = search_all(path("area/*.*"), 0x16);
    ASSERT_EQ(found.size(), std::size(entries));
    for (size_t i = 0; i < found.size(); ++i) {
        EXPECT_EQ(found[i].name, entries[i].name);
        EXPECT_EQ(int{found[i].attrib}, int{entries[i].attrib}) << entries[i].name;
        EXPECT_EQ(found[i].size, entries[i].size) << entries[i].name;
    }
}

TEST_F(dos_find_test, patterns_match_as_dos_names_do_with_case_ignored) {
    struct pattern_case {
        const char* pattern;
        std::vector<std::string> names;
    };
    const pattern_case cases[] = {
        {"*", {"NOEXT", "PLAIN.TXT", "SubDir", "link_to_file", "ro.dat"}},
        {"*.txt", {"PLAIN.TXT"}},
        {"p?ain.*", {"PLAIN.TXT"}},
        // ".*" also takes a name without a dot.
        {"noext.*", {"NOEXT"}},
        // A ? may stand for nothing at the end of a name or before its dot.
        {"NOEXT?", {"NOEXT"}},
        {"PLAIN???.TX??", {"PLAIN.TXT"}},
        {"n?ext", {"NOEXT"}},
        {"PLAIN.T?", {}},
        {"NOEX", {}},
        {"*.zip", {}},
        // A plain name finds its entry, a directory or a file alike.
        {"subdir", {"SubDir"}},
        {"plain.txt", {"PLAIN.TXT"}},
        // A long name never comes back cut: skipped by a wildcard search,
        // found by its own name but with no short name to give.
        {"a_very*", {}},
        {"A_VERY_LONG_NAME.TXT", {""}},
        // A linked directory named by itself is that directory; a listing
        // above shows it as a system file.
        {"LINK_TO_DIR", {"link_to_dir"}},
        {"dangling", {}},
    };
    for (const pattern_case& c : cases) {
        EXPECT_EQ(names_of(search_all(path("area/") + c.pattern, dos_attr_directory)), c.names)
            << c.pattern;
    }
}

TEST_F(dos_find_test, directory_part_is_found_whatever_its_case_and_separators) {
    make_directory("area/SubDir/Deeper");
    make_file("area/SubDir/Deeper/X.ZIP");
    const std::string patterns[] = {
        path("AREA\\SUBDIR\\deeper\\x.zip"),
        directory() + "\\Area/subDIR\\DEEPER/*.Zip",
        "area\\subdir\\deeper\\*.*",
    };
    for (const std::string& pattern : patterns) {
        EXPECT_EQ(names_of(search_all(pattern, 0)), std::vector<std::string>{"X.ZIP"}) << pattern;
    }
}

TEST_F(dos_find_test, nothing_found_answers_an_error) {
    dos_find_data found;
    EXPECT_EQ(dos_find_first(path("area/*.zip").c_str(), 0, &found), ENOENT);
    EXPECT_NE(dos_find_first(path("missing/*.*").c_str(), 0, &found), 0);
    // A path that ends in a separator names no entry.
    EXPECT_NE(dos_find_first(path("area/").c_str(), dos_attr_directory, &found), 0);
    // Only a directory can be searched.
    EXPECT_EQ(dos_find_first(path("area/NOEXT/*.*").c_str(), 0, &found), ENOTDIR);
    // The search is over once find next has said so.
    ASSERT_EQ(dos_find_first(path("area/noext").c_str(), 0, &found), 0);
    EXPECT_EQ(dos_find_next(&found), ENOENT);
    EXPECT_EQ(dos_find_next(&found), ENOENT);
}

TEST_F(dos_find_test, deleting_each_entry_found_skips_none) {
    make_directory("work");
    const std::vector<std::string> names = {"A.EXE", "B.COM", "C.TXT", "D", "E.DOC", "F.BAT"};
    for (const std::string& name : names) make_file("work/" + name);

    std::vector<std::string> seen;
    dos_find_data found;
    for (int result = dos_find_first("WORK\\*.*", 0, &found); result == 0;
         result = dos_find_next(&found)) {
        seen.push_back(found.name);
        ASSERT_EQ(dos_delete_file((std::string("WORK\\") + found.name).c_str()), 0);
        // A file added meanwhile behind the search is found as well.
        if (seen.size() == 2) make_file("work/Z.NEW");
        ASSERT_LT(seen.size(), 20u);
    }
    std::vector<std::string> expected = names;
    expected.push_back("Z.NEW");
    EXPECT_EQ(seen, expected);
}

}  // namespace
