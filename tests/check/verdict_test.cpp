// tormali-check over the real adapters: the line and exit status of each
// archive, several in one call, the JSON form and the record, the settings
// it reads and where it finds the adapters.
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "tests/check/check_run.h"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// The SHA-256 of a file as coreutils computes it.
std::string sha256sum(const std::string& file) {
    // The single quotes keep a path with blanks in one word for the shell; the path itself must
    // hold no single quote.
    std::FILE* pipe = popen(("sha256sum '" + file + "'").c_str(), "r");
    // The empty string equals no digest, so a shell that cannot be started shows up as a failed
    // comparison in the JSON test.
    if (pipe == nullptr) return "";
    // sha256sum prints the digest first, then the file name. Reading 64 characters takes just the
    // hex digits, and the result is built from the count read, so a short answer stays short.
    char hex[65] = {};
    const size_t got = std::fread(hex, 1, 64, pipe);
    pclose(pipe);
    return std::string(hex, got);
}

// compare() clips the range to the text's end, so a text shorter than the start is simply unequal.
// Position 0 is valid even in an empty text, so nothing is thrown.
bool starts_with(const std::string& text, const std::string& start) {
    return text.compare(0, start.size(), start) == 0;
}

const std::string eicar_names = "virus Tormali.Test.EICAR-";

struct archive_case {
    const char* name;
    // 0 for clean, 1 for a virus, 2 for a test that reached no verdict, 3 for a file that could
    // not be taken up at all.
    int status;
    const char* line;  // how the line goes on after "NAME: "
};

// The lines are compared as beginnings. What follows the last character given here, such as the
// rest of a virus name or the extractor's own reason, may vary without failing the test.
const archive_case archive_cases[] = {
    {"CLEAN.ZIP", 0, "clean"},
    {"EICAR.ZIP", 1, "virus Tormali.Test.EICAR-"},
    {"CLEAN.ARJ", 0, "clean"},
    {"EICAR.ARJ", 1, "virus Tormali.Test.EICAR-"},
    // Damaged or locked: what could not be unpacked was never looked into.
    {"TRUNC.ZIP", 2, "not checked: the ZIP archive: "},
    {"CRC.ARJ", 2, "not checked: the ARJ archive: "},
    {"SECRET.ZIP", 2, "not checked: the ZIP archive: "},
    {"SECRET.ARJ", 2, "not checked: the ARJ archive: "},
    // The content picks the extractor, not the name.
    {"ZIPPED.ARJ", 1, "virus Tormali.Test.EICAR-"},
    // A file that holds no archive is scanned as it is.
    {"NOTE.ZIP", 0, "clean"},
    {"NOISE.BIN", 0, "clean"},
    {"eicar.com", 1, "virus Tormali.Test.EICAR-"},
    {"MISSING.ZIP", 3, "not checked: cannot read it: No such file or directory"},
    {".", 3, "not checked: it is no regular file"},
};

TEST_F(check_test, each_archive_gets_its_line_and_exit_status) {
    for (const archive_case& c : archive_cases) {
        SCOPED_TRACE(c.name);
        // Runs add to the record, so without this the line count below would include the earlier
        // archives. Removing a file that is not there is no error, which covers the first round.
        fs::remove(record);
        const std::string path = archive(c.name);
        const check_process p = run({path});
        EXPECT_EQ(p.status, c.status) << p.out << p.err;
        const std::vector<std::string> lines = lines_of(p.out);
        // lines[0] is read next, so a wrong count has to end the test here. That also leaves the
        // rest of the table untried.
        ASSERT_EQ(lines.size(), 1u) << p.out;
        EXPECT_TRUE(starts_with(lines[0], path + ": " + c.line)) << lines[0];
        // This holds for the failed extractions of status 2 as well: whatever was unpacked before
        // the failure must be gone too.
        EXPECT_EQ(entries_of(tmpdir), std::vector<std::string>{}) << "a private directory was left";
        // A test that ran its extractor is recorded; a file refused is not.
        EXPECT_EQ(lines_of(read_file(record)).size(), c.status == 3 ? 0u : 1u);
    }
}

