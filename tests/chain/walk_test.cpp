// The walk of an extraction over real files and the real extractors: what
// it removes, what it unpacks in place, and what it reports as keeping the
// whole from being known complete.
#include "chain/walk.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chain/report.h"
#include "chain/runner.h"

namespace fs = std::filesystem;

namespace {

const char eicar[] = "X5O!P%@AP[4\\PZX54(P^)7CC)7}$EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*";

// Each test gets its own top directory: root is what the walk goes over, and build lies beside it
// so that the ingredients of an archive are neither walked nor counted. Files are placed in root
// first, then walk() runs, then reasons() reads what was written to report_path.
class walk_test : public testing::Test {
   protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char made[] = "/tmp/tormali-walk-test.XXXXXX";
        ASSERT_NE(mkdtemp(made), nullptr);
        top = made;
        root = top / "root";
        build = top / "build";
        fs::create_directories(root);
        fs::create_directories(build);
        report_path = top / "report";
        setenv("TORMALI_REPORT", report_path.c_str(), 1);
        // The value is copied into a string before setenv replaces it, as the pointer from getenv
        // need not outlive that call. had_tmpdir keeps an unset TMPDIR apart from an empty one, so
        // that TearDown restores the right one of the two.
        const char* tmpdir = std::getenv("TMPDIR");
        had_tmpdir = tmpdir != nullptr;
        if (had_tmpdir) saved_tmpdir = tmpdir;
        setenv("TMPDIR", top.c_str(), 1);
        report_reset();
    }
    void TearDown() override {
        report_reset();
        unsetenv("TORMALI_REPORT");
        // The next test of this program must find its TMPDIR.
        if (had_tmpdir)
            setenv("TMPDIR", saved_tmpdir.c_str(), 1);
        else
            unsetenv("TMPDIR");
        fs::remove_all(top);
    }

    // Runs a shell command in the build directory; the test fails when it does.
    void sh(const std::string& command) {
        // The inner parentheses put the whole command in one subshell, so the redirection covers
        // each part of a chain joined by && and the exit status is that of the chain.
        const std::string line = "cd '" + build.string() + "' && (" + command + ") >/dev/null 2>&1";
        // A fatal assertion in a helper returns from the helper only: the failure is recorded, but
        // the calling test goes on with its next line.
        ASSERT_EQ(std::system(line.c_str()), 0) << command;
    }

    void write(const fs::path& path, const std::string& bytes) {
        fs::create_directories(path.parent_path());
        // The unnamed stream is closed at the end of the statement, so the bytes are in the file
        // before the caller's next step reads it.
        std::ofstream(path, std::ios::binary) << bytes;
    }

    // The defaults, 16777216 bytes among them, are wide enough that a test not about caps meets
    // none. The parameters stand in another order than the fields of walk_caps, bytes first there,
    // and as both counts are uint64_t a swap would compile without a word.
    walk_totals walk(uint64_t files = 100, int depth = 12, uint64_t bytes = 1 << 24) {
        walk_caps caps{bytes, files, depth, chain_now() + 60, 60};
        walk_totals totals{};
        walk_extraction(root.c_str(), nullptr, caps, &totals);
        return totals;
    }

    // The reasons reported, one a line.
    std::vector<std::string> reasons() {
        // A report that was never written cannot be opened, the loop then reads nothing, and the
        // result is empty, which the tests take as no reason given.
        std::vector<std::string> out;
        std::ifstream in(report_path);
        for (std::string line; std::getline(in, line);)
            if (line.rfind("reason=", 0) == 0) out.push_back(line.substr(7));
        return out;
    }

    // Every reason ends in a line feed, so an empty text means that none was reported, and a
    // failed check prints them all.
    std::string reasons_text() {
        std::string all;
        for (const std::string& r : reasons()) all += r + "\n";
        return all;
    }

    fs::path top, root, build, report_path;
    std::string saved_tmpdir;
    bool had_tmpdir = false;
};

