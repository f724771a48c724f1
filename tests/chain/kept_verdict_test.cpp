// Kept verdicts: only clean and virus kept, served again while the
// signature key and the settings stay, never from an entry that is not
// this user's own and whole, and never when turned off.
#include "chain/kept_verdict.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Drives keeping, finding and applying verdicts against a throwaway cache directory and a shell
// script that plays the scanner. A test builds facts with real_test, hands them to kept_keep,
// calls restart so that key and settings are taken anew, and asks kept_find for the same digest
// and extractor. A new key, variable or adapters.conf must therefore be in place before restart.
// Settings travel through the process environment, so the fixture clears and later restores it
// around each test. The tests also look at the directory itself: its mode, its entries and their
// bytes.
const char sha_a[] = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
const char sha_b[] = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// Variables the tests set or clear, whatever the environment running them has.
const char* const touched[] = {"TORMALI_UNPACK",    "TORMALI_CACHE",    "XDG_CACHE_HOME",
                               "TORMALI_ADAPTERS_CONF", "TORMALI_SIZE_CAP", "TORMALI_TIME_CAP",
                               "TORMALI_DEPTH_CAP", "TORMALI_FILE_CAP", "TORMALI_FORMATS",
                               "TORMALI_UNZIP",     "TORMALI_ARJ",      "TORMALI_7Z",
                               "TORMALI_XZ"};

// Truncates and rewrites a file in place, so an existing file keeps its mode, owner and links. The
// temporary stream closes at the end of the statement, so the text is in the file before the next
// call reads it.
void write_text(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A file that cannot be opened gives an empty string, not an error, so callers that need content
// assert that it is not empty.
std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The facts of a real test of the archive sha256 by pkunzip.
test_facts real_test(const char* sha256, bool scanned, int scan_result,
                     const std::vector<std::string>& viruses = {}) {
    // The zeroed start matters: virus_count below is both the index of the next name and the
    // count, so two names fill slots 0 and 1 and leave it at 2.
    test_facts f{};
    // A fixed time, not the clock: two calls with the same arguments must give the same entry,
    // byte for byte, for the comparison after a spoiled entry is replaced.
    std::snprintf(f.time, sizeof f.time, "2026-12-25T10:00:00+0100");
    f.digested = true;
    f.size = 3;
    std::snprintf(f.sha256, sizeof f.sha256, "%s", sha256);
    f.extractor = "pkunzip";
    f.extract_result = 0;
    f.scanned = scanned;
    f.scan_result = static_cast<int16_t>(scan_result);
    std::snprintf(f.report.engine, sizeof f.report.engine, "clamscan");
    std::snprintf(f.report.database, sizeof f.report.database, "ClamAV 1.4/27500");
    f.report.daemon = "/run/clamav/clamd.ctl";
    for (const std::string& v : viruses)
        std::snprintf(f.report.viruses[f.report.virus_count++], sizeof f.report.viruses[0], "%s",
                      v.c_str());
    return f;
}

// Gives each test its own directory under /tmp, with adapters and cache side by side, and a clean
// set of variables.
class kept_verdict_test : public ::testing::Test {
   protected:
    void SetUp() override {
        for (const char* name : touched) {
            const char* value = std::getenv(name);
            // The value is copied before unsetenv, which may invalidate the pointer from getenv.
            // The flag tells a variable set to nothing from one not set at all.
            saved_.push_back({name, value != nullptr, value != nullptr ? value : ""});
            unsetenv(name);
        }
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // string literal.
        char made[] = "/tmp/tormali-kept-test.XXXXXX";
        ASSERT_NE(mkdtemp(made), nullptr);
        base_ = made;
        adapters_ = base_ + "/adapters";
        // XDG_CACHE_HOME, set below, plus "tormali". It is only named here, not created: the first
        // test checks the mode it gets when the code under test makes it.
        cache_ = base_ + "/cache/tormali";
        fs::create_directory(adapters_);
        fs::create_symlink(std::string(TORMALI_SOURCE_DIR) + "/tools/adapter-lib.sh",
                           adapters_ + "/adapter-lib.sh");
        // The scanner's stand-in: its key and its answer come from files.
        write_text(adapters_ + "/tormali-scan",
                   "#!/bin/sh\n[ \"$1\" = --database ] || exit 2\n"
                   "cat \"$0.key\"; exit \"$(cat \"$0.exit\")\"\n");
        // The script is run as a program, so it needs the execute bit that a file written by
        // ofstream lacks.
        fs::permissions(adapters_ + "/tormali-scan", fs::perms::owner_all);
        answer_key("ClamAV 1.4.2/27500 sha256:0123");
        write_text(adapters_ + "/adapters.conf", "");
        setenv("TORMALI_ADAPTERS_CONF", (adapters_ + "/adapters.conf").c_str(), 1);
        setenv("XDG_CACHE_HOME", (base_ + "/cache").c_str(), 1);
    }

    void TearDown() override {
        kept_reset();
        // The error_code forms do not throw, so even after a SetUp that failed early, with base_
        // still empty, the variables below are put back.
        std::error_code ignored;
        fs::permissions(base_, fs::perms::owner_all, ignored);
        fs::remove_all(base_, ignored);
        for (const saved_setting& s : saved_) {
            if (s.set)
                setenv(s.name, s.value.c_str(), 1);
            else
                unsetenv(s.name);
        }
    }

    // What the stand-in scanner answers to --database next time.
    void answer_key(const std::string& key, int exit_code = 0) {
        // The script prints the first file and exits with the number in the second. A key can thus
        // be well formed while the exit status refuses it, as with an exit_code of 1.
        write_text(adapters_ + "/tormali-scan.key", key + "\n");
        write_text(adapters_ + "/tormali-scan.exit", std::to_string(exit_code));
    }

    // A fresh start, as the next door or tormali-check makes it.
    bool restart() {
        // Resetting first makes kept_start take the scanner's key, the environment and
        // adapters.conf as they are now, not as an earlier start in this process found them.
        kept_reset();
        kept_start(adapters_.c_str());
        return kept_usable();
    }

    // The entries in the cache, temporary ones included.
    std::vector<std::string> entries() const {
        // A cache directory that does not exist sets the error and yields an empty list, which is
        // what a test that keeps nothing may see.
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& e : fs::directory_iterator(cache_, error)) names.push_back(e.path().filename());
        return names;
    }

    // Empty unless there is exactly one entry, so a stray second file fails the caller's assertion
    // instead of a test working on the wrong entry.
    std::string entry_path() const {
        const std::vector<std::string> names = entries();
        return names.size() == 1 ? cache_ + "/" + names[0] : "";
    }

    std::string base_, adapters_, cache_;

   private:
    struct saved_setting {
        const char* name;
        bool set;
        std::string value;
    };
    std::vector<saved_setting> saved_;
};

