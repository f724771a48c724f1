// The extractors of every format but ZIP and ARJ, end to end over the real
// tools, on the fixtures tests/support/make-formats makes: what unpacks
// complete, what is refused before anything is written, and what a tool's
// failure or a cap makes of the outcome.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "chain/extract_listing.h"
#include "chain/extractor.h"
#include "chain/runner.h"
#include "tests/support/waits.h"
#include "zip_fixture.h"

namespace {

using zip_fixture::fresh_dir;
using zip_fixture::read_file;
using zip_fixture::shell;

// Runs extract_archive on prepared archives and checks both the outcome it fills in and the files
// it leaves on disk. The suite builds the archives and the expected contents once, and each test
// then gets its own empty dest, which the table-driven tests clear between cases where leftovers
// could mislead. A case goes through unpack or unpack_path, which add a budget, or calls
// extract_archive directly when it needs a short deadline. Tools are swapped through environment
// variables, which hold for the whole process, so each is unset right after the call. The last
// test needs neither archives nor tools: it feeds written-out listings straight to the two
// parsers.
constexpr uint64_t roomy_bytes = 100u << 20;
constexpr uint64_t roomy_files = 1000;
// Added to chain_now() to give a deadline, so this is a span while the budget holds a point in
// time.
constexpr double roomy_seconds = 60;

// The fixtures, made once for all the tests of this file.
class ExtractTools : public ::testing::Test {
   protected:
    // A failed assertion here leaves the shared strings unfilled, so the directory is checked
    // before the script is run with it as its target.
    static void SetUpTestSuite() {
        formats = fresh_dir("extract-tools");
        ASSERT_FALSE(formats.empty());
        ASSERT_TRUE(shell(std::string("sh " TORMALI_SOURCE_DIR "/tests/support/make-formats ") +
                          formats + " " TORMALI_SOURCE_DIR "/tools"));
        eicar = read_file(formats + "/db/eicar.com");
        // One line is 44 bytes with its newline, so text ends up 200 * 44 = 8800 bytes long. It
        // has to match what the script packs byte for byte, since the tests compare whole
        // contents; the cap tests also rely on the length.
        for (int i = 0; i < 200; ++i) text += "the quick brown fox jumps over the lazy dog\n";
    }
    static void TearDownTestSuite() { shell("rm -rf " + formats); }

    // A fresh dest three levels below a directory of its own, so that a
    // member written above it shows.
    void SetUp() override {
        // With dest at top/a/b/dest, a member named ../evil.txt would land in top/a/b, and even
        // three steps up would still land in top, where entries_outside_dest sees it.
        top = fresh_dir("extract-out");
        dest = top + "/a/b/dest";
        ASSERT_TRUE(shell("mkdir -p " + dest));
    }
    // The two absolute paths lie outside top, so removing top would not clear them. Left behind,
    // they would make the refusal test's check for them fail on a later run.
    void TearDown() override { shell("rm -rf " + top + " /t /tmp/tormali-abs-text.txt"); }

    // The name is taken relative to the fixture directory. The defaults are far above what the
    // fixtures need, so a test that passes one small cap knows which limit stopped the extraction.
    extract_outcome unpack(archive_format format, const std::string& name, uint64_t offset = 0,
                           uint64_t bytes = roomy_bytes, uint64_t files = roomy_files) {
        return unpack_path(format, formats + "/" + name, offset, bytes, files);
    }
    extract_outcome unpack_path(archive_format format, const std::string& path, uint64_t offset,
                                uint64_t bytes = roomy_bytes, uint64_t files = roomy_files) {
        // The deadline is worked out anew for each call, so a long table of cases does not use up
        // a shared 60 seconds.
        extract_budget budget{bytes, files, chain_now() + roomy_seconds};
        extract_outcome outcome{};
        extract_archive(format, path.c_str(), offset, nullptr, dest.c_str(), budget, &outcome);
        return outcome;
    }
    // Every entry under top but the directories down to dest, one a line.
    std::string entries_outside_dest() const {
        // The list goes to a file beside top, not in it, because the shell creates that file
        // before find starts and it would otherwise list itself. With top, a, b and dest filtered
        // out, a well-behaved extraction gives an empty string, while a stray top/a/b/evil.txt
        // gives one line.
        std::string found;
        shell("find " + top + " -mindepth 1 ! -path '" + dest + "/*' ! -path " + dest +
              " ! -path " + top + "/a ! -path " + top + "/a/b >" + top + ".outside");
        found = read_file(top + ".outside");
        shell("rm -f " + top + ".outside");
        return found;
    }
    // ls -A also shows names that begin with a dot, so a hidden file counts as written. A dest
    // that does not exist would pass as empty too, which is why it is created before each use.
    bool dest_is_empty() const { return shell("test -z \"$(ls -A " + dest + ")\""); }

