// tormali-report, the built program, over records written by the chain's
// own writer: the totals and the names, --since, damaged lines, the bars
// on a UTF-8 terminal and on any other, and the default file.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "chain/test_facts.h"
#include "tests/support/spawn.h"

namespace fs = std::filesystem;

namespace {

struct report_run {
    int status = -1;
    std::string out;
    std::string err;
};

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// One record as the door or tormali-check writes it.
struct record_spec {
    const char* time;  // "" for none
    int node;
    std::string archive;
    int scan_result;  // 0 clean, 1 virus, 2 not checked
    std::vector<std::string> viruses;
    std::vector<std::string> reasons;
};

std::string record_line(const record_spec& r) {
    static test_facts facts;
    facts = test_facts{};
    std::snprintf(facts.time, sizeof facts.time, "%s", r.time);
    facts.node = r.node;
    std::snprintf(facts.archive, sizeof facts.archive, "%s", r.archive.c_str());
    facts.extractor = "pkunzip";
    facts.scanned = true;
    facts.scan_result = static_cast<int16_t>(r.scan_result);
    read_tool_report(nullptr, &facts.report);
    for (const std::string& v : r.viruses)
        std::snprintf(facts.report.viruses[facts.report.virus_count++], tool_report_value_length + 1,
                      "%s", v.c_str());
    for (const std::string& reason : r.reasons) add_test_reason(&facts, reason.c_str());
    char* text = nullptr;
    size_t size = 0;
    std::FILE* memory = open_memstream(&text, &size);
    put_test_record(facts, memory);
    std::fclose(memory);
    std::string line(text, size);
    std::free(text);
    return line;
}

// Five tests over three days and two nodes; one name with an escape
// sequence and a byte that is no UTF-8, one with an umlaut.
const record_spec five_tests[] = {
    {"2026-03-01T09:00:00+01:00", 1, "GAMES.ZIP", 0, {}, {}},
    {"2026-03-01T10:00:00+01:00", 1, "GAMES.ZIP", 1, {"Win.Test.EICAR_HDB-1"}, {}},
    {"2026-03-02T11:00:00+01:00", 2, "M\xC3\x9CLL.ZIP", 1, {"Win.Test.EICAR_HDB-1", "Eicar-Sig"}, {}},
    {"2026-03-02T12:00:00+01:00", 0, "EVIL\x1b[2J\xFF.ZIP", 2, {}, {"password-protected member"}},
    {"2026-03-03T08:00:00+01:00", 2, "GAMES.ZIP", 2, {}, {}},
};

class report_test : public ::testing::Test {
   protected:
    void SetUp() override {
        char templ[] = "/tmp/tormali-report-test-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir = templ;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    // A record file of these tests, and extra lines after them.
    std::string write_records(const std::string& name, const std::vector<record_spec>& specs,
                              const std::string& extra = "") {
        std::string text;
        for (const record_spec& r : specs) text += record_line(r);
        text += extra;
        std::ofstream(dir + "/" + name, std::ios::binary) << text;
        return dir + "/" + name;
    }

    // Runs tormali-report in dir with these words and locale settings
    // ("NAME=value"), none of the caller's own.
    report_run run(const std::vector<std::string>& words, const std::vector<std::string>& locale) {
        spawn_plan plan;
        plan.argv = {TORMALI_REPORT_BINARY};
        plan.argv.insert(plan.argv.end(), words.begin(), words.end());
        plan.environment =
            settings_over(own_environment_without({"LANG", "LC_ALL", "LC_CTYPE"}), locale);
        plan.directory = dir;
        const std::string out = dir + "/out", err = dir + "/err";
        plan.files = {{1, out}, {2, err}};
        const pid_t pid = spawn_program(plan);
        report_run result;
        int wait_status = 0;
        if (pid > 0 && waitpid(pid, &wait_status, 0) == pid && WIFEXITED(wait_status))
            result.status = WEXITSTATUS(wait_status);
        result.out = read_file(out);
        result.err = read_file(err);
        return result;
    }

    std::string dir;
};

const std::vector<std::string> c_locale = {"LANG=C"};

// The whole summary on a terminal that is not UTF-8: every count, the
// names made harmless (the escape and the byte that is no UTF-8 as \xHH,
// and the umlaut too, as it is not ASCII), the bars in '#'.
TEST_F(report_test, sums_the_tests_and_names_the_viruses_and_archives) {
    const std::string file = write_records("a.jsonl", {std::begin(five_tests), std::end(five_tests)});
    const report_run r = run({file}, c_locale);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string bar40(40, '#'), bar20(20, '#');
    EXPECT_EQ(r.out,
              "Records of " + file + "\n"
              "Tests               5\n"
              "  clean             1\n"
              "  virus             2\n"
              "  not checked       2\n"
              "\n"
              "Not checked, by reason\n"
              "      1  password-protected member\n"
              "      1  scanner exit 2\n"
              "\n"
              "Per day          tests  clean  virus  not checked\n"
              "  2026-03-01        2      1      1            0  " + bar40 + "\n"
              "  2026-03-02        2      0      1            1  " + bar40 + "\n"
              "  2026-03-03        1      0      0            1  " + bar20 + "\n"
              "\n"
              "Per node         tests  clean  virus  not checked\n"
              "  no node           1      0      0            1\n"
              "  node 1            2      1      1            0\n"
              "  node 2            2      0      1            1\n"
              "\n"
              "Viruses\n"
              "      2  Win.Test.EICAR_HDB-1\n"
              "      1  Eicar-Sig\n"
              "\n"
              "Archives tested most\n"
              "      3  GAMES.ZIP\n"
              "      1  EVIL\\x1B[2J\\xFF.ZIP\n"
              "      1  M\\xC3\\x9CLL.ZIP\n");
}

// Several files add up; --since leaves out the days before it and says
// how many records it left out.
TEST_F(report_test, since_leaves_out_the_days_before) {
    const std::string first = write_records("a.jsonl", {five_tests[0], five_tests[1]});
    const std::string second = write_records("b.jsonl", {five_tests[2], five_tests[3], five_tests[4]});
    const report_run r = run({"--since", "2026-03-02", first, second}, c_locale);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Since 2026-03-02\nTests               3\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Left out            2 (before 2026-03-02 or of no known day)\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("2026-03-01"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("      1  Win.Test.EICAR_HDB-1\n"), std::string::npos) << r.out;

    for (const char* bad : {"2026-3-2", "2026-13-01", "yesterday"}) {
        const report_run usage = run({"--since", bad, first}, c_locale);
        EXPECT_EQ(usage.status, 2) << bad;
        EXPECT_NE(usage.err.find("usage: tormali-report"), std::string::npos) << usage.err;
        EXPECT_EQ(usage.out, "");
    }
}

// A line cut short by a full disk, or one that is no record, is skipped
// with a word naming its line; the records around it still count.
TEST_F(report_test, skips_a_damaged_line_and_says_so) {
    const std::string file =
        write_records("a.jsonl", {five_tests[0]},
                      "{\"time\":\"2026-03-01T09:\n{\"verdict\":\"maybe\"}\n\n" + record_line(five_tests[1]));
    const report_run r = run({file}, c_locale);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "tormali-report: " + file + ":2: damaged line skipped\n"
                     "tormali-report: " + file + ":3: damaged line skipped\n");
    EXPECT_NE(r.out.find("Tests               2\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Damaged lines       2 (skipped)\n"), std::string::npos) << r.out;
}

// Block characters, in eighths, on a UTF-8 terminal; '#' elsewhere. The
// locale is LC_ALL, else LC_CTYPE, else LANG, as for every program.
TEST_F(report_test, draws_bars_in_blocks_only_on_a_utf8_terminal) {
    // Three tests on one day and one on the next: 40 columns and 13 3/8.
    const std::string file =
        write_records("a.jsonl", {five_tests[0], five_tests[0], five_tests[0], five_tests[2]});
    std::string full, third;
    for (int i = 0; i < 40; ++i) full += "\u2588";
    for (int i = 0; i < 13; ++i) third += "\u2588";
    third += "\u258D";
    const std::string hashes_full(40, '#'), hashes_third(13, '#');
    const struct {
        std::vector<std::string> locale;
        bool blocks;
    } cases[] = {
        {{"LANG=C.UTF-8"}, true},
        {{"LANG=en_US.utf8"}, true},
        {{"LANG=C"}, false},
        {{}, false},
        {{"LANG=de_DE.ISO-8859-1"}, false},
        {{"LANG=en_US.UTF-8", "LC_CTYPE=C"}, false},
        {{"LANG=C", "LC_CTYPE=de_DE.UTF-8@euro"}, true},
        {{"LC_ALL=POSIX", "LC_CTYPE=C.UTF-8"}, false},
        {{"LC_ALL=", "LC_CTYPE=C.UTF-8"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.locale));
        const report_run r = run({file}, c.locale);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string& long_bar = c.blocks ? full : hashes_full;
        const std::string& short_bar = c.blocks ? third : hashes_third;
        EXPECT_NE(r.out.find("  2026-03-01        3      3      0            0  " + long_bar + "\n"),
                  std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("  2026-03-02        1      0      1            0  " + short_bar + "\n"),
                  std::string::npos)
            << r.out;
        // The umlaut as itself only where the terminal takes UTF-8.
        EXPECT_NE(r.out.find(c.blocks ? "M\xC3\x9CLL.ZIP" : "M\\xC3\\x9CLL.ZIP"), std::string::npos)
            << r.out;
    }
}

// No file named: the node's TORMALI.JSONL in the current directory, and
// the summary says so; a file that cannot be read is status 1.
TEST_F(report_test, reads_the_nodes_record_when_no_file_is_named) {
    report_run r = run({}, c_locale);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("tormali-report: cannot read TORMALI.JSONL: "), std::string::npos) << r.err;

    write_records("TORMALI.JSONL", {five_tests[0]});
    r = run({}, c_locale);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1),
              "Records of TORMALI.JSONL in the current directory (no file named)\n");
    EXPECT_NE(r.out.find("Tests               1\n"), std::string::npos) << r.out;
}

}  // namespace