TEST_F(kept_verdict_test, keeps_clean_and_virus_and_serves_them_as_the_real_test_left_them) {
    ASSERT_TRUE(restart());
    kept_keep(real_test(sha_a, true, 0));
    kept_keep(real_test(sha_b, true, 1, {"Eicar-Test-Signature", "Win.Test.EICAR_HDB-1"}));
    EXPECT_EQ(entries().size(), 2u);
    struct stat st;
    ASSERT_EQ(stat(cache_.c_str(), &st), 0);
    // The mask drops the file type but keeps the set-id and sticky bits, so the mode must be 0700
    // and nothing more.
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    ASSERT_TRUE(restart());
    kept_verdict clean{}, virus{};
    ASSERT_TRUE(kept_find(sha_a, "pkunzip", &clean));
    ASSERT_TRUE(kept_find(sha_b, "pkunzip", &virus));
    EXPECT_EQ(clean.scan_result, 0);
    EXPECT_EQ(virus.scan_result, 1);

    // What the tools said before the kept verdict cut them short is no
    // part of the verdict served.
    test_facts served{};
    // A leftover reason is planted so that kept_apply has something to clear; with a zeroed report
    // the check for 0 would prove nothing.
    served.report.reason_count = 1;
    std::snprintf(served.report.reasons[0], sizeof served.report.reasons[0], "unpacking it was stopped");
    kept_apply(virus, &served);
    EXPECT_EQ(served.report.reason_count, 0);
    EXPECT_TRUE(served.kept);
    EXPECT_STREQ(served.kept_since, "2026-12-25T10:00:00+0100");
    EXPECT_TRUE(served.scanned);
    EXPECT_EQ(served.extract_result, 0);
    EXPECT_EQ(verdict_of(served), verdict_virus);
    EXPECT_STREQ(served.report.engine, "clamscan");
    EXPECT_STREQ(served.report.database, "ClamAV 1.4/27500");
    EXPECT_EQ(served.report.daemon, "/run/clamav/clamd.ctl");
    ASSERT_EQ(served.report.virus_count, 2);
    EXPECT_STREQ(served.report.viruses[1], "Win.Test.EICAR_HDB-1");

    // Another extractor may answer otherwise: its own entry.
    EXPECT_FALSE(kept_find(sha_a, "unpack", &clean));
}

