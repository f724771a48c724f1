// tormali-check's record: where it goes without a setting, the file made
// private and never written through a link, and a path that is no UTF-8
// kept recoverable.
#include <sys/stat.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "chain/json_text.h"
#include "tests/check/check_run.h"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

mode_t mode_of(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The run's directory, where each run starts (its current directory).
std::string run_dir(const std::string& tmpdir) {
    return tmpdir.substr(0, tmpdir.rfind('/'));
}

// With no setting the record is the user's state: $XDG_STATE_HOME (an
// absolute one), else ~/.local/state, in a directory of tormali's own,
// every directory made for it private. Never where the BBS started it.
TEST_F(check_test, record_without_a_setting_goes_to_the_users_state_directory) {
    const std::string dir = run_dir(tmpdir);
    const struct {
        const char* what;
        std::vector<std::string> settings;
        std::string record;
        std::vector<std::string> made;  // directories the run must make 0700
    } cases[] = {
        {"XDG_STATE_HOME",
         {"XDG_STATE_HOME=" + dir + "/xdg/state"},
         dir + "/xdg/state/tormali/TORMALI.JSONL",
         {dir + "/xdg", dir + "/xdg/state", dir + "/xdg/state/tormali"}},
        {"HOME",
         {"HOME=" + dir + "/home"},
         dir + "/home/.local/state/tormali/TORMALI.JSONL",
         {dir + "/home/.local", dir + "/home/.local/state/tormali"}},
        {"a relative XDG_STATE_HOME is passed over",
         {"XDG_STATE_HOME=state", "HOME=" + dir + "/other"},
         dir + "/other/.local/state/tormali/TORMALI.JSONL",
         {dir + "/other/.local/state/tormali"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> settings = c.settings;
        settings.push_back("TORMALI_CHECK_RECORD");
        const mode_t saved = umask(0);
        const check_process p = run({archive("CLEAN.ZIP")}, settings);
        umask(saved);
        EXPECT_EQ(p.status, 0) << p.err;
        EXPECT_EQ(p.err.find("tormali-check:"), std::string::npos) << p.err;
        EXPECT_EQ(lines_of(read_file(c.record)).size(), 1u);
        EXPECT_EQ(mode_of(c.record), 0600u);
        for (const std::string& made : c.made) EXPECT_EQ(mode_of(made), 0700u) << made;
        EXPECT_FALSE(fs::exists(dir + "/TORMALI.JSONL"));
        EXPECT_FALSE(fs::exists(dir + "/state"));
    }
}

// A link in the record's place, or a directory, is no record: the test's
// answer stands, standard error says the record was not written, and the
// link's target is untouched.
TEST_F(check_test, record_is_never_written_through_a_link) {
    const std::string dir = run_dir(tmpdir);
    const std::string target = dir + "/target";
    std::FILE* f = std::fopen(target.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    fs::create_symlink(target, record);
    fs::create_directory(dir + "/a-directory");
    for (const std::string& place : {record, dir + "/a-directory"}) {
        SCOPED_TRACE(place);
        const check_process p = run({archive("EICAR.ZIP")}, {"TORMALI_CHECK_RECORD=" + place});
        EXPECT_EQ(p.status, 1) << p.err;
        EXPECT_NE(p.err.find("cannot write the record to " + place), std::string::npos) << p.err;
    }
    EXPECT_EQ(read_file(target), "");
}

// A path is bytes: one that is no UTF-8 reads with U+FFFD in "archive"
// and exactly, through archive_bytes, in the record and in --json alike.
TEST_F(check_test, record_keeps_a_path_that_is_no_utf8_recoverable) {
    const std::string dir = run_dir(tmpdir);
    const std::string odd = dir + "/J\x94rg \xFF.ZIP";
    fs::copy_file(archive("CLEAN.ZIP"), odd);
    const check_process p = run({"--json", odd});
    EXPECT_EQ(p.status, 0) << p.err;
    const std::vector<std::string> recorded = lines_of(read_file(record));
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(lines_of(p.out), recorded);
    const json object = json::parse(recorded[0]);
    EXPECT_EQ(object["archive"], dir + "/J\uFFFDrg \uFFFD.ZIP");
    EXPECT_EQ(object["archive_bytes"], json_text_base64(odd.data(), odd.size()));
    EXPECT_EQ(json_text_get(object, "archive"), odd);
    EXPECT_TRUE(object["daemon"].is_null());
}

}  // namespace
