// What a clamd's answers to the canaries say, and the canaries themselves
// as the format table reads them.
#include "chain/canaries.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chain/format.h"

namespace fs = std::filesystem;

namespace {

const std::string fresh = "/scratch";
const std::string set = "/cache/canaries.2";
const char* const eicar_names[] = {"eicar.com", "body.txt",  "mail.eml",    "doc.pdf", "ole2.doc",
                                   "page.html", "archive.zip", "word.xml", "flash.swf"};

// The report of a daemon that answers every canary right, but for the
// answers given.
std::vector<std::string> report_with(const std::vector<std::pair<std::string, std::string>>& odd) {
    std::vector<std::string> report = {"/area/README.TXT: OK",
                                       fresh + "/encrypted.zip: Heuristics.Encrypted.Zip FOUND",
                                       fresh + "/deep.zip: Heuristics.Limits.Exceeded.MaxRecursion FOUND"};
    for (const char* name : eicar_names) report.push_back(set + "/" + name + ": Eicar-Signature FOUND");
    for (const auto& [path, answer] : odd)
        for (std::string& line : report)
            if (line.rfind(path + ": ", 0) == 0) line = path + ": " + answer;
    return report;
}

std::string distrust_of(const canary_judgement& j) {
    std::string all;
    for (const std::string& line : j.distrust) all += line + "\n";
    return all;
}

TEST(canaries, a_daemons_answers_tell_which_setting_it_lacks) {
    const std::string who = "clamd at /run/clamd.sock";
    const struct {
        const char* what;
        std::vector<std::pair<std::string, std::string>> odd;
        std::string distrust;
        bool eicar_missed;
    } cases[] = {
        {"every canary answered right", {}, "", false},
        {"a PDF passed", {{set + "/doc.pdf", "OK"}}, who + " does not find EICAR in a PDF (ScanPDF yes)\n", true},
        {"mail passed: the mail and the HTML page",
         {{set + "/mail.eml", "OK"}, {set + "/page.html", "OK"}},
         who + " does not find EICAR attached to a mail (ScanMail yes)\n" + who +
             " does not find EICAR in an HTML page (ScanHTML yes, ScanMail yes)\n",
         true},
        {"no signature for EICAR: nothing else tells",
         {{set + "/eicar.com", "OK"}, {set + "/doc.pdf", "OK"}, {fresh + "/deep.zip", "OK"}},
         who + " does not find the EICAR test file (no signature for it in its DatabaseDirectory)\n", true},
        {"a hash-only database cannot prove the Flash file",
         {{set + "/body.txt", "OK"}, {set + "/flash.swf", "OK"}}, "", false},
        {"archives not opened: the two ZIP alerts tell nothing more",
         {{set + "/archive.zip", "OK"}, {fresh + "/encrypted.zip", "OK"}, {fresh + "/deep.zip", "OK"}},
         who + " does not find EICAR in a ZIP (ScanArchive yes)\n", true},
        {"no alerts", {{fresh + "/encrypted.zip", "OK"}, {fresh + "/deep.zip", "OK"}},
         who + " does not alert on encrypted files (AlertEncrypted yes)\n" + who +
             " does not alert past its limits (AlertExceedsMax yes, MaxRecursion 20)\n",
         false},
        {"a heuristic is no signature", {{set + "/doc.pdf", "Heuristics.Broken.PDF FOUND"}},
         who + " does not find EICAR in a PDF (ScanPDF yes)\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const canary_judgement j = canaries_judge(report_with(c.odd), fresh, set, "/run/clamd.sock", 20);
        EXPECT_TRUE(j.answered);
        EXPECT_EQ(distrust_of(j), c.distrust);
        EXPECT_EQ(j.eicar_missed, c.eicar_missed);
    }
}

TEST(canaries, no_answer_a_forged_one_and_a_set_inside_the_fresh_directory) {
    EXPECT_FALSE(canaries_judge({"/area/README.TXT: OK"}, fresh, set, "d", 17).answered);

    // A scanned file whose name makes a second line for a canary.
    std::vector<std::string> report = report_with({{set + "/doc.pdf", "OK"}});
    report.push_back(set + "/doc.pdf: Forged.Answer FOUND: Eicar-Signature FOUND");
    const canary_judgement forged = canaries_judge(report, fresh, set, "d", 17);
    EXPECT_EQ(distrust_of(forged),
              "clamd at d: a scanned file's name imitates a canary's answer\n"
              "clamd at d does not find EICAR in a PDF (ScanPDF yes)\n");

    // Without a cache the set lies in the fresh canaries' directory.
    const std::string inner = fresh + "/eicar";
    std::vector<std::string> inside;
    for (std::string line : report_with({})) {
        if (line.rfind(set + "/", 0) == 0) line = inner + line.substr(set.size());
        inside.push_back(line);
    }
    EXPECT_EQ(distrust_of(canaries_judge(inside, fresh, inner, "d", 17)), "");
}

TEST(canaries, the_zips_are_what_they_claim_and_a_broken_set_is_made_anew) {
    char made[] = "/tmp/tormali-canaries-test.XXXXXX";
    ASSERT_NE(mkdtemp(made), nullptr);
    const std::string dir = made;
    ASSERT_TRUE(canaries_make_fresh(dir, "abc", 3));
    ASSERT_TRUE(canaries_make_eicar(dir));
    const auto hits_of = [&](const char* name) {
        std::ifstream in(dir + "/" + name, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        const std::string s = bytes.str();
        static format_hit hits[format_hit_capacity];
        bool more = false;
        const int count = format_scan(reinterpret_cast<const unsigned char*>(s.data()), s.size(), hits,
                                      format_hit_capacity, &more);
        return std::vector<format_hit>(hits, hits + count);
    };
    for (const char* name : {"encrypted.zip", "deep.zip", "archive.zip"}) {
        SCOPED_TRACE(name);
        const std::vector<format_hit> hits = hits_of(name);
        ASSERT_EQ(hits.size(), 1u);
        EXPECT_EQ(hits[0].format, archive_format::zip);
        EXPECT_EQ(hits[0].encrypted, std::string(name) == "encrypted.zip");
    }
    // A set missing a file is made anew whole; a link is never taken.
    const std::string kept = dir + "/canaries.2";
    ASSERT_TRUE(canaries_keep_eicar(kept));
    fs::remove(kept + "/doc.pdf");
    ASSERT_TRUE(canaries_keep_eicar(kept));
    for (const char* name : eicar_names) EXPECT_TRUE(fs::is_regular_file(kept + "/" + name)) << name;
    fs::create_directory_symlink(kept, dir + "/linked");
    EXPECT_FALSE(canaries_keep_eicar(dir + "/linked"));
    fs::remove_all(dir);
}

}  // namespace
