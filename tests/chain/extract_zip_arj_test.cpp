// The ZIP and ARJ extractors end to end over the real unzip and arj, on
// archives made here: what is complete, and each way it is not.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "chain/extract_kinds.h"
#include "chain/runner.h"
#include "zip_fixture.h"

namespace {

using zip_fixture::read_file;
using zip_fixture::shell;
using zip_fixture::write_file;

// Builds ZIP and ARJ archives with the real packers and checks what extract_zip and extract_arj
// make of them. Each test creates a place, which holds the input files, packs some of them there
// and calls extract, which picks the extractor, gives it a numbered output directory and returns
// the outcome together with that directory. The tests then look at the flags and the reason, and
// compare extracted files with the originals still lying in the place. Damaged or odd archives
// come from zip_fixture::build or from patching bytes of a real one. This constant is the size cap
// for runs that are not meant to reach it.
constexpr uint64_t plenty = 1ULL << 30;

// Where one case's archives and output lie, with files to pack: a.txt,
// b.txt, noise.bin (100000 bytes) and zeros.bin (200000 bytes).
struct place {
    std::string dir = zip_fixture::fresh_dir("extract-zip-arj");
    place() {
        // dir is initialised before this body runs, so the path is ready. The sizes matter later:
        // a.txt has 4 bytes and b.txt 5, so together with noise.bin they make the 100009 bytes the
        // cap test expects.
        EXPECT_TRUE(shell("cd " + dir +
                          " && printf 'one\\n' >a.txt && printf 'two!\\n' >b.txt && " +
                          "head -c 100000 /dev/urandom >noise.bin && " +
                          "head -c 200000 /dev/zero >zeros.bin && mkdir out"));
    }
    std::string at(const std::string& name) const { return dir + "/" + name; }
    std::string out(const std::string& name) const { return dir + "/out/" + name; }
};

// Keeps the output directory with the outcome, since the caller does not choose its number and
// needs it to find the files.
struct run {
    extract_outcome outcome{};
    std::string dest;
};

// Extracts the archive into a fresh directory of out/.
run extract(bool zip, const place& p, const std::string& archive, const char* origin = nullptr,
            uint64_t bytes = plenty, uint64_t files = 1000, uint64_t offset = 0) {
    // Counts on across all tests of the process, so two runs in one place get different
    // directories and a test cannot assume that its first one is out/1.
    static int count = 0;
    run r;
    r.dest = p.out(std::to_string(++count));
    // mkdir fails on an existing directory, so success also proves that the output starts out
    // empty.
    EXPECT_EQ(mkdir(r.dest.c_str(), 0700), 0);
    const extract_budget budget = {bytes, files, chain_now() + 60};
    // The archive name is looked up inside the place, but origin is passed on untouched and
    // therefore has to be a full path.
    if (zip)
        extract_zip(archive_format::zip, p.at(archive).c_str(), offset, origin, r.dest.c_str(),
                    budget, &r.outcome);
    else
        extract_arj(archive_format::arj, p.at(archive).c_str(), offset, origin, r.dest.c_str(),
                    budget, &r.outcome);
    return r;
}

bool same(const std::string& a, const std::string& b) {
    struct stat st;
    // The stat comes first so that a file that was not extracted counts as different, whatever
    // read_file returns for it. That is why the extracted file goes first and the original second.
    return stat(a.c_str(), &st) == 0 && read_file(a) == read_file(b);
}

bool empty_dir(const std::string& dir) {
    return shell("test -z \"$(ls -A " + dir + ")\"");
}

// Overwrites four bytes at offset with a little-endian number.
void patch32(const std::string& path, size_t offset, uint32_t value) {
    std::string bytes = read_file(path);
    // The lowest byte goes first: 1000 is 0x3E8 and becomes E8 03 00 00. The length of the file
    // stays the same, so positions found before a patch remain valid; all four bytes must lie
    // inside the file.
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    write_file(path, bytes);
}

TEST(ExtractZip, CleanArchivesAreComplete) {
    const place p;
    ASSERT_TRUE(shell("cd " + p.dir + " && zip -q plain.zip a.txt noise.bin"));
    ASSERT_TRUE(
        shell("cd " + p.dir + " && head -c 3000 /dev/zero >sfx.zip && cat plain.zip >>sfx.zip"));
    for (const char* name : {"plain.zip", "sfx.zip"}) {
        // Both are asked for at offset 0, though in sfx.zip the archive begins 3000 bytes in and
        // the offsets stored in it are short by that much. The extractor has to cope with this.
        const run r = extract(true, p, name);
        EXPECT_TRUE(r.outcome.complete) << name << ": " << r.outcome.why;
        EXPECT_TRUE(same(r.dest + "/noise.bin", p.at("noise.bin"))) << name;
    }
    // Two ZIPs one after the other: the first asked for is the one unpacked.
    ASSERT_TRUE(
        shell("cd " + p.dir + " && zip -q second.zip b.txt && cat plain.zip second.zip >two.zip"));
    const run first = extract(true, p, "two.zip");
    EXPECT_TRUE(first.outcome.complete) << first.outcome.why;
    EXPECT_TRUE(same(first.dest + "/a.txt", p.at("a.txt")));
}

TEST(ExtractZip, WhatIsNotComplete) {
    const place p;
    ASSERT_TRUE(shell("cd " + p.dir + " && zip -q -P secret locked.zip a.txt"));
    // Random bytes do not shrink, so 100000 of them exceed one 64k part. The central directory
    // goes into the last part, split.zip, which is why split.z01 is refused for having none.
    ASSERT_TRUE(shell("cd " + p.dir + " && zip -q -s 64k split.zip noise.bin"));
    // The names differ only in case, yet count as one path. The reason quotes both spellings.
    write_file(p.at("twice.zip"),
               zip_fixture::build({{"a.txt", "first\n"}, {"A.TXT", "second\n"}}));
    // The third value keeps virus.com out of the central directory while its data stays in the
    // archive, so a reader that trusts the directory alone would overlook it.
    write_file(p.at("hidden.zip"),
               zip_fixture::build({{"a.txt", "one\n"}, {"virus.com", "hidden\n", false}}));
    write_file(p.at("climb.zip"), zip_fixture::build({{"../up.txt", "up\n"}}));
    const struct {
        const char* archive;
        const char* why;
    } cases[] = {
        {"locked.zip", "it is locked with a password"},
        {"split.zip", "it is one part of a split ZIP archive"},
        {"split.z01", "no central directory"},
        {"twice.zip", "two members land on one path: a.txt and A.TXT"},
        {"hidden.zip", "missing from its central directory"},
        {"climb.zip", "leads out of the directory"},
    };
    for (const auto& c : cases) {
        const run r = extract(true, p, c.archive);
        EXPECT_FALSE(r.outcome.complete) << c.archive;
        EXPECT_NE(std::strstr(r.outcome.why, c.why), nullptr) << c.archive << ": " << r.outcome.why;
        EXPECT_FALSE(r.outcome.over_cap) << c.archive;
    }
    // The climbing name is still written inside, so that it is scanned.
    EXPECT_TRUE(shell("test -f " + p.out("") + "*/up.txt"));
}

TEST(ExtractZip, CapsAndAFullDisk) {
    const place p;
    ASSERT_TRUE(shell("cd " + p.dir + " && zip -q honest.zip a.txt b.txt noise.bin"));
    // Refused before a byte is written: the declared totals pass the budget.
    const run big = extract(true, p, "honest.zip", nullptr, 50000);
    EXPECT_TRUE(big.outcome.over_cap);
    EXPECT_STREQ(big.outcome.why, "it holds 100009 bytes, more than the size cap of 50000 allows");
    EXPECT_TRUE(empty_dir(big.dest));
    // The size cap is left wide here, so only the count of 3 against 2 can refuse it.
    const run many = extract(true, p, "honest.zip", nullptr, plenty, 2);
    EXPECT_TRUE(many.outcome.over_cap);
    EXPECT_STREQ(many.outcome.why, "it holds 3 files, more than the file cap of 2 allows");

    // One that declares 1000 of its 200000 bytes gets past the totals; the
    // size cap on unzip makes its write fail as a full disk would.
    ASSERT_TRUE(shell("cd " + p.dir + " && zip -q liar.zip zeros.bin"));
    // Read before patching to find the last central directory header. The uncompressed size is
    // stored twice, at 22 in the local header and at 24 in the central one, and both are changed
    // so that they agree.
    const std::string liar = read_file(p.at("liar.zip"));
    patch32(p.at("liar.zip"), 22, 1000);
    patch32(p.at("liar.zip"), liar.rfind("PK\1\2") + 24, 1000);
    // The declared 1000 passes the cap of 50000, but the real 200000 does not, so the stop has to
    // come during the write and still be reported as a cap.
    const run lied = extract(true, p, "liar.zip", nullptr, 50000);
    EXPECT_FALSE(lied.outcome.complete) << lied.outcome.why;
    EXPECT_TRUE(lied.outcome.over_cap) << lied.outcome.why;
}

TEST(ExtractZip, AToolThatCannotRunIsRefused) {
    const place p;
    ASSERT_TRUE(shell("cd " + p.dir + " && zip -q plain.zip a.txt"));
    // a.txt exists but is not executable, which is a different case from a tool that is absent and
    // gets its own message.
    setenv("TORMALI_UNZIP", p.at("a.txt").c_str(), 1);
    const run r = extract(true, p, "plain.zip");
    unsetenv("TORMALI_UNZIP");
    EXPECT_FALSE(r.outcome.complete);
    EXPECT_STREQ(r.outcome.why, "unzip cannot be run");
    // No process ran, so the status is the runner's own marker and not an exit code from unzip.
    EXPECT_EQ(r.outcome.tool_status, run_not_started);
}

TEST(ExtractArj, CleanChaptersAndChainedArchivesAreComplete) {
    const place p;
    ASSERT_TRUE(shell("cd " + p.dir + " && arj a -y -i plain.arj a.txt noise.bin"));
    const run plain = extract(false, p, "plain.arj");
    EXPECT_TRUE(plain.outcome.complete) << plain.outcome.why;
    EXPECT_TRUE(same(plain.dest + "/noise.bin", p.at("noise.bin")));

    // noise.bin lies in the first chapter only: plain arj x leaves it out.
    ASSERT_TRUE(shell("cd " + p.dir +
                      " && cp noise.bin gone.bin && arj ac -y chapters.arj a.txt gone.bin " +
                      "&& rm gone.bin && arj ac -y chapters.arj a.txt b.txt"));
    const run chapters = extract(false, p, "chapters.arj");
    EXPECT_TRUE(chapters.outcome.complete) << chapters.outcome.why;
    // gone.bin was deleted before the second chapter was added, so only the first still has it.
    // Each of the two chapters is unpacked into a numbered directory of its own, which keeps the
    // two copies of a.txt apart.
    EXPECT_TRUE(same(chapters.dest + "/001/gone.bin", p.at("noise.bin")));
    EXPECT_TRUE(same(chapters.dest + "/002/b.txt", p.at("b.txt")));

    // A second archive after the first one's end marker.
    ASSERT_TRUE(shell("cd " + p.dir +
                      " && arj a -y -i second.arj b.txt && cat plain.arj second.arj >two.arj"));
    const run two = extract(false, p, "two.arj");
    EXPECT_TRUE(two.outcome.complete) << two.outcome.why;
    // b.txt comes from the second archive and noise.bin from the first, so both were unpacked into
    // one directory, unlike the two joined ZIPs above.
    EXPECT_TRUE(same(two.dest + "/b.txt", p.at("b.txt")));
    EXPECT_TRUE(same(two.dest + "/noise.bin", p.at("noise.bin")));
}

TEST(ExtractArj, VolumesBesideTheCallersArchive) {
    const place p;
    // Stored without compression, 100004 bytes at 40k a volume need three: set.arj, set.a01 and
    // set.a02. The copies in area mix upper and lower case, so the volumes must be found whatever
    // their case.
    ASSERT_TRUE(shell(
        "cd " + p.dir + " && mkdir area && arj a -y -i -m0 -v40k set.arj noise.bin a.txt && " +
        "cp set.arj area/SET.ARJ && cp set.a01 area/Set.A01 && cp set.a02 area/set.a02"));
    // The chain hands the extractor a name of its own, not the caller's.
    ASSERT_TRUE(
        shell("cd " + p.dir + " && ln -s area/SET.ARJ own.arj && ln -s set.a01 own-later.arj"));
    // own.arj has no volumes under its own name beside it, so the later ones can be found only
    // through this path.
    const std::string origin = p.at("area/SET.ARJ");
    const run all = extract(false, p, "own.arj", origin.c_str());
    EXPECT_TRUE(all.outcome.complete) << all.outcome.why;
    EXPECT_TRUE(same(all.dest + "/noise.bin", p.at("noise.bin")));

    // The same archive without an origin: there is nowhere to look for the other volumes, so it is
    // refused as a single one.
    const run nested = extract(false, p, "own.arj");
    EXPECT_FALSE(nested.outcome.complete);
    EXPECT_STREQ(nested.outcome.why, "it is one volume of a multi-volume ARJ archive");

    const run later = extract(false, p, "own-later.arj");
    EXPECT_FALSE(later.outcome.complete);
    EXPECT_NE(std::strstr(later.outcome.why, "later volume"), nullptr) << later.outcome.why;

    // Set.A01 is still there, so the reason has to name the exact volume that is gone, which it
    // does in the upper case of the origin's name.
    ASSERT_TRUE(shell("rm " + p.at("area/set.a02")));
    const run missing = extract(false, p, "own.arj", origin.c_str());
    EXPECT_FALSE(missing.outcome.complete);
    EXPECT_STREQ(missing.outcome.why,
                 "the later volumes of the multi-volume archive are not all beside it (SET.A02)");
}

TEST(ExtractArj, WhatIsNotComplete) {
    const place p;
    ASSERT_TRUE(shell("cd " + p.dir + " && arj a -y -i -gsecret locked.arj a.txt"));
    // The switch -e drops the directories from the stored names, so one/a.txt and two/A.TXT become
    // a.txt and A.TXT and collide.
    ASSERT_TRUE(shell("cd " + p.dir +
                      " && mkdir one two && cp a.txt one/a.txt && cp b.txt two/A.TXT && " +
                      "arj a -y -i -e twice.arj one/a.txt two/A.TXT"));
    ASSERT_TRUE(shell("cd " + p.dir + " && arj a -y -i honest.arj a.txt noise.bin"));
    const run locked = extract(false, p, "locked.arj");
    EXPECT_FALSE(locked.outcome.complete);
    EXPECT_STREQ(locked.outcome.why, "it is locked with a password");
    const run twice = extract(false, p, "twice.arj");
    EXPECT_FALSE(twice.outcome.complete);
    EXPECT_STREQ(twice.outcome.why, "two members land on one path: a.txt and A.TXT");
    // 4 bytes of a.txt and 100000 of noise.bin make the 100004 in the message, refused from the
    // declared sizes before anything is written.
    const run big = extract(false, p, "honest.arj", nullptr, 50000);
    EXPECT_TRUE(big.outcome.over_cap);
    EXPECT_STREQ(big.outcome.why, "it holds 100004 bytes, more than the size cap of 50000 allows");
    EXPECT_TRUE(empty_dir(big.dest));
    write_file(p.at("text.arj"), "only text, no ARJ archive");
    // Only the failure is required for a file with no ARJ header; the wording of the reason is
    // left open.
    EXPECT_FALSE(extract(false, p, "text.arj").outcome.complete);
}

}  // namespace