TEST_F(walk_test, links_and_special_files_are_removed_and_files_counted) {
    write(root / "a.txt", "hello\r\n");
    write(root / "sub" / "b.txt", "there\r\n");
    fs::create_symlink("/etc/passwd", root / "link");
    fs::create_directory_symlink("/etc", root / "sub" / "dirlink");
    // Opening a FIFO for reading blocks until a writer comes, so a walk that tried to read this
    // one would hang.
    ASSERT_EQ(mkfifo((root / "fifo").c_str(), 0600), 0);
    const walk_totals totals = walk();
    EXPECT_EQ(totals.files, 2u);
    // Seven bytes in each of the two files, CR and LF included; the links and the FIFO add
    // nothing.
    EXPECT_EQ(totals.bytes, 14u);
    // symlink_status looks at the link itself. A plain exists would follow it to /etc/passwd and
    // tell nothing about whether the link was removed.
    EXPECT_FALSE(fs::exists(fs::symlink_status(root / "link")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(root / "sub" / "dirlink")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(root / "fifo")));
    EXPECT_EQ(reasons_text(), "");
}

TEST_F(walk_test, a_nested_archive_is_unpacked_in_its_place_level_by_level) {
    write(build / "eicar.com", eicar);
    write(build / "a.txt", "clean\r\n");
    // EICAR in an ARJ in a ZIP: two levels, each unpacked where it lay.
    sh("arj a -y inner.arj eicar.com a.txt && zip -q middle.zip inner.arj");
    fs::copy_file(build / "middle.zip", root / "middle.zip");
    walk();
    EXPECT_EQ(reasons_text(), "");
    // The path of an archive becomes a directory of the same name, so each level adds one
    // component: middle.zip, then inner.arj, then the member.
    EXPECT_TRUE(fs::is_regular_file(root / "middle.zip" / "inner.arj" / "eicar.com"));
    EXPECT_TRUE(fs::is_regular_file(root / "middle.zip" / "inner.arj" / "a.txt"));
}

TEST_F(walk_test, an_archive_named_like_a_pattern_is_unpacked_as_itself) {
    write(build / "a.txt", "clean\r\n");
    write(build / "b.txt", "decoy\r\n");
    // Each named so that a tool reading patterns would open the decoy
    // beside it (or nothing) instead.
    const struct {
        const char* make;
        const char* made;
        const char* name;
        const char* decoy;
    } cases[] = {
        {"zip -q x.zip a.txt && zip -q d.zip b.txt", "x.zip", "[ab].zip", "a.zip"},
        {"arj a -y x.arj a.txt && arj a -y d.arj b.txt", "x.arj", "?.arj", "d.arj"},
        {"7zz a -bso0 x.7z a.txt && 7zz a -bso0 d.7z b.txt", "x.7z", "*.7z", "d.7z"},
        {"lha -aq x.lzh a.txt && lha -aq d.lzh b.txt", "x.lzh", "-x [1].lzh", "-x 1.lzh"},
    };
    // Every case starts from an empty root and no report, so a reason from one cannot show up in
    // the next. The build directory is kept, which works because each case makes archives with an
    // extension of its own.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root);
        fs::create_directories(root);
        fs::remove(report_path);
        report_reset();
        sh(c.make);
        fs::copy_file(build / c.made, root / c.name);
        // The decoy's source is named after the case's extension: x.zip gives .zip, hence d.zip.
        fs::copy_file(build / (std::string("d") + fs::path(c.made).extension().string()), root / c.decoy);
        walk();
        EXPECT_EQ(reasons_text(), "");
        // The two archives hold different members, so a.txt under the odd name and b.txt under the
        // decoy prove that each was opened as itself. Had [ab].zip been read as a pattern, it
        // would have matched a.zip and brought out b.txt.
        EXPECT_TRUE(fs::is_regular_file(root / c.name / "a.txt"));
        EXPECT_TRUE(fs::is_regular_file(root / c.decoy / "b.txt"));
    }
}