// Worst is not the highest number. A virus (1) outranks a test without a verdict (2), as
// SECRET.ZIP with EICAR.ARJ gives 1, while a missing file (3) outranks 2. No row puts 1 and 3
// together, so that order is not settled here.
TEST_F(check_test, several_archives_in_one_call_the_worst_status_wins) {
    const struct {
        std::vector<std::string> names;
        int status;
    } cases[] = {
        {{"CLEAN.ZIP", "CLEAN.ARJ"}, 0},
        {{"CLEAN.ZIP", "SECRET.ZIP", "CLEAN.ARJ"}, 2},
        {{"SECRET.ZIP", "EICAR.ARJ", "CLEAN.ZIP"}, 1},
        {{"CLEAN.ZIP", "NOTE.ZIP"}, 0},
        {{"NOTE.ZIP", "TRUNC.ZIP"}, 2},
        {{"CLEAN.ZIP", "MISSING.ZIP", "TRUNC.ZIP"}, 3},
        {{"NOTE.ZIP", "EICAR.ZIP", "TRUNC.ZIP"}, 1},
    };
    for (const auto& c : cases) {
        std::vector<std::string> paths;
        for (const std::string& name : c.names) paths.push_back(archive(name));
        SCOPED_TRACE(testing::PrintToString(c.names));
        const check_process p = run(paths);
        EXPECT_EQ(p.status, c.status) << p.out << p.err;
        const std::vector<std::string> lines = lines_of(p.out);
        // One line for each path, also after a file that failed: a bad archive must not end the
        // call. The loop below indexes both lists and needs the sizes equal.
        ASSERT_EQ(lines.size(), paths.size()) << p.out;
        // Matching line i to path i also fixes the order of the output as the order of the
        // arguments.
        for (size_t i = 0; i < paths.size(); ++i)
            EXPECT_TRUE(starts_with(lines[i], paths[i] + ": ")) << lines[i];
    }
}

// Each object is the record's own, fields and order; the record file gets
// the same line for each test that ran.
TEST_F(check_test, json_output_is_the_record_of_each_test) {
    // One archive for each verdict, over both extractors, and a file that is no archive. The
    // arrays below run parallel to this list, so a new name needs an entry in each of them.
    const std::vector<std::string> names = {"CLEAN.ZIP", "EICAR.ARJ", "SECRET.ZIP", "NOTE.ZIP"};
    std::vector<std::string> paths;
    for (const std::string& name : names) paths.push_back(archive(name));
    std::vector<std::string> words = {"--json", "--node", "7"};
    words.insert(words.end(), paths.begin(), paths.end());
    const check_process p = run(words);
    // EICAR.ARJ's 1 outranks the 2 of SECRET.ZIP.
    EXPECT_EQ(p.status, 1) << p.err;
    const std::vector<std::string> lines = lines_of(p.out);
    ASSERT_EQ(lines.size(), 4u) << p.out;

    const char* const fields[] = {"time",         "node",           "caller",       "archive",
                                  "size",         "sha256",         "extractor",    "extractor_exit",
                                  "scanner_exit", "verdict",        "kept",         "kept_since",
                                  "engine",       "database",       "daemon",       "viruses"};
    const char* const verdicts[] = {"clean", "virus", "not checked", "clean"};
    // SECRET.ZIP names its extractor although the unpacking failed, and NOTE.ZIP, which holds no
    // archive, has "unpack" in that place.
    const char* const extractors[] = {"pkunzip", "arj", "pkunzip", "unpack"};
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(names[i]);
        const json object = json::parse(lines[i]);
        // The plain json type sorts its keys, so it serves for lookups by name. Only ordered_json
        // keeps the order of the text, which the loop below compares.
        const nlohmann::ordered_json in_order = nlohmann::ordered_json::parse(lines[i]);
        size_t at = 0;
        for (const auto& field : in_order.items()) {
            // Keys past the table are not compared but still counted, so the total after the loop
            // catches them without an index past the array.
            if (at < std::size(fields)) {
                EXPECT_EQ(field.key(), fields[at]);
            }
            ++at;
        }
        // 16 keys, and 17 for SECRET.ZIP. Since the first 16 must match the table, its additional
        // key can only come last.
        EXPECT_EQ(at, std::size(fields) + (i == 2 ? 1 : 0)) << "a not-checked record has its why";
        EXPECT_EQ(object["archive"], paths[i]);
        EXPECT_EQ(object["node"], 7);
        // This call names no caller; the key is still present, holding null.
        EXPECT_TRUE(object["caller"].is_null());
        EXPECT_EQ(object["size"], fs::file_size(paths[i]));
        EXPECT_EQ(object["sha256"], sha256sum(paths[i]));
        EXPECT_EQ(object["verdict"], verdicts[i]);
        EXPECT_EQ(object["extractor"], extractors[i]);
        EXPECT_EQ(object["engine"], "clamscan");
        EXPECT_TRUE(object["database"].is_string());
    }
    EXPECT_EQ(json::parse(lines[1])["viruses"].size(), 1u);
    EXPECT_TRUE(starts_with(json::parse(lines[1])["viruses"][0], "Tormali.Test.EICAR-"));
    // A missing key would read as null, which counts as empty and fails here.
    EXPECT_FALSE(json::parse(lines[2])["why"].empty());
    const std::vector<std::string> recorded = lines_of(read_file(record));
    // Equal as whole lists: the same number of lines, in the same order, with the same text as on
    // stdout.
    EXPECT_EQ(recorded, lines);
}