// Each attempt breaks one condition: a scan result of 2, no scan at all (though its result reads
// 0, as for clean), no digest, and facts already marked as kept.
TEST_F(kept_verdict_test, never_keeps_what_was_not_checked_or_was_served) {
    ASSERT_TRUE(restart());
    kept_keep(real_test(sha_a, true, 2));
    kept_keep(real_test(sha_a, false, 0));
    test_facts undigested = real_test(sha_a, true, 0);
    undigested.digested = false;
    kept_keep(undigested);
    test_facts served = real_test(sha_a, true, 0);
    served.kept = true;
    kept_keep(served);
    EXPECT_TRUE(entries().empty());
}

TEST_F(kept_verdict_test, a_change_of_signatures_or_settings_is_a_miss) {
    ASSERT_TRUE(restart());
    kept_keep(real_test(sha_a, true, 0));
    kept_verdict v{};
    ASSERT_TRUE(restart());
    ASSERT_TRUE(kept_find(sha_a, "pkunzip", &v));

    // A row sets either a key or a variable, never both, so a miss has a single cause.
    struct change {
        const char* name;
        const char* key;  // the scanner's next key, or null for the same
        const char* variable;
        const char* value;
    };
    const change changes[] = {
        {"new signatures", "ClamAV 1.4.2/27501 sha256:4567", nullptr, nullptr},
        {"size cap", nullptr, "TORMALI_SIZE_CAP", "1000"},
        {"depth cap", nullptr, "TORMALI_DEPTH_CAP", "3"},
        {"formats", nullptr, "TORMALI_FORMATS", "ZIP ARJ LZH"},
        {"extractor", nullptr, "TORMALI_UNZIP", "/usr/local/bin/unzip"},
        // The programs of nested formats count as much as the caller's own.
        {"extractor of a nested format", nullptr, "TORMALI_7Z", "/usr/local/bin/7zz"},
        {"tool of a nested stream", nullptr, "TORMALI_XZ", "/usr/local/bin/xz"},
    };
    for (const change& c : changes) {
        SCOPED_TRACE(c.name);
        if (c.key != nullptr) answer_key(c.key);
        if (c.variable != nullptr) setenv(c.variable, c.value, 1);
        ASSERT_TRUE(restart());
        EXPECT_FALSE(kept_find(sha_a, "pkunzip", &v));
        // Variable and key both go back before the next row, so changes do not pile up.
        if (c.variable != nullptr) unsetenv(c.variable);
        answer_key("ClamAV 1.4.2/27500 sha256:0123");
    }
    // The same again as it was: still served.
    ASSERT_TRUE(restart());
    // Nothing was kept inside the loop, so this hit comes from the first entry: a miss must leave
    // the entry on disk.
    EXPECT_TRUE(kept_find(sha_a, "pkunzip", &v));
}

