// TORMALI.JSONL: the record of each test, parsed back as a sysop's tool
// would read it, and the report file the adapters write it from.
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <ostream>
#include <sstream>

#include "tests/app/app_fixture.h"

namespace {

using json = nlohmann::json;

// True for a local time written as 2026-03-05T14:02:33+01:00: digits where
// the shape has 9, the other characters as they stand.
bool is_iso_local_time(const std::string& text) {
    const std::string shape = "9999-99-99T99:99:99+99:99";
    if (text.size() != shape.size()) return false;
    for (size_t i = 0; i < shape.size(); ++i) {
        const bool sign = shape[i] == '+' && (text[i] == '+' || text[i] == '-');
        const bool digit = shape[i] == '9' && text[i] >= '0' && text[i] <= '9';
        if (!sign && !digit && text[i] != shape[i]) return false;
    }
    return true;
}

// SHA-256 of "abc", the standard's own example.
const std::string abc_sha256 = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// A stub body that appends the given lines to the report named to it.
std::string reports(const std::string& lines) {
    return "printf '" + lines + "' >> \"$TORMALI_REPORT\"";
}

class test_record : public app_test {
   protected:
    void SetUp() override {
        app_test::SetUp();
        temporary_dir = path("tmp");
        std::filesystem::create_directory(temporary_dir);
        saved_tmpdir_ = std::getenv("TMPDIR");
        setenv("TMPDIR", temporary_dir.c_str(), 1);
        // The record is written whether or not the log is on.
        write_config_with_work_directory(work_dir, 0);
        for (const char* name : {"X.ZIP", "X.ARJ"}) write_file(file_area + "/" + name, "abc");
    }
    void TearDown() override {
        if (saved_tmpdir_ != nullptr)
            setenv("TMPDIR", saved_tmpdir_, 1);
        else
            unsetenv("TMPDIR");
        app_test::TearDown();
    }

    // EXITINFO.BBS of a caller at 38400 bps with this name, 60 minutes
    // left, security level 100, screen clearing and 24 lines.
    void write_exitinfo(const std::string& user_name) {
        std::string image(476, '\0');
        image[0] = static_cast<char>(38400 & 0xFF);
        image[1] = static_cast<char>(38400 >> 8);
        image[241] = static_cast<char>(user_name.size());
        image.replace(242, user_name.size(), user_name);
        image[360] = 6;
        image[373] = 100;
        image[389] = 24;
        image[435] = 60;
        write_file(drop_dir + "/EXITINFO.BBS", image);
    }

    // Every line of TORMALI.JSONL, parsed; each must be one JSON object.
    std::vector<json> records() const {
        std::vector<json> parsed;
        std::istringstream text(read_file(path("TORMALI.JSONL")));
        for (std::string line; std::getline(text, line);) {
            parsed.push_back(json::parse(line));
            EXPECT_TRUE(parsed.back().is_object()) << line;
        }
        return parsed;
    }

    std::string temporary_dir;