TEST_F(check_test, eight_calls_side_by_side_each_get_their_own_answer) {
    const archive_case cases[] = {
        {"CLEAN.ZIP", 0, "clean"},  {"EICAR.ZIP", 1, "virus"}, {"CLEAN.ARJ", 0, "clean"},
        {"EICAR.ARJ", 1, "virus"},  {"SECRET.ZIP", 2, "not checked"}, {"CLEAN.ZIP", 0, "clean"},
        {"ZIPPED.ARJ", 1, "virus"}, {"CRC.ARJ", 2, "not checked"},
    };
    std::vector<check_process> calls;
    // All eight are started before the first is waited for, so that their runs can overlap.
    // CLEAN.ZIP is in the list twice, which puts two tests on one archive.
    for (const archive_case& c : cases) calls.push_back(start({archive(c.name)}));
    for (size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        // Status and output are read only after the wait has succeeded.
        ASSERT_TRUE(calls[i].wait(120));
        EXPECT_EQ(calls[i].status, cases[i].status) << calls[i].out << calls[i].err;
        EXPECT_TRUE(starts_with(calls[i].out, archive(cases[i].name) + ": " + cases[i].line))
            << calls[i].out;
    }
    EXPECT_EQ(entries_of(tmpdir), std::vector<std::string>{});
    // Eight whole lines, however the calls met at the file.
    const std::vector<std::string> recorded = lines_of(read_file(record));
    // The order of the lines is left open, as the calls may end in any order. A line torn by
    // another writer would make json::parse throw and so fail the test.
    EXPECT_EQ(recorded.size(), 8u);
    for (const std::string& line : recorded) EXPECT_TRUE(json::parse(line).is_object()) << line;
}

TEST_F(check_test, usage_errors_are_status_3_and_test_nothing) {
    // No archive at all, an unknown switch, a node without its value, and nodes outside the range:
    // 0 below it, "x" no number, 65536 one past a 16-bit word.
    const std::vector<std::string> cases[] = {
        {}, {"--bogus", archive("CLEAN.ZIP")}, {"--node"}, {"--node", "0", archive("CLEAN.ZIP")},
        {"--node", "x", archive("CLEAN.ZIP")}, {"--node=65536", archive("CLEAN.ZIP")}, {"--json"},
    };
    for (const auto& words : cases) {
        SCOPED_TRACE(testing::PrintToString(words));
        const check_process p = run(words);
        EXPECT_EQ(p.status, 3);
        // A caller that reads verdict lines from stdout gets none; the usage text goes to stderr.
        EXPECT_EQ(p.out, "");
        EXPECT_NE(p.err.find("usage: tormali-check"), std::string::npos) << p.err;
    }
    // Checked once after the loop: a line from any of the calls would have made the file.
    EXPECT_FALSE(fs::exists(record));
}