TEST_F(kept_verdict_test, nothing_is_kept_or_served_without_a_settled_key_or_when_off) {
    ASSERT_TRUE(restart());
    kept_keep(real_test(sha_a, true, 0));
    // The entry for sha_a shows there was something to serve, so a failed find in the rows below
    // means refusal and not an empty cache.
    const std::string kept_entry = read_text(entry_path());
    ASSERT_FALSE(kept_entry.empty());

    struct case_ {
        const char* name;
        int key_exit;             // the scanner's answer to --database
        const char* environment;  // TORMALI_CACHE there, or null
        const char* conf;         // adapters.conf
    };
    const case_ cases[] = {
        {"signatures changed too recently", 1, nullptr, ""},
        {"no scanner", 2, nullptr, ""},
        {"off in the environment", 0, "off", ""},
        {"off in adapters.conf", 0, nullptr, "TORMALI_CACHE=off\n"},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.name);
        // The key is the same good one in every row; only the exit status, the variable or the
        // conf line differs.
        answer_key("ClamAV 1.4.2/27500 sha256:0123", c.key_exit);
        if (c.environment != nullptr) setenv("TORMALI_CACHE", c.environment, 1);
        write_text(adapters_ + "/adapters.conf", c.conf);
        EXPECT_FALSE(restart());
        kept_verdict v{};
        EXPECT_FALSE(kept_find(sha_a, "pkunzip", &v));
        kept_keep(real_test(sha_b, true, 0));
        // Still the one entry for sha_a: the attempt to keep sha_b wrote nothing.
        EXPECT_EQ(entries().size(), 1u);
        unsetenv("TORMALI_CACHE");
    }
    // No scanner program at all.
    answer_key("ClamAV 1.4.2/27500 sha256:0123");
    write_text(adapters_ + "/adapters.conf", "");
    fs::remove(adapters_ + "/tormali-scan");
    // Key and conf are good again, so the removed program is the only reason left to be unusable.
    EXPECT_FALSE(restart());
}

TEST_F(kept_verdict_test, an_entry_not_whole_or_not_private_is_ignored_and_replaced) {
    ASSERT_TRUE(restart());
    kept_keep(real_test(sha_a, true, 1, {"Eicar-Test-Signature"}));
    const std::string path = entry_path();
    ASSERT_FALSE(path.empty());
    const std::string good = read_text(path);

    const std::string elsewhere = base_ + "/elsewhere";
    struct spoil {
        const char* name;
        // Lambdas without captures convert to this plain pointer, which is why the paths and the
        // good text come in as arguments.
        void (*apply)(const std::string& path, const std::string& good, const std::string& elsewhere);
    };
    const spoil spoils[] = {
        {"a byte changed",
         [](const std::string& p, const std::string& g, const std::string&) {
             std::string bad = g;
             // Skips the six characters of "virus=" and overwrites the first byte after them. The
             // length stays the same, so size alone cannot give the change away.
             bad[bad.find("virus=") + 6] = 'X';
             write_text(p, bad);
         }},
        {"cut short",
         [](const std::string& p, const std::string& g, const std::string&) {
             write_text(p, g.substr(0, g.size() / 2));
         }},
        {"its verdict turned clean",
         [](const std::string& p, const std::string& g, const std::string&) {
             std::string bad = g;
             // Also of equal length, and the worst case: served as it stands, a virus would read
             // as clean.
             bad.replace(bad.find("scan=1"), 6, "scan=0");
             write_text(p, bad);
         }},
        {"another user's",
         [](const std::string& p, const std::string&, const std::string&) {
             ASSERT_EQ(chown(p.c_str(), 12345, 12345), 0) << "needs root";
         }},
        {"world-writable",
         [](const std::string& p, const std::string&, const std::string&) {
             chmod(p.c_str(), 0666);
         }},
        {"a link to an entry elsewhere",
         [](const std::string& p, const std::string& g, const std::string& e) {
             write_text(e, g);
             // A symlink cannot be created over an existing name, so the entry goes first. The
             // target holds the good bytes, which leaves the link itself as the only fault.
             fs::remove(p);
             fs::create_symlink(e, p);
         }},
        {"a second name for it",
         [](const std::string& p, const std::string&, const std::string& e) {
             // The hard link raises the entry's link count to 2 while bytes, mode and owner stay
             // right.
             fs::remove(e);
             fs::create_hard_link(p, e);
         }},
        {"too big",
         [](const std::string& p, const std::string& g, const std::string&) {
             // The good text stays in front, and the file ends up longer than kept_entry_capacity
             // by the length of that text.
             write_text(p, g + std::string(kept_entry_capacity, 'x'));
         }},
    };
    for (const spoil& s : spoils) {
        SCOPED_TRACE(s.name);
        // Bytes and mode are put back first, so the row's own spoil is the only difference.
        write_text(path, good);
        chmod(path.c_str(), 0600);
        s.apply(path, good, elsewhere);
        // One bad entry must not turn the whole cache off: the start still succeeds and only the
        // find fails.
        ASSERT_TRUE(restart());
        kept_verdict v{};
        EXPECT_FALSE(kept_find(sha_a, "pkunzip", &v));
        // The next real test's verdict takes its place, whole and private.
        kept_keep(real_test(sha_a, true, 1, {"Eicar-Test-Signature"}));
        EXPECT_TRUE(kept_find(sha_a, "pkunzip", &v));
        struct stat st;
        // lstat looks at the name itself. stat would follow a link left in place and report the
        // regular file behind it.
        ASSERT_EQ(lstat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_uid, geteuid());
        EXPECT_EQ(st.st_nlink, 1u);
        EXPECT_EQ(read_text(path), good);
        std::error_code ignored;
        fs::remove(elsewhere, ignored);
    }
    EXPECT_EQ(entries().size(), 1u);
}

