// A ZIP's records read from its bytes: what zip makes, and hand-built
// archives whose local headers and central directory disagree.
#include "chain/zip_records.h"

#include <gtest/gtest.h>

#include "chain/extract_support.h"
#include "zip_fixture.h"

namespace {

using zip_fixture::build;
using zip_fixture::read_file;
using zip_fixture::shell;

zip_records records_of(const std::string& bytes) {
    zip_records r;
    zip_read_records(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &r);
    return r;
}

// A directory with a.txt, sub/b.txt and noise.bin (100000 bytes) to pack.
std::string packing_dir() {
    const std::string dir = zip_fixture::fresh_dir("zip-records");
    EXPECT_TRUE(shell("cd " + dir + " && mkdir sub && printf 'one\\n' >a.txt && " +
                      "printf 'two!\\n' >sub/b.txt && head -c 100000 /dev/urandom >noise.bin"));
    return dir;
}

TEST(ZipRecords, ReadsWhatZipMakes) {
    const std::string dir = packing_dir();
    ASSERT_TRUE(shell("cd " + dir + " && zip -qr plain.zip a.txt sub noise.bin"));
    // A stored ZIP inside: its headers lie in the outer one's data.
    ASSERT_TRUE(shell("cd " + dir + " && zip -q0 outer.zip plain.zip a.txt"));
    // Written to a pipe, zip puts each size in a descriptor after the data.
    ASSERT_TRUE(shell("cd " + dir + " && cat a.txt | zip -q - - >streamed.zip"));
    // A program before it, as in a self-extracting archive.
    ASSERT_TRUE(
        shell("cd " + dir + " && head -c 3000 /dev/zero >sfx.zip && cat plain.zip >>sfx.zip"));
    const struct {
        const char* file;
        uint64_t start;
        uint64_t files;
        uint64_t bytes;
    } cases[] = {
        {"plain.zip", 0, 3, 4 + 5 + 100000},
        {"outer.zip", 0, 2, 0},
        {"streamed.zip", 0, 1, 4},
        {"sfx.zip", 3000, 3, 4 + 5 + 100000},
    };
    for (const auto& c : cases) {
        const std::string bytes = read_file(dir + "/" + c.file);
        const zip_records r = records_of(bytes);
        EXPECT_TRUE(r.found) << c.file;
        EXPECT_FALSE(r.damaged) << c.file;
        EXPECT_EQ(r.start, c.start) << c.file;
        EXPECT_EQ(r.files, c.files) << c.file;
        if (c.bytes != 0) {
            EXPECT_EQ(r.bytes, c.bytes) << c.file;
        }
        EXPECT_EQ(r.end, bytes.size()) << c.file;
        EXPECT_FALSE(r.encrypted || r.split || r.unlisted_local || r.listed_without_local)
            << c.file;
    }
    EXPECT_TRUE(records_of(read_file(dir + "/plain.zip")).members[1].directory);
}

TEST(ZipRecords, SeesPasswordsAndSplitSets) {
    const std::string dir = packing_dir();
    ASSERT_TRUE(shell("cd " + dir + " && zip -q -P secret locked.zip a.txt noise.bin"));
    ASSERT_TRUE(shell("cd " + dir + " && zip -q -s 64k split.zip noise.bin"));
    EXPECT_TRUE(records_of(read_file(dir + "/locked.zip")).encrypted);
    // The last part holds the directory, the first only the spanning mark.
    const zip_records last = records_of(read_file(dir + "/split.zip"));
    EXPECT_TRUE(last.found);
    EXPECT_TRUE(last.split);
    const zip_records first = records_of(read_file(dir + "/split.z01"));
    EXPECT_FALSE(first.found);
    EXPECT_TRUE(first.split);
    EXPECT_FALSE(records_of("not a zip at all, only text").found);
}

TEST(ZipRecords, LocalHeadersAndTheDirectoryMustAgree) {
    // A member only the local headers hold, between two listed ones.
    const std::string hidden =
        build({{"a.txt", "one\n"}, {"eicar.com", "hidden\n", false}, {"b.txt", "two\n"}});
    const zip_records r = records_of(hidden);
    EXPECT_TRUE(r.found);
    EXPECT_TRUE(r.unlisted_local);
    EXPECT_EQ(r.unlisted_offset, 30u + 5 + 4);
    EXPECT_EQ(r.files, 2u);

    // The hidden one behind a program, and after the last listed one.
    EXPECT_TRUE(
        records_of(build({{"a.txt", "one\n"}, {"x", "y", false}}, "MZprogram")).unlisted_local);

    // The directory names a member where no local header is.
    const zip_records nowhere = records_of(build({{"a.txt", "one\n"}}, "", "ghost.exe"));
    EXPECT_TRUE(nowhere.listed_without_local);
    EXPECT_EQ(nowhere.listed_name, "ghost.exe");
    EXPECT_FALSE(nowhere.unlisted_local);

    const zip_records fine = records_of(build({{"a.txt", "one\n"}, {"b.txt", "two\n"}}, "MZ"));
    EXPECT_FALSE(fine.unlisted_local || fine.listed_without_local);
    EXPECT_EQ(fine.start, 2u);
}

// The first pair of members landing on one path, "" when none.
std::string same_path(const std::vector<std::string>& names) {
    std::vector<zip_fixture::member> members;
    for (const std::string& n : names) members.push_back({n, n.back() == '/' ? "" : "x"});
    const zip_records r = records_of(build(members));
    std::vector<landing> landings;
    bool climbs = false;
    for (const zip_member& m : r.members)
        landings.push_back({support_path_key(m.name, &climbs), m.name, m.directory});
    std::string first;
    std::string second;
    return support_same_path(landings, &first, &second) ? first + "|" + second : "";
}

TEST(ZipRecords, MembersLandingOnOnePath) {
    const struct {
        std::vector<std::string> names;
        const char* pair;
    } cases[] = {
        {{"a.txt", "b.txt", "a.txt"}, "a.txt|a.txt"},
        {{"dir/Readme.TXT", "DIR/readme.txt"}, "dir/Readme.TXT|DIR/readme.txt"},
        {{"./a", "a"}, "./a|a"},
        {{"sub//x", "sub/./x"}, "sub//x|sub/./x"},
        {{"dir\\evil.com", "dir/evil.com"}, "dir\\evil.com|dir/evil.com"},
        {{"/abs", "abs"}, "/abs|abs"},
        {{"name/", "name"}, "name/|name"},
        // Directories met twice merge; names alike but not one path.
        {{"dir/", "DIR/", "dir/a"}, ""},
        {{"a", "ab", "a.b", "b/a"}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(same_path(c.names), c.pair) << c.pair;
}

}  // namespace