// A name that looks like a switch is an archive after "--", and reaches
// the adapters as one; the current directory's own names work too.
TEST_F(check_test, an_archive_named_like_a_switch_is_tested_as_an_archive) {
    // The parent of tmpdir. The bare name given below is found only because the program runs in
    // this directory.
    const std::string dir = tmpdir.substr(0, tmpdir.rfind('/'));
    // An infected archive, so that status 1 proves it was unpacked and scanned; a name taken for a
    // switch would give 3.
    fs::copy_file(archive("EICAR.ARJ"), dir + "/-x.arj");
    const check_process p = run({"--", "-x.arj"});
    EXPECT_EQ(p.status, 1) << p.out << p.err;
    EXPECT_TRUE(starts_with(p.out, "-x.arj: virus ")) << p.out;
}

// adapters.conf names the directory and the record; the environment wins;
// without a setting the record is never in the current directory (where it
// goes then: record_test), and an empty one means none.
TEST_F(check_test, reads_its_settings_as_the_adapters_read_theirs) {
    const std::string dir = tmpdir.substr(0, tmpdir.rfind('/'));
    const std::string conf = dir + "/adapters.conf";
    fs::create_directory(dir + "/work");
    {
        std::FILE* f = std::fopen(conf.c_str(), "w");
        std::fprintf(f, "TORMALI_CHECK_DIR=%s/work\nTORMALI_CHECK_RECORD=%s/conf.jsonl\n", dir.c_str(),
                     dir.c_str());
        std::fclose(f);
    }
    // TMPDIR names nothing: only the setting's directory can hold the test.
    const std::vector<std::string> from_conf = {"TORMALI_ADAPTERS_CONF=" + conf, "TMPDIR=/nonexistent",
                                                "TORMALI_CHECK_RECORD"};
    // In the settings passed to run(), a bare name takes the variable out of the environment,
    // while "NAME=" sets it empty. The two differ for the record: removed, the next source
    // decides; empty, there is no record.
    check_process p = run({archive("CLEAN.ZIP")}, from_conf);
    EXPECT_EQ(p.status, 0) << p.out << p.err;
    EXPECT_EQ(lines_of(read_file(dir + "/conf.jsonl")).size(), 1u);
    EXPECT_EQ(entries_of(dir + "/work"), std::vector<std::string>{});

    // The settings file still names conf.jsonl, but the variable wins: the new line goes to the
    // test's record, and conf.jsonl stays at its one line.
    p = run({archive("CLEAN.ZIP")}, {"TORMALI_ADAPTERS_CONF=" + conf, "TORMALI_CHECK_RECORD=" + record});
    EXPECT_EQ(p.status, 0) << p.err;
    EXPECT_EQ(lines_of(read_file(record)).size(), 1u);
    EXPECT_EQ(lines_of(read_file(dir + "/conf.jsonl")).size(), 1u);

    // Neither the variable nor a settings file names a record here, so it goes below
    // XDG_STATE_HOME. The test does not make that directory; the program has to.
    p = run({archive("CLEAN.ZIP")}, {"TORMALI_CHECK_RECORD", "XDG_STATE_HOME=" + dir + "/state"});
    EXPECT_EQ(p.status, 0) << p.err;
    EXPECT_FALSE(fs::exists(dir + "/TORMALI.JSONL"));
    EXPECT_EQ(lines_of(read_file(dir + "/state/tormali/TORMALI.JSONL")).size(), 1u);

    // With the variable empty nothing is recorded, so both files keep the single line from the
    // runs before.
    p = run({archive("CLEAN.ZIP")}, {"TORMALI_CHECK_RECORD=", "XDG_STATE_HOME=" + dir + "/state"});
    EXPECT_EQ(p.status, 0) << p.err;
    EXPECT_EQ(lines_of(read_file(dir + "/state/tormali/TORMALI.JSONL")).size(), 1u);
    EXPECT_EQ(lines_of(read_file(record)).size(), 1u);

    // A settings file the adapters would refuse: nothing is checked.
    {
        // Opening with "w" drops the earlier settings, leaving one line whose value is no number.
        std::FILE* f = std::fopen(conf.c_str(), "w");
        std::fprintf(f, "TORMALI_SIZE_CAP=lots\n");
        std::fclose(f);
    }
    p = run({archive("CLEAN.ZIP")}, {"TORMALI_ADAPTERS_CONF=" + conf, "TORMALI_CHECK_DIR"});
    // 2 and not 3: the archive itself is fine, but it got no verdict.
    EXPECT_EQ(p.status, 2) << p.out << p.err;
    EXPECT_TRUE(starts_with(p.out, archive("CLEAN.ZIP") + ": not checked: ")) << p.out;
}