TEST_F(kept_verdict_test, a_cache_directory_that_is_not_private_is_not_used) {
    fs::create_directories(base_ + "/cache");
    struct case_ {
        const char* name;
        void (*make)(const std::string& cache, const std::string& base);
    };
    const case_ cases[] = {
        {"open to others",
         [](const std::string& c, const std::string&) {
             fs::create_directory(c);
             // Set explicitly, because the mode create_directory gives depends on the umask.
             chmod(c.c_str(), 0755);
         }},
        {"a link", [](const std::string& c, const std::string& b) {
             fs::create_directory(b + "/real");
             // The target is private, so only the link can be the reason for refusal.
             chmod((b + "/real").c_str(), 0700);
             fs::create_directory_symlink(b + "/real", c);
         }},
        {"another user's", [](const std::string& c, const std::string&) {
             fs::create_directory(c);
             chmod(c.c_str(), 0700);
             ASSERT_EQ(chown(c.c_str(), 12345, 12345), 0) << "needs root";
         }},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ignored;
        fs::remove_all(cache_, ignored);
        // Removing a symlink leaves its target, so the directory behind it is removed separately.
        fs::remove_all(base_ + "/real", ignored);
        c.make(cache_, base_);
        EXPECT_FALSE(restart());
        kept_keep(real_test(sha_a, true, 0));
        // For the link row the look goes to the target, where an entry written through the link
        // would have landed.
        EXPECT_TRUE(fs::is_empty(fs::symlink_status(cache_).type() == fs::file_type::symlink
                                     ? base_ + "/real"
                                     : cache_));
    }
}

// Two processes keeping the same entry at once, each many times over,
// leave one whole entry and no temporary file.
TEST_F(kept_verdict_test, two_writers_of_one_entry_at_once_leave_it_whole) {
    ASSERT_TRUE(restart());
    // The parent lets go of its state before the fork, so each child makes its own start.
    kept_reset();
    constexpr int rounds = 200;
    // Names of different length, so a mix of the two writers' entries would match neither.
    const char* const names[] = {"Writer.One", "Writer.Two.With.A.Longer.Name"};
    pid_t writers[2];
    for (int w = 0; w < 2; ++w) {
        writers[w] = fork();
        ASSERT_GE(writers[w], 0);
        if (writers[w] == 0) {
            kept_start(adapters_.c_str());
            for (int i = 0; i < rounds; ++i) kept_keep(real_test(sha_a, true, 1, {names[w]}));
            // _exit leaves the child without running the fixture's TearDown, which would delete
            // the directory under the other writer. The status is all the parent learns from it.
            _exit(kept_usable() ? 0 : 1);
        }
    }
    for (pid_t writer : writers) {
        int status = 0;
        ASSERT_EQ(waitpid(writer, &status, 0), writer);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // Both writers use the same digest and extractor, so their 400 writes all go to one entry.
    EXPECT_EQ(entries().size(), 1u);
    ASSERT_TRUE(restart());
    kept_verdict v{};
    ASSERT_TRUE(kept_find(sha_a, "pkunzip", &v));
    ASSERT_EQ(v.report.virus_count, 1);
    const std::string name = v.report.viruses[0];
    // Either writer may finish last, so both names are accepted, but only in full.
    EXPECT_TRUE(name == names[0] || name == names[1]) << name;
}

}  // namespace
