// What a clamd's answers to the canaries say, and the canaries themselves
// as the format table reads them.
#include "chain/canaries.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "chain/format.h"

namespace {

// Order matters here: the ZIP test appends this list to the two alert ZIPs and compares the
// result, place by place, with the names canaries_make returns.
const char* const eicar_names[] = {"eicar.com", "body.txt",    "mail.eml", "doc.pdf",  "ole2.doc",
                                   "page.html", "archive.zip", "word.xml", "flash.swf"};

// The answers of a daemon that answers every canary right, but for the
// answers given.
std::map<std::string, std::string> answers_with(const std::map<std::string, std::string>& odd) {
    // These two are judged by an alert, not by a signature, so their sound answers carry
    // Heuristics names and they stay out of eicar_names.
    std::map<std::string, std::string> answers = {
        {"encrypted.zip", "Heuristics.Encrypted.Zip FOUND"},
        {"deep.zip", "Heuristics.Limits.Exceeded.MaxRecursion FOUND"}};
    for (const char* name : eicar_names) answers[name] = "Eicar-Signature FOUND";
    // Applied last, so an odd answer replaces the sound one. A name misspelt in a case would only
    // add an entry and leave the sound answer standing.
    for (const auto& [name, answer] : odd) answers[name] = answer;
    return answers;
}

// Ends each complaint with a newline, so a case pins their number and order as well as their
// words, and no complaint gives "".
std::string distrust_of(const canary_judgement& j) {
    std::string all;
    for (const std::string& line : j.distrust) all += line + "\n";
    return all;
}

TEST(canaries, a_daemons_answers_tell_which_setting_it_lacks) {
    const std::string who = "clamd at /run/clamd.sock";
    const struct {
        const char* what;
        std::map<std::string, std::string> odd;
        std::string distrust;
        bool eicar_missed;
    } cases[] = {
        {"every canary answered right", {}, "", false},
        {"a PDF passed",
         {{"doc.pdf", "OK"}},
         who + " does not find EICAR in a PDF (ScanPDF yes)\n",
         true},
        {"mail passed: the mail and the HTML page",
         {{"mail.eml", "OK"}, {"page.html", "OK"}},
         who + " does not find EICAR attached to a mail (ScanMail yes)\n" + who +
             " does not find EICAR in an HTML page (ScanHTML yes, ScanMail yes)\n",
         true},
        {"no signature for EICAR: nothing else tells",
         {{"eicar.com", "OK"}, {"doc.pdf", "OK"}, {"deep.zip", "OK"}},
         who +
             " does not find the EICAR test file (no signature for it in its DatabaseDirectory)\n",
         true},
        {"a hash-only database cannot prove the Flash file",
         {{"body.txt", "OK"}, {"flash.swf", "OK"}},
         "",
         false},
        {"archives not opened: the two ZIP alerts tell nothing more",
         {{"archive.zip", "OK"}, {"encrypted.zip", "OK"}, {"deep.zip", "OK"}},
         who + " does not find EICAR in a ZIP (ScanArchive yes)\n",
         true},
        {"no alerts",
         {{"encrypted.zip", "OK"}, {"deep.zip", "OK"}},
         who + " does not alert on encrypted files (AlertEncrypted yes)\n" + who +
             " does not alert past its limits (AlertExceedsMax yes, MaxRecursion 20)\n",
         false},
        {"a heuristic is no signature",
         {{"doc.pdf", "Heuristics.Broken.PDF FOUND"}},
         who + " does not find EICAR in a PDF (ScanPDF yes)\n",
         true},
        {"an error is no alert",
         {{"encrypted.zip", "Heuristics.Encrypted.Zip ERROR"}},
         who + " does not alert on encrypted files (AlertEncrypted yes)\n",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The 20 is the recursion limit the judge puts into its advice: with deep.zip passed, the
        // text must say "MaxRecursion 20".
        const canary_judgement j = canaries_judge(answers_with(c.odd), "/run/clamd.sock", 20);
        EXPECT_TRUE(j.answered);
        EXPECT_EQ(distrust_of(j), c.distrust);
        // Checked apart from the complaints, as the two can differ: the "no alerts" case has two
        // complaints, yet EICAR was found everywhere.
        EXPECT_EQ(j.eicar_missed, c.eicar_missed);
    }
    // No answers at all means the daemon did not answer, which is told apart from answers with a
    // gap in them.
    EXPECT_FALSE(canaries_judge({}, "d", 17).answered);
    // A canary left without an answer is one missed.
    std::map<std::string, std::string> partial = answers_with({});
    partial.erase("word.xml");
    EXPECT_EQ(distrust_of(canaries_judge(partial, "d", 17)),
              "clamd at d does not find EICAR in an Office 2003 XML document (ScanXMLDOCS yes)\n");
}

TEST(canaries, the_zips_are_what_they_claim_and_the_text_makes_them_new) {
    const std::vector<canary> set = canaries_make("abc", 3);
    std::vector<std::string> names;
    for (const canary& c : set) names.push_back(c.name);
    std::vector<std::string> expected = {"encrypted.zip", "deep.zip"};
    expected.insert(expected.end(), std::begin(eicar_names), std::end(eicar_names));
    EXPECT_EQ(names, expected);
    for (const canary& c : set) {
        if (c.name.find(".zip") == std::string::npos) continue;
        SCOPED_TRACE(c.name);
        // Static keeps the array off the stack, but also keeps the hits of the ZIP before; only
        // the first count entries belong to this scan.
        static format_hit hits[format_hit_capacity];
        bool more = false;
        const int count = format_scan(reinterpret_cast<const unsigned char*>(c.bytes.data()),
                                      c.bytes.size(), hits, format_hit_capacity, &more);
        // One hit even for deep.zip: the ZIPs nested in it are not reported on their own. It is an
        // ASSERT because hits[0] is read next.
        ASSERT_EQ(count, 1);
        EXPECT_EQ(hits[0].format, archive_format::zip);
        EXPECT_EQ(hits[0].encrypted, c.name == "encrypted.zip");
    }
    // The deep one holds one ZIP more than the limit, and each text its own.
    const std::vector<canary> other = canaries_make("abd", 3);
    // Places 0 and 1 are encrypted.zip and deep.zip, which change with the text; place 2 is
    // eicar.com, whose bytes must stay exactly those of the test file.
    EXPECT_NE(set[0].bytes, other[0].bytes);
    EXPECT_NE(set[1].bytes, other[1].bytes);
    EXPECT_EQ(set[2].bytes, other[2].bytes);
    // The text is the same on both sides, so the growth from limit 2 to limit 3 comes from the
    // nesting alone.
    EXPECT_LT(canaries_make("abc", 2)[1].bytes.size(), set[1].bytes.size());
}

}  // namespace