// TORMALI_TOOLS first; then ../libexec/tormali beside the program's own
// directory, as installed; the source tree's tools/ only for the program in
// its build directory.
TEST_F(check_test, finds_the_adapters_by_its_rule) {
    const std::string dir = tmpdir.substr(0, tmpdir.rfind('/'));
    // The directory exists but holds no adapters. The setting is not passed over for another
    // place; the reason names the variable instead.
    check_process p = run({archive("CLEAN.ZIP")}, {"TORMALI_TOOLS=" + dir});
    EXPECT_EQ(p.status, 2) << p.out << p.err;
    EXPECT_NE(p.out.find("not checked: TORMALI_TOOLS="), std::string::npos) << p.out;

    // libexec is made without its tormali entry, so the first run of the copy finds no adapters
    // beside it.
    fs::create_directories(dir + "/installed/bin");
    fs::create_directories(dir + "/installed/libexec");
    // A real copy, so that the program's own directory is installed/bin and no longer the build
    // directory.
    fs::copy_file(TORMALI_CHECK_BINARY, dir + "/installed/bin/tormali-check");
    const std::string copy = dir + "/installed/bin/tormali-check";
    // An infected archive tells the two runs apart: 2 without adapters, 1 once they are found.
    const std::vector<std::string> words = {archive("EICAR.ZIP")};
    // Starts the copy through the shell, with TORMALI_TOOLS removed and /dev/null as an empty
    // settings file, so that neither can point it to the adapters. Only stdout is collected.
    auto run_copy = [&]() {
        check_process q;
        std::string command = "cd '" + dir + "' && env -u TORMALI_TOOLS TORMALI_ADAPTERS_CONF=/dev/null "
                              "TORMALI_CLAMD_CONF= TORMALI_CLAM_DATABASE='" + archives + "/db/clamav' "
                              "TMPDIR='" + tmpdir + "' TORMALI_CHECK_RECORD= '" + copy + "' '" +
                              words[0] + "' 2>/dev/null";
        std::FILE* pipe = popen(command.c_str(), "r");
        char buffer[4096];
        size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) q.out.append(buffer, got);
        const int status = pclose(pipe);
        // pclose() returns a wait status, not the exit code. A program ended by a signal becomes
        // -1, which matches no expected status.
        q.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return q;
    };
    p = run_copy();
    EXPECT_EQ(p.status, 2) << "outside its build directory the source tree is not used: " << p.out;
    // The link is the only change between the two runs, so the new status comes from the adapters
    // found through it.
    fs::create_directory_symlink(std::string(TORMALI_SOURCE_DIR) + "/tools",
                                 dir + "/installed/libexec/tormali");
    p = run_copy();
    EXPECT_EQ(p.status, 1) << p.out;
    EXPECT_EQ(entries_of(tmpdir), std::vector<std::string>{});
}

}  // namespace