    // Static because GoogleTest makes a new object of the class for each test, while these three
    // are filled once in SetUpTestSuite and only read afterwards.
    static std::string formats;
    static std::string eicar;
    static std::string text;
    std::string top;
    std::string dest;
};
std::string ExtractTools::formats;
std::string ExtractTools::eicar;
std::string ExtractTools::text;

// One row of the success table. The words "text" and "eicar" in holds pick a comparison of the
// whole content; anything else is read as a decimal byte count, so "6000" checks the length alone.
struct unpacked_case {
    const char* fixture;
    archive_format format;
    const char* member;  // the file it must write
    const char* holds;   // what that file holds: "text", "eicar" or a size
};

// The single-stream formats carry no member list here, so the expected file is named after the
// archive without its ending: clean.gz gives clean. The ARC rows expect upper-case names, and the
// comparison with the disk is case-sensitive.
TEST_F(ExtractTools, EveryMethodUnpacksCompleteAndTheEicarFileComesOut) {
    const unpacked_case cases[] = {
        {"lh0.lzh", archive_format::lzh, "text.txt", "text"},
        {"lh5.lzh", archive_format::lzh, "text.txt", "text"},
        {"lh6.lzh", archive_format::lzh, "text.txt", "text"},
        {"lh7.lzh", archive_format::lzh, "text.txt", "text"},
        {"eicar.lzh", archive_format::lzh, "eicar.com", "eicar"},
        {"crunched.arc", archive_format::arc, "TEXT.TXT", "text"},
        {"squeezed.arc", archive_format::arc, "NOISE.TXT", "6000"},
        {"squashed.arc", archive_format::arc, "TEXT.TXT", "text"},
        {"eicar.arc", archive_format::arc, "EICAR.COM", "eicar"},
        {"clean.zoo", archive_format::zoo, "text.txt", "text"},
        {"eicar.zoo", archive_format::zoo, "eicar.com", "eicar"},
        {"clean.rar", archive_format::rar, "text.txt", "text"},
        {"eicar.rar", archive_format::rar, "eicar.com", "eicar"},
        {"clean5.rar", archive_format::rar, "text.txt", "27"},
        {"eicar5.rar", archive_format::rar, "eicar.com", "eicar"},
        {"lzma.7z", archive_format::sevenzip, "text.txt", "text"},
        {"lzma2.7z", archive_format::sevenzip, "text.txt", "text"},
        {"ppmd.7z", archive_format::sevenzip, "text.txt", "text"},
        {"bzip2.7z", archive_format::sevenzip, "text.txt", "text"},
        {"deflate.7z", archive_format::sevenzip, "text.txt", "text"},
        {"bcj2.7z", archive_format::sevenzip, "text.txt", "text"},
        {"eicar.7z", archive_format::sevenzip, "eicar.com", "eicar"},
        {"none.cab", archive_format::cab, "text.txt", "text"},
        {"mszip.cab", archive_format::cab, "text.txt", "text"},
        {"eicar.cab", archive_format::cab, "eicar.com", "eicar"},
        {"clean.tar", archive_format::tar, "text.txt", "text"},
        {"eicar.tar", archive_format::tar, "eicar.com", "eicar"},
        {"clean.gz", archive_format::gzip, "clean", "text"},
        {"eicar.gz", archive_format::gzip, "eicar", "eicar"},
        {"clean.bz2", archive_format::bzip2, "clean", "text"},
        {"eicar.bz2", archive_format::bzip2, "eicar", "eicar"},
        {"clean.xz", archive_format::xz, "clean", "text"},
        {"eicar.xz", archive_format::xz, "eicar", "eicar"},
        {"clean.lz", archive_format::lzip, "clean", "text"},
        {"eicar.lz", archive_format::lzip, "eicar", "eicar"},
        {"clean.Z", archive_format::compress, "clean", "text"},
        {"eicar.Z", archive_format::compress, "eicar", "eicar"},
        {"clean.zst", archive_format::zstd, "clean", "text"},
        {"eicar.zst", archive_format::zstd, "eicar", "eicar"},
        {"clean.lz4", archive_format::lz4, "clean", "text"},
        {"eicar.lz4", archive_format::lz4, "eicar", "eicar"},
        {"clean.lzo", archive_format::lzop, "clean", "text"},
        {"eicar.lzo", archive_format::lzop, "eicar", "eicar"},
    };
    for (const unpacked_case& c : cases) {
        SCOPED_TRACE(c.fixture);
        // Many rows write the same text.txt with the same bytes. Without a new dest, the file left
        // by lh0.lzh would let lh5.lzh pass even if it wrote nothing.
        shell("rm -rf " + dest + " && mkdir " + dest);
        const extract_outcome outcome = unpack(c.format, c.fixture);
        EXPECT_TRUE(outcome.complete) << outcome.why;
        EXPECT_EQ(outcome.tool_status, 0);
        const std::string written = read_file(dest + "/" + c.member);
        if (std::strcmp(c.holds, "text") == 0) {
            EXPECT_EQ(written, text);
        } else if (std::strcmp(c.holds, "eicar") == 0) {
            EXPECT_EQ(written, eicar);
        } else {
            // Reached for rows such as clean5.rar with "27", where the content is neither of the
            // two known strings and only its length is compared.
            EXPECT_EQ(written.size(), std::strtoull(c.holds, nullptr, 10));
        }
    }
}

// One row of the refusal table. The reason is matched as a substring, so it may be just the
// telling part of a longer sentence. A false nothing_written does not demand output, it only skips
// the check for an empty dest.
struct refused_case {
    const char* fixture;
    archive_format format;
    const char* why;  // words the reason holds
    bool nothing_written;
};

// The rows fall into two groups: archives refused from their listing, which must leave dest empty,
// and archives whose tool fails while unpacking, which may leave partial files behind.
TEST_F(ExtractTools, LockedDamagedAndClimbingArchivesAreNotComplete) {
    const refused_case cases[] = {
        {"secret.7z", archive_format::sevenzip, "locked with a password", true},
        {"secrethdr.7z", archive_format::sevenzip, "locked with a password", true},
        {"secret.rar", archive_format::rar, "locked with a password", true},
        {"secret5.rar", archive_format::rar, "locked with a password", true},
        // ARC's password leaves no mark: its members fail their CRC.
        {"secret.arc", archive_format::arc, "nomarch failed", false},
        // PAK's own methods go to unar, nomarch having none of them.
        {"pak.arc", archive_format::arc, "unar failed", false},
        {"cut.lzh", archive_format::lzh, "could not list it", true},
        {"cut.arc", archive_format::arc, "could not list it", true},
        {"cut.zoo", archive_format::zoo, "could not list it", true},
        {"cut.rar", archive_format::rar, "unar failed", false},
        {"cut.7z", archive_format::sevenzip, "could not list it", true},
        {"cut.cab", archive_format::cab, "could not list it", true},
        {"cut.tar", archive_format::tar, "could not list it", true},
        {"cut.gz", archive_format::gzip, "gzip failed", false},
        {"cut.bz2", archive_format::bzip2, "bzip2 failed", false},
        {"cut.xz", archive_format::xz, "xz failed", false},
        {"cut.lz", archive_format::lzip, "lzip failed", false},
        {"cut.zst", archive_format::zstd, "zstd failed", false},
        {"cut.lz4", archive_format::lz4, "lz4 failed", false},
        {"cut.lzo", archive_format::lzop, "lzop failed", false},
        {"climb.lzh", archive_format::lzh, "../evil.txt climbs out", true},
        {"abs.lzh", archive_format::lzh, "/t/evil.txt has an absolute name", true},
        {"climb.zoo", archive_format::zoo, "climbs out", true},
        {"climb.rar", archive_format::rar, "climbs out", true},
        {"climb.tar", archive_format::tar, "climbs out", true},
        {"abs.tar", archive_format::tar, "absolute name", true},
        {"abs.7z", archive_format::sevenzip, "absolute name", true},
        {"hardout.tar", archive_format::tar, "again.txt links to a file outside", true},
        // lhasa would overwrite the first with the second, unar write
        // ZOO's two generations of one name as one file.
        {"dup.lzh", archive_format::lzh, "land on one path", true},
        {"dup.zoo", archive_format::zoo, "land on one path", true},
    };
    for (const refused_case& c : cases) {
        SCOPED_TRACE(c.fixture);
        shell("rm -rf " + dest + " && mkdir " + dest);
        const extract_outcome outcome = unpack(c.format, c.fixture);
        EXPECT_FALSE(outcome.complete);
        // A refusal or a tool failure must stay distinct from a cap being reached, so the flag has
        // to be clear even though the archive is incomplete.
        EXPECT_FALSE(outcome.over_cap);
        EXPECT_NE(std::strstr(outcome.why, c.why), nullptr) << outcome.why;
        if (c.nothing_written) {
            EXPECT_TRUE(dest_is_empty());
        }
        // Checked for every row, also those that may leave partial output: whatever a failing tool
        // writes has to stay under dest.
        EXPECT_EQ(entries_outside_dest(), "");
        // A member with an absolute name would land outside top altogether, where
        // entries_outside_dest does not look, so these paths need a check of their own.
        EXPECT_FALSE(shell("test -e /t || test -e /tmp/tormali-abs-text.txt"));
    }
}

// Three tar archives are unpacked in turn, each into an emptied dest. All three count as complete:
// an entry that is left out, turned into a plain file or renamed does not make the outcome a
// failure.
TEST_F(ExtractTools, LinksAndSpecialFilesAreNotMadeAndSameNamesAreBothKept) {
    // A symbolic link is not made at all; a FIFO and a device node become
    // empty files for the scanner.
    extract_outcome outcome = unpack(archive_format::tar, "special.tar");
    EXPECT_TRUE(outcome.complete) << outcome.why;
    EXPECT_EQ(read_file(dest + "/text.txt"), text);
    // find does not follow links by default, so a symbolic link would be printed here even if its
    // target were absent, as would a FIFO or a device node. Only plain files and directories keep
    // the output empty.
    EXPECT_TRUE(shell("test -z \"$(find " + dest + " ! -type f ! -type d)\""));
    EXPECT_FALSE(shell("test -e " + dest + "/link"));
    // A hard link to a member holds that member's bytes.
    shell("rm -rf " + dest + " && mkdir " + dest);
    outcome = unpack(archive_format::tar, "hard.tar");
    EXPECT_TRUE(outcome.complete) << outcome.why;
    // Only the content is compared, so it makes no difference whether again.txt is a real hard
    // link or a copy.
    EXPECT_EQ(read_file(dest + "/again.txt"), text);
    // 7zz renames the second of two members of one name; both are there.
    shell("rm -rf " + dest + " && mkdir " + dest);
    outcome = unpack(archive_format::tar, "dup.tar");
    EXPECT_TRUE(outcome.complete) << outcome.why;
    EXPECT_EQ(read_file(dest + "/text.txt"), text);
    // The new name of the second file is not assumed. The count shows that both were kept, and the
    // search below shows that one of them holds the other content.
    EXPECT_TRUE(shell("test $(find " + dest + " -type f | wc -l) = 2"));
    EXPECT_TRUE(shell("grep -rq EICAR " + dest));
}

// The archive is glued behind 70000 random bytes and unpacked from that offset. The gzip row
// expects a file called program, since a stream's output takes the name of the file it was found
// in, program.exe, without its ending.
TEST_F(ExtractTools, AnArchiveBehindOtherBytesIsFoundAtItsOffset) {
    const std::string program = top + "/program.exe";
    const struct {
        const char* fixture;
        archive_format format;
        const char* member;
    } cases[] = {
        {"lh5.lzh", archive_format::lzh, "text.txt"},
        {"clean.rar", archive_format::rar, "text.txt"},
        {"lzma.7z", archive_format::sevenzip, "text.txt"},
        {"clean.gz", archive_format::gzip, "program"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        shell("rm -rf " + dest + " && mkdir " + dest);
        // The single > truncates the file left by the row before, so the archive starts at exactly
        // 70000 each time. The file lives in top, not dest, and so outlasts the clearing of dest.
        ASSERT_TRUE(shell("head -c 70000 /dev/urandom >" + program + " && cat " + formats + "/" +
                          c.fixture + " >>" + program));
        const extract_outcome outcome = unpack_path(c.format, program, 70000);
        EXPECT_TRUE(outcome.complete) << outcome.why;
        EXPECT_EQ(read_file(dest + "/" + c.member), text);
    }
}

// Each part tightens one limit and leaves the others roomy, then checks the matching flag and the
// words in the reason.
TEST_F(ExtractTools, CapsStopItBeforeOrWhileWriting) {
    // Two files where one is allowed, 8800 bytes where 100 are: refused
    // from the listing, nothing written.
    extract_outcome outcome = unpack(archive_format::sevenzip, "eicar.7z", 0, roomy_bytes, 1);
    EXPECT_FALSE(outcome.complete);
    EXPECT_TRUE(outcome.over_cap);
    EXPECT_NE(std::strstr(outcome.why, "file cap"), nullptr) << outcome.why;
    EXPECT_TRUE(dest_is_empty());
    // lh5.lzh declares the 8800 bytes of text, which is more than 100, so its listing is enough to
    // refuse it.
    outcome = unpack(archive_format::lzh, "lh5.lzh", 0, 100);
    EXPECT_TRUE(outcome.over_cap);
    EXPECT_NE(std::strstr(outcome.why, "size cap"), nullptr) << outcome.why;
    EXPECT_TRUE(dest_is_empty());
    // A stream declares no size: the tool is held to the cap as it writes.
    outcome = unpack(archive_format::xz, "clean.xz", 0, 1000);
    EXPECT_FALSE(outcome.complete);
    EXPECT_TRUE(outcome.over_cap);
    EXPECT_NE(std::strstr(outcome.why, "size cap"), nullptr) << outcome.why;
    struct stat st;
    // This must stop the test on failure, because the size read below would be meaningless if stat
    // had not filled the structure. It also shows that the partial file is kept.
    ASSERT_EQ(stat((dest + "/clean").c_str(), &st), 0);
    EXPECT_LE(st.st_size, 1000);
    // The deadline stops a tool that does not end, listing or unpacking.
    const std::string hanging = top + "/hanging";
    const stub_gate never(top + "/never");
    // The stream is a temporary that is flushed and closed at the end of this statement, so the
    // script is whole before it is made executable and run.
    std::ofstream(hanging) << "#!/bin/sh\n" << never.wait_command() << "\n";
    ASSERT_EQ(chmod(hanging.c_str(), 0755), 0);
    // xz goes straight to unpacking, while a 7z archive is listed first, so the two rows hang in
    // different stages and both must obey the deadline.
    const struct {
        const char* variable;
        archive_format format;
        const char* fixture;
    } hangs[] = {{"TORMALI_XZ", archive_format::xz, "clean.xz"},
                 {"TORMALI_7Z", archive_format::sevenzip, "lzma.7z"}};
    for (const auto& c : hangs) {
        SCOPED_TRACE(c.variable);
        shell("rm -rf " + dest + " && mkdir " + dest);
        setenv(c.variable, hanging.c_str(), 1);
        // unpack always grants 60 seconds, so this loop builds its own budget with half a second
        // and calls extract_archive itself.
        const extract_budget budget{roomy_bytes, roomy_files, chain_now() + 0.5};
        const std::string archive = formats + "/" + c.fixture;
        // The variable still holds an earlier result, in the first round one with over_cap set, so
        // it is cleared before being passed in again.
        outcome = extract_outcome{};
        extract_archive(c.format, archive.c_str(), 0, nullptr, dest.c_str(), budget, &outcome);
        // Unset before the checks so that neither the next row nor a later test runs the hanging
        // script in place of the real tool.
        unsetenv(c.variable);
        EXPECT_FALSE(outcome.complete);
        EXPECT_TRUE(outcome.timed_out);
        EXPECT_NE(std::strstr(outcome.why, "time cap"), nullptr) << outcome.why;
    }
}

// Each variable points at a path that does not exist. The rows also show which tool a format meets
// first: RAR needs lsar for its listing, and tar goes through 7zz.
TEST_F(ExtractTools, AMissingToolIsNamed) {
    const struct {
        const char* variable;
        archive_format format;
        const char* fixture;
        const char* why;
    } cases[] = {
        {"TORMALI_LHA", archive_format::lzh, "lh5.lzh", "lhasa is not installed (TORMALI_LHA)"},
        {"TORMALI_LSAR", archive_format::rar, "clean.rar", "lsar is not installed (TORMALI_LSAR)"},
        {"TORMALI_7Z", archive_format::tar, "clean.tar", "7zz is not installed (TORMALI_7Z)"},
        {"TORMALI_ZSTD", archive_format::zstd, "clean.zst", "zstd is not installed (TORMALI_ZSTD)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variable);
        setenv(c.variable, "/nonexistent/tool", 1);
        const extract_outcome outcome = unpack(c.format, c.fixture);
        unsetenv(c.variable);
        EXPECT_FALSE(outcome.complete);
        // The whole message is compared, because it has to give both the tool's name and the
        // variable that selects it.
        EXPECT_STREQ(outcome.why, c.why);
        // dest is not cleared between these rows: no row may write anything, so it has to stay
        // empty throughout.
        EXPECT_TRUE(dest_is_empty());
    }
}

// What the listings say where no fixture can make it: a hard link in a
// tar, a tar extension 7zz does not know, lsar's own error.
TEST(ExtractListing, LinksExtensionsAndErrorsAreRead) {
    // The lines above the dashes describe the archive itself, and the blocks after them, split by
    // blank lines, are its members. The second block has size 0 and a mode starting with h, and it
    // names a.txt as the file it links to.
    const archive_listing tar = listing_from_7z(
        "Path = x.tar\nType = tar\n\n----------\n"
        "Path = a.txt\nFolder = -\nSize = 6\nMode = -rw-r--r--\nHard Link = \n\n"
        "Path = b.txt\nFolder = -\nSize = 0\nMode = hrw-r--r--\nHard Link = a.txt\n\n"
        "Path = GNUSparseFile.0/c\nSize = 516\nCharacteristics = 0 POSIX PAX_unsupported_line\n");
    ASSERT_TRUE(tar.readable);
    // Stops the test if the count is off, since members[1] is read next.
    ASSERT_EQ(tar.members.size(), 3u);
    EXPECT_TRUE(tar.members[1].hard_link);
    EXPECT_EQ(tar.members[1].link_target, "a.txt");
    // An unsupported extension does not spoil the listing: readable stays true and the member
    // concerned is named here.
    EXPECT_EQ(tar.unreadable, "GNUSparseFile.0/c");
    // Only the archive's own properties are given, with no dashes and no members, so this does not
    // count as a listing.
    EXPECT_FALSE(listing_from_7z("Path = x.7z\nType = 7z\n").readable);
    const archive_listing locked = listing_from_lsar(
        R"({"lsarContents": [{"XADFileName": "a", "XADFileSize": 1}],
            "lsarProperties": {"XADIsEncrypted": 1}})");
    EXPECT_TRUE(locked.readable);
    // Encryption noted in the archive's properties is enough to lock it, even though the member
    // itself carries no such mark. The listing is still readable, which keeps a locked archive
    // apart from a damaged one.
    EXPECT_TRUE(locked.locked);
    // Three ways to be unreadable: an error code from lsar, a member without a size, and JSON that
    // breaks off in the middle.
    EXPECT_FALSE(listing_from_lsar(R"({"lsarError": 2, "lsarContents": []})").readable);
    EXPECT_FALSE(listing_from_lsar(R"({"lsarContents": [{"XADFileName": "a"}]})").readable);
    EXPECT_FALSE(listing_from_lsar("{\"lsarContents\": [").readable);
}

}  // namespace