TEST_F(walk_test, an_archive_and_its_padding_is_replaced_by_what_it_holds) {
    write(build / "a.txt", "clean\r\n");
    // tar closes with zero records and pads to its block size.
    sh("tar cf padded.tar a.txt && cp padded.tar tail.tar && printf x >> tail.tar");
    fs::copy_file(build / "padded.tar", root / "padded.tar");
    fs::copy_file(build / "tail.tar", root / "tail.tar");
    walk();
    EXPECT_EQ(reasons_text(), "");
    EXPECT_TRUE(fs::is_regular_file(root / "padded.tar" / "a.txt"));
    // A byte that is no padding stays for the scanner, beside the members.
    EXPECT_TRUE(fs::is_regular_file(root / "tail.tar"));
}

TEST_F(walk_test, an_archive_behind_other_bytes_is_found_and_the_file_kept) {
    write(build / "eicar.com", eicar);
    // A picture's worth of bytes, then an encrypted ZIP: a caller's unzip
    // opens it, and the scanner passes encrypted members silently.
    sh("head -c 3000 /dev/zero | tr '\\0' 'J' > picture.jpg && zip -q -P secret locked.zip eicar.com"
       " && cat picture.jpg locked.zip > holiday.jpg");
    fs::copy_file(build / "holiday.jpg", root / "holiday.jpg");
    walk();
    EXPECT_TRUE(fs::is_regular_file(root / "holiday.jpg")) << "the file itself is scanned too";
    // Only the file's name is looked for, so the wording of the reason may change without breaking
    // this test.
    EXPECT_NE(reasons_text().find("holiday.jpg"), std::string::npos) << reasons_text();
}

TEST_F(walk_test, the_caps_hold_for_all_levels_together) {
    write(build / "a.txt", "clean\r\n");
    sh("for n in 1 2 3 4; do cp a.txt f$n.txt; done && zip -q four.zip f1.txt f2.txt f3.txt f4.txt");
    const struct {
        const char* what;
        uint64_t files;
        int depth;
        const char* reason;
    } cases[] = {
        {"file cap: 1 zip becomes 4 files", 3, 12, "more than the file cap of 3"},
        {"depth cap: the files would lie one level down", 100, 0, "deeper than 0 directory levels"},
        {"within the caps", 100, 12, nullptr},
    };
    // The expected texts contain the cap itself, so a changed number in a case needs the same
    // change in its reason. A null reason stands for a walk that must report nothing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(root);
        fs::create_directories(root);
        fs::remove(report_path);
        report_reset();
        fs::copy_file(build / "four.zip", root / "four.zip");
        walk(c.files, c.depth);
        if (c.reason == nullptr)
            EXPECT_EQ(reasons_text(), "");
        else
            EXPECT_NE(reasons_text().find(c.reason), std::string::npos) << reasons_text();
    }
}

TEST_F(walk_test, a_name_with_a_line_break_and_an_unreadable_file) {
    write(root / "two\nlines.txt", "x");
    write(root / "locked.txt", "y");
    ASSERT_EQ(chmod((root / "locked.txt").c_str(), 0), 0);
    walk();
    // The report holds one reason a line, so a name carrying its own line break could not be
    // written there as it is.
    EXPECT_NE(reasons_text().find("line break"), std::string::npos) << reasons_text();
    // Its mode is the archive's, not the scanner's business: made readable.
    EXPECT_EQ(access((root / "locked.txt").c_str(), R_OK), 0);
}

TEST_F(walk_test, a_file_holding_no_archive_is_left_as_it_is) {
    std::string noise;
    // A fixed seed makes the noise the same in every run, so a failure can be repeated. The
    // arithmetic wraps at 32 bits, and the top byte is taken because the low bits of such a
    // generator repeat after short periods. The first step gives 3554416254, whose top byte is
    // 0xD3.
    uint32_t x = 12345;
    for (int i = 0; i < 1 << 20; ++i) {
        x = x * 1103515245u + 12345u;
        noise.push_back(static_cast<char>(x >> 24));
    }
    write(root / "program.bin", noise);
    const walk_totals totals = walk();
    // The count stays at one: nothing was unpacked beside or in place of the file, and its 1048576
    // bytes are well below the default byte cap.
    EXPECT_EQ(totals.files, 1u);
    EXPECT_EQ(reasons_text(), "");
}

}  // namespace
