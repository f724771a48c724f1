// What the scan needs of a clamd, set in a sysop's clamd.conf: each need
// changed where it stands, a later line of its key removed (clamd reads
// only the first), higher limits kept, missing ones added, and a setting
// of the sysop's that would undo one refused.
#include "chain/clamd_conf_edit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const clamd_caps caps = {209715200, 10000, 12, 60};

// The text after the edit, its changes joined by " | ".
std::string edited(const std::string& text, std::string* changes,
                   const std::vector<clamd_need>& needs = clamd_needs(caps)) {
    std::vector<std::string> said;
    const std::string out = clamd_conf_edit(text, needs, &said);
    changes->clear();
    for (const std::string& s : said) *changes += (changes->empty() ? "" : " | ") + s;
    return out;
}

// Every need the caps make, as a file that fits them.
const std::string fitting =
    "AlertEncrypted yes\nAlertExceedsMax true\nMaxFileSize 200M\nMaxScanSize 204800k\n"
    "StreamMaxLength 209715200\nPCREMaxFileSize 1000M\nMaxFiles 10000\nMaxRecursion 17\n"
    "MaxScanTime 120000\n";

TEST(clamd_conf_edit, a_setting_is_changed_only_where_it_does_not_fit) {
    const struct {
        const char* why;
        std::string line, after, change;
    } cases[] = {
        {"an alert off", "AlertEncrypted no", "AlertEncrypted yes", "AlertEncrypted no -> yes"},
        {"an alert as true", "AlertEncrypted true", "AlertEncrypted true", ""},
        {"a size below the cap", "MaxFileSize 25M", "MaxFileSize 200M", "MaxFileSize 25M -> 200M"},
        {"a size above it, in KiB", "MaxFileSize 409600k", "MaxFileSize 409600k", ""},
        {"a size that is no size", "MaxFileSize lots", "MaxFileSize 200M", "MaxFileSize lots -> 200M"},
        {"a count below the cap", "MaxRecursion 3", "MaxRecursion 12", "MaxRecursion 3 -> 12"},
        {"a count with a unit", "MaxFiles 20k", "MaxFiles 10000", "MaxFiles 20k -> 10000"},
        {"a kind of content off", "ScanPDF false", "ScanPDF yes", "ScanPDF false -> yes"},
        {"a kind of content on", "ScanPDF yes", "ScanPDF yes", ""},
        {"a key the scan needs nothing of", "User clamav", "User clamav", ""},
        {"a comment that looks like a key", "#MaxFileSize 1M", "#MaxFileSize 1M", ""},
        {"a key without a value", "AlertExceedsMax", "AlertExceedsMax yes", "AlertExceedsMax  -> yes"},
    };
    for (const auto& c : cases) {
        std::string changes;
        const std::string out = edited(c.line + "\n" + fitting, &changes);
        // The line stands first, so it is the one clamd reads; the fitting
        // file's own line of the same key is then a later one, removed.
        EXPECT_EQ(out.substr(0, out.find('\n')), c.after) << c.why;
        if (c.change.empty())
            EXPECT_EQ(changes.find(" -> "), std::string::npos) << c.why << ": " << changes;
        else
            EXPECT_EQ(changes.substr(0, c.change.size()), c.change) << c.why;
    }
}

TEST(clamd_conf_edit, later_lines_of_a_key_go_and_missing_needs_are_added_once) {
    std::string changes;
    EXPECT_EQ(edited(fitting, &changes), fitting);
    EXPECT_EQ(changes, "") << "a file that fits is left as it is";

    const std::string out = edited("MaxFileSize 25M\nMaxFileSize 200M\nScanMail no\n", &changes);
    EXPECT_EQ(out,
              "MaxFileSize 200M\nScanMail yes\n"
              "# Set by tormali-clamd-conf for the tormali scan adapter.\n"
              "AlertEncrypted yes\nAlertExceedsMax yes\nMaxScanSize 200M\nStreamMaxLength 200M\n"
              "PCREMaxFileSize 200M\nMaxFiles 10000\nMaxRecursion 12\nMaxScanTime 60000\n");
    EXPECT_NE(changes.find("MaxFileSize: the later line \"MaxFileSize 200M\" removed (clamd reads only the first)"),
              std::string::npos)
        << changes;
    EXPECT_EQ(changes.find("ScanPDF"), std::string::npos) << "absent is clamd's default, on";
    EXPECT_EQ(edited(out, &changes), out);
    EXPECT_EQ(changes, "") << "a second edit changes nothing";
}

TEST(clamd_conf_edit, a_setting_of_the_sysops_is_set_unless_it_undoes_a_need) {
    std::vector<clamd_need> needs = clamd_needs(caps);
    std::string why;
    EXPECT_FALSE(clamd_needs_add(&needs, "MaxFileSize", "10M", &why));
    EXPECT_EQ(why, "MaxFileSize 10M undoes what the scan adapter needs (200M)");
    EXPECT_FALSE(clamd_needs_add(&needs, "AlertEncrypted", "no", &why));
    ASSERT_TRUE(clamd_needs_add(&needs, "MaxFileSize", "400M", &why)) << "a higher limit";
    ASSERT_TRUE(clamd_needs_add(&needs, "LocalSocket", "/tmp/t/clamd.sock", &why));
    std::string changes;
    const std::string out = edited("LocalSocket /run/tormali/clamd.sock\n" + fitting, &changes, needs);
    EXPECT_EQ(out.substr(0, out.find('\n')), "LocalSocket /tmp/t/clamd.sock");
    EXPECT_NE(out.find("MaxFileSize 400M\n"), std::string::npos) << out;
    EXPECT_NE(changes.find("LocalSocket /run/tormali/clamd.sock -> /tmp/t/clamd.sock"), std::string::npos);
}

}  // namespace
