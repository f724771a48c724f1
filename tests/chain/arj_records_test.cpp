// An ARJ's records read from its bytes, on archives arj makes here:
// chapters, volume sets seen from each volume, passwords, and a second
// archive after the end marker.
#include "chain/arj_records.h"

#include <gtest/gtest.h>

#include "zip_fixture.h"

namespace {

using zip_fixture::read_file;
using zip_fixture::shell;

const unsigned char* bytes_of(const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

arj_records records_of(const std::string& bytes) {
    arj_records r;
    arj_read_records(bytes_of(bytes), bytes.size(),
                     arj_find_archive(bytes_of(bytes), bytes.size(), 0), &r);
    return r;
}

// A directory with a.txt, b.txt and noise.bin (100000 bytes), and arj's
// command line to pack there.
std::string packing_dir() {
    const std::string dir = zip_fixture::fresh_dir("arj-records");
    EXPECT_TRUE(shell("cd " + dir + " && printf 'one\\n' >a.txt && printf 'two!\\n' >b.txt && " +
                      "head -c 100000 /dev/urandom >noise.bin"));
    return dir;
}

TEST(ArjRecords, ReadsAPlainArchiveBehindAProgram) {
    const std::string dir = packing_dir();
    ASSERT_TRUE(shell("cd " + dir + " && arj a -y -i plain.arj a.txt b.txt noise.bin"));
    ASSERT_TRUE(
        shell("cd " + dir + " && head -c 5000 /dev/zero >sfx.arj && cat plain.arj >>sfx.arj"));
    const std::string plain = read_file(dir + "/plain.arj");
    const arj_records r = records_of(plain);
    EXPECT_TRUE(r.found);
    EXPECT_FALSE(r.damaged || r.volume || r.garbled);
    EXPECT_EQ(r.last_chapter, 0);
    EXPECT_EQ(r.files, 3u);
    EXPECT_EQ(r.bytes, 4u + 5 + 100000);
    EXPECT_EQ(r.end, plain.size());
    const arj_records behind = records_of(read_file(dir + "/sfx.arj"));
    EXPECT_EQ(behind.start, 5000u);
    EXPECT_EQ(behind.files, 3u);
    EXPECT_FALSE(records_of("no ARJ here at all").found);
}

TEST(ArjRecords, ChaptersAndPasswords) {
    const std::string dir = packing_dir();
    ASSERT_TRUE(shell("cd " + dir +
                      " && arj ac -y chapters.arj a.txt noise.bin && rm noise.bin && " +
                      "arj ac -y chapters.arj a.txt b.txt"));
    ASSERT_TRUE(shell("cd " + dir + " && arj a -y -i -gsecret locked.arj a.txt"));
    const arj_records chapters = records_of(read_file(dir + "/chapters.arj"));
    EXPECT_TRUE(chapters.found);
    EXPECT_EQ(chapters.last_chapter, 2);
    // noise.bin lives in chapter 1 only; the chapter labels are no files.
    EXPECT_EQ(chapters.files, 3u);
    bool noise_in_first = false;
    for (const arj_member& m : chapters.members)
        if (m.name == "noise.bin") noise_in_first = m.first_chapter == 1;
    EXPECT_TRUE(noise_in_first);
    EXPECT_TRUE(records_of(read_file(dir + "/locked.arj")).garbled);
}

TEST(ArjRecords, EachVolumeOfASetSaysSo) {
    const std::string dir = packing_dir();
    ASSERT_TRUE(shell("cd " + dir + " && arj a -y -i -m0 -v40k set.arj noise.bin a.txt"));
    const struct {
        const char* file;
        bool continues;
        bool later;
    } cases[] = {
        {"set.arj", true, false},
        {"set.a01", true, true},
        {"set.a02", false, true},
    };
    uint64_t bytes = 0;
    for (const auto& c : cases) {
        const arj_records r = records_of(read_file(dir + "/" + c.file));
        EXPECT_TRUE(r.found) << c.file;
        EXPECT_TRUE(r.volume) << c.file;
        EXPECT_EQ(r.continues, c.continues) << c.file;
        EXPECT_EQ(r.later, c.later) << c.file;
        bytes += r.bytes;
    }
    // Split across them, each part counted where it lies.
    EXPECT_EQ(bytes, 100000u + 4);
}

TEST(ArjRecords, AnArchiveAfterTheEndMarkerIsFound) {
    const std::string dir = packing_dir();
    ASSERT_TRUE(
        shell("cd " + dir + " && arj a -y -i first.arj a.txt && arj a -y -i second.arj b.txt"));
    const std::string first = read_file(dir + "/first.arj");
    const std::string both = first + read_file(dir + "/second.arj");
    const arj_records r = records_of(both);
    EXPECT_EQ(r.end, first.size());
    EXPECT_EQ(arj_find_archive(bytes_of(both), both.size(), r.end), first.size());
    // A header whose CRC fails is not taken for an archive's start.
    std::string bent = first;
    bent[10] ^= 0x40;
    EXPECT_EQ(arj_find_archive(bytes_of(bent), bent.size(), 0), bent.size());
}

}  // namespace