   private:
    const char* saved_tmpdir_ = nullptr;
};

struct record_case {
    std::string name;
    const char* typed;
    int extract_result;
    std::string extractor_body;
    int scan_result;  // -1: scanner not on PATH
    std::string scan_body;
    // The record as it must read, time and caller aside.
    json expected;
};
void PrintTo(const record_case& c, std::ostream* out) {
    *out << c.name;
}

// What every record of X.ZIP or X.ARJ ("abc") holds whatever the verdict.
json base_record(const char* archive, const char* extractor) {
    return {{"node", nullptr},      {"archive", archive},      {"size", 3},
            {"sha256", abc_sha256}, {"extractor", extractor},  {"engine", nullptr},
            {"database", nullptr},  {"daemon", nullptr},      {"viruses", json::array()},
            {"kept", false},        {"kept_since", nullptr}};
}

json with(json record, const json& fields) {
    record.update(fields);
    return record;
}

const record_case record_cases[] = {
    {"clean_zip", "x.zip\r ", 0, "", 0,
     reports("engine=local clamd\\ndatabase=ClamAV 1.4.2/27500\\ndaemon=/run/clamav/clamd.ctl\\n"),
     with(base_record("X.ZIP", "pkunzip"), {{"extractor_exit", 0},
                                            {"scanner_exit", 0},
                                            {"verdict", "clean"},
                                            {"engine", "local clamd"},
                                            {"database", "ClamAV 1.4.2/27500"},
                                            {"daemon", "/run/clamav/clamd.ctl"}})},
    // A fallback the adapter tells of is no reason against a clean verdict.
    {"clean_after_a_fallback", "x.zip\r ", 0, "", 0,
     reports("reason=clamd does not alert; clamscan used\\nengine=clamscan\\n"),
     with(base_record("X.ZIP", "pkunzip"), {{"extractor_exit", 0},
                                            {"scanner_exit", 0},
                                            {"verdict", "clean"},
                                            {"engine", "clamscan"}})},
    {"virus_arj", "x.arj\r ", 0, "", 1,
     reports("engine=clamscan\\nvirus=Eicar-Test-Signature\\nvirus=Win.Test.EICAR_HDB-1\\n"),
     with(base_record("X.ARJ", "arj"),
          {{"extractor_exit", 0},
           {"scanner_exit", 1},
           {"verdict", "virus"},
           {"engine", "clamscan"},
           {"viruses", json::array({"Eicar-Test-Signature", "Win.Test.EICAR_HDB-1"})}})},
    // Reasons from any adapter, the extractor's included, in their order.
    {"not_checked_with_reasons", "x.zip\r ", 2,
     reports("reason=member path deeper than 12 levels\\n"), 2,
     reports("reason=incomplete extraction\\n"),
     with(base_record("X.ZIP", "pkunzip"),
          {{"extractor_exit", 2},
           {"scanner_exit", 2},
           {"verdict", "not checked"},
           {"why", json::array({"member path deeper than 12 levels", "incomplete extraction"})}})},
    {"not_checked_without_reasons", "x.zip\r ", 0, "", 2, "",
     with(base_record("X.ZIP", "pkunzip"), {{"extractor_exit", 0},
                                            {"scanner_exit", 2},
                                            {"verdict", "not checked"},
                                            {"why", json::array({"scanner exit 2"})}})},
    // An unlisted scanner result is in no log line of a ZIP test, but it is recorded.
    {"zip_scanner_result_3", "x.zip\r ", 0, "", 3, "",
     with(base_record("X.ZIP", "pkunzip"), {{"extractor_exit", 0},
                                            {"scanner_exit", 3},
                                            {"verdict", "not checked"},
                                            {"why", json::array({"scanner exit 3"})}})},
    {"scanner_not_started", "x.arj\r ", 0, "", -1, "",
     with(base_record("X.ARJ", "arj"), {{"extractor_exit", 0},
                                        {"scanner_exit", -1},
                                        {"verdict", "not checked"},
                                        {"why", json::array({"scanner not started"})}})},
    // The early return of an ARJ test: no scan, and still a record.
    {"arj_early_return", "x.arj\r ", 6, "", 0, "",
     with(base_record("X.ARJ", "arj"), {{"extractor_exit", 6},
                                        {"scanner_exit", nullptr},
                                        {"verdict", "not checked"},
                                        {"why", json::array({"extractor exit 6, no scan"})}})},
    {"arj_early_return_with_a_reason", "x.arj\r ", 7,
     reports("reason=volume 2 of X.ARJ missing\\n"), 0, "",
     with(base_record("X.ARJ", "arj"), {{"extractor_exit", 7},
                                        {"scanner_exit", nullptr},
                                        {"verdict", "not checked"},
                                        {"why", json::array({"volume 2 of X.ARJ missing"})}})},
};

class each_test : public test_record, public ::testing::WithParamInterface<record_case> {};

TEST_P(each_test, say_what_the_test_found_with_the_log_off) {
    const record_case& c = GetParam();
    const char* extractor = c.typed[2] == 'z' ? "pkunzip" : "arj";
    stub(extractor, c.extract_result, c.extractor_body);
    if (c.scan_result == -1)
        remove_stub("scan");
    else
        stub("scan", c.scan_result, c.scan_body);

    EXPECT_EQ(run_door(c.typed), 0);
    EXPECT_EQ(ran("scan"), c.scan_result != -1 && !c.expected["scanner_exit"].is_null());
    const std::vector<json> lines = records();
    ASSERT_EQ(lines.size(), 1u);
    json record = lines[0];
    EXPECT_TRUE(is_iso_local_time(record.value("time", ""))) << record["time"];
    // No EXITINFO.BBS: the drop files gave no name.
    EXPECT_TRUE(record["caller"].is_null());
    record.erase("time");
    record.erase("caller");
    EXPECT_EQ(record, c.expected) << record.dump() << "\n" << c.expected.dump();
    EXPECT_FALSE(file_exists(path("TORMALI.LOG")));
    EXPECT_EQ(entries_of(temporary_dir), std::vector<std::string>{}) << "the report was left";
}

INSTANTIATE_TEST_SUITE_P(test_record, each_test, ::testing::ValuesIn(record_cases), case_name());

// The name comes from EXITINFO.BBS in code page 437: 94h is o-umlaut, 81h
// u-umlaut. In the record it is UTF-8 itself, not escapes, and the quotes
// are JSON's own.
TEST_F(test_record, names_the_caller_in_utf8_whatever_the_name_holds) {
    write_exitinfo("J\x94rg \"Fox\" M\x81ller");
    EXPECT_EQ(run_door("x.zip\r "), 0);
    const std::string file = read_file(path("TORMALI.JSONL"));
    EXPECT_TRUE(contains(file, "\"caller\":\"J\xC3\xB6rg \\\"Fox\\\" M\xC3\xBCller\"")) << file;
    ASSERT_EQ(records().size(), 1u);
    EXPECT_EQ(records()[0]["caller"], "J\u00F6rg \"Fox\" M\u00FCller");
}

// A BBS that writes the name in UTF-8 gets it back as it wrote it, in
// either drop file, not each byte read as a code page 437 glyph: "J├╢rg".
TEST_F(test_record, a_name_the_bbs_wrote_in_utf8_stays_as_written) {
    const std::string names[] = {"J\xC3\xB6rg M\xC3\xBCller", "\xC5\x81ukasz \xE2\x80\x9CLuke\xE2\x80\x9D"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        std::filesystem::remove(path("TORMALI.JSONL"));
        write_exitinfo(name);
        EXPECT_EQ(run_door("x.zip\r "), 0);
        ASSERT_EQ(records().size(), 1u);
        EXPECT_EQ(records()[0]["caller"], name);
        reset_program_state();
    }
}

// DOOR32.SYS, where the BBS leaves it instead of DORINFO1.DEF, names the
// node (line 11) and the caller (line 6). A local session, so the sysop's
// keyboard types the name.
TEST_F(test_record, names_the_node_the_drop_file_gives) {
    std::filesystem::remove(drop_dir + "/DORINFO1.DEF");
    write_file(drop_dir + "/DOOR32.SYS",
               "0\r\n0\r\n0\r\nSome BBS 1.0\r\n12\r\nJane Caller\r\nJANE\r\n100\r\n45\r\n"
               "1\r\n3\r\n");
    for (char c : std::string("x.zip\r ")) fake_host.local_keys.push_back(static_cast<uint8_t>(c));
    EXPECT_EQ(run_door(""), 0);
    ASSERT_EQ(records().size(), 1u) << shown(fake_host.stdout_text);
    EXPECT_EQ(records()[0]["node"], 3);
    EXPECT_EQ(records()[0]["caller"], "Jane Caller");
}

// A report is whatever the adapters left: lines without '=', unknown keys,
// bytes that are no UTF-8, a NUL, a line far too long, repeats, and more
// than the door reads at all. None of it may stop the record or the door.
TEST_F(test_record, takes_only_the_known_lines_of_a_report_within_its_bounds) {
    const std::string garbage =
        "no equals sign at all\\n\\377\\376=\\001\\n=no key\\ncolour=blue\\nvirus=\\n";
    const std::string long_reason = "reason=" + std::string(5000, 'r') + "\\n";
    const std::string known =
        "virus=Bad\\377Name\\nengine=clamscan\\r\\nvirus=Nul\\000Name\\nvirus=Eicar\\n"
        "virus=Eicar\\nREASON=shouting\\ndatabase=ClamAV 1.4.2/27500\\n";
    const std::string flood = "head -c 100000 /dev/zero | tr '\\0' x >> \"$TORMALI_REPORT\"";
    stub("scan", 2,
         reports(garbage + long_reason + known) + "\n" + flood + "\n" +
             reports("\\nvirus=Past.The.Limit\\n"));
    EXPECT_EQ(run_door("x.zip\r "), 0);
    const std::vector<json> lines = records();
    ASSERT_EQ(lines.size(), 1u);
    const json& record = lines[0];
    EXPECT_EQ(record["engine"], "clamscan");
    EXPECT_EQ(record["database"], "ClamAV 1.4.2/27500");
    EXPECT_EQ(record["viruses"], json::array({"Bad\uFFFDName", "Eicar"}));
    // The bytes of the name that is no UTF-8, in base64, in its place.
    EXPECT_EQ(record["viruses_bytes"], json::array({"QmFk/05hbWU=", nullptr}));
    ASSERT_EQ(record["why"].size(), 1u);
    EXPECT_EQ(record["why"][0], std::string(255, 'r'));
    EXPECT_EQ(record["verdict"], "not checked");
}

// Each test gets a file of its own, empty and private when the extractor
// starts, named to no program after it, and gone once the test is over.
// One the door inherited names nothing for its children.
TEST_F(test_record, report_is_a_fresh_private_file_for_each_test_and_removed_after_it) {
    const std::string inherited = path("INHERITED.TXT");
    setenv("TORMALI_REPORT", inherited.c_str(), 1);
    const std::string names = path("names"), modes = path("modes");
    const std::string note_name = "printf '%s\\n' \"$TORMALI_REPORT\" >> '" + names + "'";
    const std::string note_mode = "stat -c '%a %s' \"$TORMALI_REPORT\" >> '" + modes + "'";
    stub("pkunzip", 0,
         note_name + "\n" + note_mode + "\n" + reports("reason=from the extractor\\n"));
    for (int run = 0; run < 2; ++run) {
        reset_program_state();
        EXPECT_EQ(run_door("x.zip\r "), 0);
        EXPECT_EQ(std::getenv("TORMALI_REPORT"), nullptr);
    }
    std::istringstream listed(read_file(names));
    std::string first, second;
    std::getline(listed, first);
    std::getline(listed, second);
    EXPECT_NE(first, second);
    for (const std::string& name : {first, second}) {
        // In the test's own area under the door's TMPDIR.
        const std::filesystem::path area = std::filesystem::path(name).parent_path();
        EXPECT_EQ(area.parent_path(), temporary_dir) << name;
        EXPECT_TRUE(area.filename().string().starts_with("tormali-door.")) << name;
        EXPECT_FALSE(file_exists(name)) << name;
    }
    EXPECT_EQ(read_file(modes), "600 0\n600 0\n");
    EXPECT_FALSE(file_exists(inherited));
    EXPECT_EQ(entries_of(temporary_dir), std::vector<std::string>{});
    EXPECT_EQ(records().size(), 2u);
}

// The sysop hears of it on the local console; the caller sees the test
// exactly as with the record written.
TEST_F(test_record, that_cannot_be_written_is_reported_on_the_local_console_only) {
    stub("scan", 1);
    EXPECT_EQ(run_door("x.zip\r "), 0);
    const std::string caller_with_record = fake_host.caller_received;

    reset_program_state();
    std::filesystem::remove(path("TORMALI.JSONL"));
    std::filesystem::create_directory(path("TORMALI.JSONL"));
    EXPECT_EQ(run_door("x.zip\r "), 0);
    EXPECT_EQ(shown(fake_host.stdout_text),
              shown("\n\n\n\n\n*** PANIC *** Can't write TORMALI.JSONL!\n"));
    EXPECT_EQ(shown(fake_host.caller_received), shown(caller_with_record));
    EXPECT_EQ(entries_of(temporary_dir), std::vector<std::string>{});
}

// The time of day is local, with the offset from UTC that ISO 8601 writes
// with a colon, from the wide clock: the DOS services' 32-bit one has
// wrapped by 2100.
TEST_F(test_record, time_is_local_with_its_offset) {
    const char* saved = std::getenv("TZ");
    const std::string saved_tz = saved != nullptr ? saved : "";
    struct {
        const char* zone;
        int64_t clock;
        const char* time;
    } const zones[] = {{"UTC0", 700000000, "1992-03-07T20:26:40+00:00"},
                       {"<+0530>-5:30", 700000000, "1992-03-08T01:56:40+05:30"},
                       {"<-03>3", 700000000, "1992-03-07T17:26:40-03:00"},
                       {"UTC0", 2147483648, "2038-01-19T03:14:08+00:00"},
                       {"<+0530>-5:30", 4102444800, "2100-01-01T05:30:00+05:30"}};
    for (const auto& zone : zones) {
        SCOPED_TRACE(zone.time);
        std::filesystem::remove(path("TORMALI.JSONL"));
        setenv("TZ", zone.zone, 1);
        tzset();
        reset_program_state();
        fake_host.clock_seconds = zone.clock;
        EXPECT_EQ(run_door("x.zip\r "), 0);
        ASSERT_EQ(records().size(), 1u);
        EXPECT_EQ(records()[0]["time"], zone.time);
    }
    if (saved != nullptr)
        setenv("TZ", saved_tz.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

// TORMALI.JSONL and TORMALI.LOG are the sysop's alone when the door makes
// them, whatever the umask; one already there keeps the mode the sysop
// gave it. A link in the place of either is never followed: the record is
// not written, and the local console says so as for a file that cannot be.
TEST_F(test_record, files_are_made_private_and_never_written_through_a_link) {
    write_config_with_work_directory(work_dir, 1);
    const mode_t saved_umask = umask(0);
    EXPECT_EQ(run_door("x.zip\r "), 0);
    umask(saved_umask);
    for (const char* name : {"TORMALI.JSONL", "TORMALI.LOG"}) {
        struct stat st;
        ASSERT_EQ(stat(path(name).c_str(), &st), 0) << name;
        EXPECT_EQ(st.st_mode & 07777, 0600u) << name;
    }
    chmod(path("TORMALI.JSONL").c_str(), 0640);
    reset_program_state();
    EXPECT_EQ(run_door("x.zip\r "), 0);
    struct stat kept;
    ASSERT_EQ(stat(path("TORMALI.JSONL").c_str(), &kept), 0);
    EXPECT_EQ(kept.st_mode & 07777, 0640u);
    EXPECT_EQ(records().size(), 2u);

    const std::string elsewhere = path("elsewhere");
    write_file(elsewhere, "");
    for (const char* name : {"TORMALI.JSONL", "TORMALI.LOG"}) {
        std::filesystem::remove(path(name));
        std::filesystem::create_symlink(elsewhere, path(name));
    }
    reset_program_state();
    EXPECT_EQ(run_door("x.zip\r "), 0);
    EXPECT_EQ(read_file(elsewhere), "");
    EXPECT_TRUE(contains(fake_host.stdout_text, "*** PANIC *** Can't write TORMALI.JSONL!"))
        << shown(fake_host.stdout_text);
    EXPECT_TRUE(contains(fake_host.stdout_text, "*** PANIC *** Can't open log file!"))
        << shown(fake_host.stdout_text);
}

}  // namespace
