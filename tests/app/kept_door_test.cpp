// The door with kept verdicts: a second test of the same archive shows the
// caller exactly what the first showed, with no tool run; new signatures
// and verdicts not checked send it through the tools again.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>

#include "tests/app/app_fixture.h"
#include "tests/support/waits.h"

namespace {

using json = nlohmann::json;

std::string reports(const std::string& lines) {
    return "printf '" + lines + "' >> \"$TORMALI_REPORT\"";
}

struct door_case {
    std::string name;
    const char* typed;
    const char* extractor;
    int extract_result;
    int scan_result;
    std::string scan_body;
};
void PrintTo(const door_case& c, std::ostream* out) {
    *out << c.name;
}

const door_case door_cases[] = {
    {"clean_zip", "x.zip\r ", "pkunzip", 0, 0,
     reports("engine=local clamd\\ndaemon=/run/clamav/clamd.ctl\\ndatabase=ClamAV 1.4.2/27500\\n")},
    {"virus_zip_after_a_warning", "x.zip\r ", "pkunzip", 1, 1,
     reports("engine=clamscan\\nvirus=Eicar-Test-Signature\\nvirus=Win.Test.EICAR_HDB-1\\n")},
    {"virus_arj_with_errors", "x.arj\r ", "arj", 1, 1,
     reports("engine=clamscan\\nvirus=Eicar-Test-Signature\\n")},
    {"clean_arj", "x.arj\r ", "arj", 0, 0, reports("engine=clamscan\\n")},
};

class kept_door : public app_test {
   protected:
    void SetUp() override {
        app_test::SetUp();
        for (const char* name : {"X.ZIP", "X.ARJ"}) write_file(file_area + "/" + name, "abc");
        setenv("XDG_CACHE_HOME", path("cache").c_str(), 1);
        // The scanner's answer to --database, beside the adapters.
        write_file(bin_dir + "/tormali-scan",
                   "#!/bin/sh\nPATH=/usr/bin:/bin\n[ \"$1\" = --database ] || exit 2\ncat \"$0.key\"\n");
        std::filesystem::permissions(bin_dir + "/tormali-scan", std::filesystem::perms::owner_all);
        signatures("ClamAV 1.4.2/27500");
    }

    void signatures(const std::string& key) { write_file(bin_dir + "/tormali-scan.key", key + "\n"); }

    // One whole run of the door as a caller makes it.
    struct run {
        int errorlevel;
        std::string caller, local, log;
        int paused;
        json record;
    };
    run test(const char* typed) {
        reset_program_state();
        std::filesystem::remove(path("TORMALI.LOG"));
        std::filesystem::remove(path("TORMALI.JSONL"));
        run r;
        r.errorlevel = run_door(typed);
        r.caller = fake_host.caller_received;
        r.local = fake_host.stdout_text;
        r.paused = seconds_paused();
        r.log = read_file(path("TORMALI.LOG"));
        std::istringstream lines(read_file(path("TORMALI.JSONL")));
        std::string line;
        std::getline(lines, line);
        r.record = json::parse(line);
        return r;
    }

    // Makes every tool answer otherwise, and forgets that they ran; with a
    // gate, the extractors wait there first, for ever unless let through.
    void spoil_tools(const stub_gate* hold = nullptr) {
        for (const char* program : {"pkunzip", "arj", "scan"}) {
            const bool extractor = std::string(program) != "scan";
            stub(program, 2, hold != nullptr && extractor ? hold->wait_command() : "");
            std::filesystem::remove(path(std::string(program) + ".args"));
        }
    }
};

class each_kept : public kept_door, public ::testing::WithParamInterface<door_case> {};

// The extractor starts while the archive is hashed; once the kept verdict
// is found it is stopped, and nothing it would answer counts.
TEST_P(each_kept, second_test_shows_the_same_screens_without_the_tools) {
    const door_case& c = GetParam();
    stub(c.extractor, c.extract_result);
    stub("scan", c.scan_result, c.scan_body);
    const run real = test(c.typed);
    EXPECT_EQ(real.record["kept"], false);
    EXPECT_TRUE(real.record["kept_since"].is_null());

    const stub_gate never(path("never"));
    spoil_tools(&never);
    const run kept = test(c.typed);
    EXPECT_FALSE(ran("scan"));
    EXPECT_EQ(kept.errorlevel, real.errorlevel);
    EXPECT_EQ(kept.caller, real.caller);
    EXPECT_EQ(kept.local, real.local);
    EXPECT_EQ(kept.paused, real.paused);
    EXPECT_EQ(kept.log, real.log);
    EXPECT_EQ(kept.record["kept"], true);
    EXPECT_EQ(kept.record["kept_since"], real.record["time"]);
    json same = kept.record, first = real.record;
    for (json* r : {&same, &first})
        for (const char* field : {"time", "kept", "kept_since"}) r->erase(field);
    EXPECT_EQ(same, first) << same.dump() << "\n" << first.dump();
}

INSTANTIATE_TEST_SUITE_P(kept_door, each_kept, ::testing::ValuesIn(door_cases), case_name());

TEST_F(kept_door, new_signatures_or_a_verdict_not_checked_go_through_the_tools) {
    stub("scan", 0);
    test("x.zip\r ");
    signatures("ClamAV 1.4.2/27501");
    spoil_tools();
    stub("scan", 1, reports("virus=New.Signature\\n"));
    const run rescanned = test("x.zip\r ");
    EXPECT_TRUE(ran("scan"));
    EXPECT_EQ(rescanned.record["verdict"], "virus");
    EXPECT_EQ(rescanned.record["kept"], false);

    // The scanner could not scan: that is tested anew each time.
    std::filesystem::remove(file_area + "/X.ZIP");
    write_file(file_area + "/X.ZIP", "abcd");
    stub("pkunzip", 0);
    stub("scan", 2);
    test("x.zip\r ");
    std::filesystem::remove(path("scan.args"));
    const run again = test("x.zip\r ");
    EXPECT_TRUE(ran("scan"));
    EXPECT_EQ(again.record["kept"], false);
    EXPECT_EQ(again.record["verdict"], "not checked");
}

TEST_F(kept_door, off_in_adapters_conf_keeps_nothing) {
    write_file(bin_dir + "/adapters.conf", "TORMALI_CACHE=off\n");
    stub("scan", 0);
    test("x.zip\r ");
    std::filesystem::remove(path("scan.args"));
    EXPECT_EQ(test("x.zip\r ").record["kept"], false);
    EXPECT_TRUE(ran("scan"));
    EXPECT_FALSE(std::filesystem::exists(path("cache/tormali")) &&
                 !std::filesystem::is_empty(path("cache/tormali")));
}

}  // namespace
