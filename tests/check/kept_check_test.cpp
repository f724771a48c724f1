// tormali-check with kept verdicts on, over the real adapters, the chain's
// scanner and clamscan: the second test of an archive is served with the
// first's answer, a new signature set scans again and finds what it adds,
// and what was not checked is tested anew every time.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "tests/check/check_run.h"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// A text no test signature but this test's own matches.
constexpr char marker_text[] = "tormali kept verdict marker 7f3a9c\n";

class kept_check_test : public check_test {
   protected:
    void SetUp() override {
        check_test::SetUp();
        dir_ = tmpdir.substr(0, tmpdir.rfind('/'));
        // A database of the test's own: the scanner's signature key is
        // made from its files.
        database_ = dir_ + "/clamav";
        fs::create_directory(database_);
        for (const char* file : {"eicar.hdb", "eicar.ndb"})
            fs::copy_file(archives + "/db/clamav/" + file, database_ + "/" + file);
        fs::create_directory(dir_ + "/cache");
    }

    // Runs tormali-check --json on one archive with kept verdicts on; the
    // record of the test, its exit status in "status".
    json test(const std::string& archive, const std::vector<std::string>& more = {}) {
        std::vector<std::string> settings = {"TORMALI_CACHE=on", "XDG_CACHE_HOME=" + dir_ + "/cache",
                                             "TORMALI_CLAM_DATABASE=" + database_};
        settings.insert(settings.end(), more.begin(), more.end());
        const check_process p = run({"--json", archive}, settings);
        const std::vector<std::string> lines = lines_of(p.out);
        if (lines.size() != 1) {
            ADD_FAILURE() << p.out << p.err;
            return json::object();
        }
        json found = json::parse(lines[0]);
        found["status"] = p.status;
        last_err_ = p.err;
        return found;
    }

    // The record without what differs from one test of it to the next.
    static json without_times(json found) {
        for (const char* field : {"time", "kept", "kept_since"}) found.erase(field);
        return found;
    }

    std::string dir_, database_, last_err_;
};

TEST_F(kept_check_test, a_second_test_is_served_the_first_verdict_without_the_tools) {
    for (const char* name : {"CLEAN.ZIP", "EICAR.ZIP", "CLEAN.ARJ", "EICAR.ARJ"}) {
        SCOPED_TRACE(name);
        const json first = test(archive(name));
        EXPECT_EQ(first["kept"], false);
        EXPECT_TRUE(first["kept_since"].is_null());
        const json second = test(archive(name));
        EXPECT_EQ(second["kept"], true) << second.dump();
        EXPECT_EQ(second["kept_since"], first["time"]);
        EXPECT_EQ(without_times(second), without_times(first));
        // No adapter ran: none said a word on the console.
        EXPECT_EQ(last_err_, "");
    }
}

TEST_F(kept_check_test, new_signatures_scan_a_kept_clean_archive_again) {
    const std::string work = dir_ + "/member";
    fs::create_directory(work);
    std::ofstream(work + "/MARKER.TXT") << marker_text;
    const std::string zip = dir_ + "/MARKED.ZIP";
    ASSERT_EQ(std::system(("cd '" + work + "' && zip -q '" + zip + "' MARKER.TXT").c_str()), 0);

    EXPECT_EQ(test(zip)["verdict"], "clean");
    const json kept = test(zip);
    EXPECT_EQ(kept["verdict"], "clean");
    EXPECT_EQ(kept["kept"], true);

    // One signature of this test's own: the marker anywhere in a file.
    std::string hex;
    for (const char* c = marker_text; *c != '\0'; ++c) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", static_cast<unsigned char>(*c));
        hex += two;
    }
    std::ofstream(database_ + "/marker.ndb") << "Tormali.Test.Kept-Marker:0:*:" << hex << "\n";
    const json rescanned = test(zip);
    EXPECT_EQ(rescanned["kept"], false);
    EXPECT_EQ(rescanned["verdict"], "virus");
    EXPECT_EQ(rescanned["viruses"], json::array({"Tormali.Test.Kept-Marker.UNOFFICIAL"}));
    EXPECT_EQ(rescanned["status"], 1);
    const json kept_virus = test(zip);
    EXPECT_EQ(kept_virus["kept"], true);
    EXPECT_EQ(kept_virus["verdict"], "virus");
    EXPECT_EQ(kept_virus["status"], 1);
}

TEST_F(kept_check_test, not_checked_is_tested_anew_and_off_keeps_nothing) {
    for (const char* name : {"SECRET.ZIP", "TRUNC.ZIP", "CRC.ARJ"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(test(archive(name))["verdict"], "not checked");
        const json again = test(archive(name));
        EXPECT_EQ(again["verdict"], "not checked");
        EXPECT_EQ(again["kept"], false);
    }
    // A settled verdict with kept verdicts off: tested every time, and the
    // cache left as it was.
    const std::string cache = dir_ + "/cache/tormali";
    std::error_code ignored;
    fs::remove_all(cache, ignored);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(test(archive("CLEAN.ZIP"), {"TORMALI_CACHE=off"})["kept"], false);
    EXPECT_TRUE(!fs::exists(cache) || fs::is_empty(cache));
}

// A sweep asks for the key once and every job of it keeps and finds
// verdicts: the second sweep of an area is served whole, with the same
// verdicts.
TEST_F(kept_check_test, a_second_sweep_is_served_from_the_verdicts_the_first_kept) {
    const std::string area = dir_ + "/area";
    fs::create_directory(area);
    for (const char* name : {"CLEAN.ZIP", "EICAR.ZIP", "CLEAN.ARJ", "SECRET.ZIP"})
        fs::copy_file(archive(name), area + "/" + name);
    std::map<std::string, json> first;
    for (int sweep = 0; sweep < 2; ++sweep) {
        SCOPED_TRACE(sweep == 0 ? "first sweep" : "second sweep");
        const check_process p = run({"-r", "-j", "2", "--json", area},
                                    {"TORMALI_CACHE=on", "XDG_CACHE_HOME=" + dir_ + "/cache",
                                     "TORMALI_CLAM_DATABASE=" + database_});
        EXPECT_EQ(p.status, 1) << p.err;
        const std::vector<std::string> lines = lines_of(p.out);
        ASSERT_EQ(lines.size(), 5u) << p.out;
        for (size_t i = 0; i + 1 < lines.size(); ++i) {
            const json found = json::parse(lines[i]);
            const std::string name = found["archive"];
            const bool settled = found["verdict"] != "not checked";
            EXPECT_EQ(found["kept"], sweep == 1 && settled) << name;
            if (sweep == 0)
                first[name] = found;
            else
                EXPECT_EQ(without_times(found), without_times(first[name])) << name;
        }
    }
}

}  // namespace
