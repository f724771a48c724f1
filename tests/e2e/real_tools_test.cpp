// The door with the real extractors and scanner behind the tool adapters:
// what the caller is told, what is logged, and that the work directory is
// left empty with nothing written outside it.
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/door_run.h"

namespace fs = std::filesystem;

namespace {

const std::string esc = "\x1b";
const std::string closing = "<Press any key to return to the BBS>";

// Archives, the EICAR test file and its signature database, made once.
class real_tools : public ::testing::Test {
   protected:
    static std::string source;  // where the archives are made
    static std::string outside;  // a directory no test may write to

    static void SetUpTestSuite() {
        char templ[] = "/tmp/tormali-archives-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        source = templ;
        outside = source + "/outside";
        const std::string tools = std::string(TORMALI_SOURCE_DIR) + "/tools";
        const std::string script =
            "set -e; sh '" + std::string(TORMALI_SOURCE_DIR) + "/tests/support/make-archives' '" + source +
            "' '" + tools + "'; cd '" + source + "';"
            "mkdir outside; echo keep > outside/target.txt;"
            "ln -s \"$PWD/outside/target.txt\" link.txt; zip -q -y LINK.ZIP link.txt README.TXT;"
            // Formats a sysop may enable besides ZIP and ARJ, by their own tools.
            "lha=$(command -v jlha || echo lha); $lha -aq E.LZH eicar.com README.TXT >/dev/null;"
            "arc a C.ARC README.TXT >/dev/null; 7zz a -bd E.7Z eicar.com README.TXT >/dev/null";
        ASSERT_EQ(std::system(("sh -c \"" + escape_quotes(script) + "\"").c_str()), 0)
            << "making the archives needs zip, arj and ClamAV's sigtool (tools/install-packages)";
    }
    static void TearDownTestSuite() {
        std::error_code ignored;
        fs::remove_all(source, ignored);
    }
    static std::string escape_quotes(const std::string& text) {
        std::string out;
        for (char c : text) {
            if (c == '"' || c == '\\' || c == '$' || c == '`') out += '\\';
            out += c;
        }
        return out;
    }

    // The caller tests `name`; answers what the caller saw, the log and,
    // when asked, the records of TORMALI.JSONL.
    void test_archive(const std::string& name, std::string* seen, std::string* log,
                      std::string* records = nullptr, const std::vector<std::string>& settings = {}) {
        door_node node;
        // The caller's name as the BBS writes it, in code page 437.
        std::string exitinfo = node.read("drop/EXITINFO.BBS");
        exitinfo.replace(241, 1 + caller_cp437.size(), static_cast<char>(caller_cp437.size()) + caller_cp437);
        node.write("drop/EXITINFO.BBS", exitinfo);
        for (const char* tool : {"pkunzip", "arj", "unpack", "scan"}) {
            const std::string stub = node.bin_dir + "/" + tool;
            fs::remove(stub);
            fs::create_symlink(std::string(TORMALI_SOURCE_DIR) + "/tools/" + tool, stub);
        }
        fs::copy_file(source + "/" + name, node.file_area + "/" + name, fs::copy_options::overwrite_existing);
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        door_process door;
        const std::string tmpdir = node.root + "/tmp";
        fs::create_directory(tmpdir);
        std::vector<std::string> env = {"DOOR_COM1=fd:3", "TORMALI_CLAM_DATABASE=" + source + "/db/clamav",
                                        "TORMALI_CLAMD_CONF=", "TMPDIR=" + tmpdir};
        env.insert(env.end(), settings.begin(), settings.end());
        door.start(node, {{3, fds[0]}}, env);
        close(fds[0]);
        EXPECT_TRUE(read_until(fds[1], "want to test: ", 20, seen)) << shown(*seen);
        write_all(fds[1], name + "\r");
        EXPECT_TRUE(read_until(fds[1], closing, 60, seen)) << shown(*seen);
        write_all(fds[1], " ");
        EXPECT_EQ(door.wait_exit(20), 0);
        close(fds[1]);
        *log = node.read("TORMALI.LOG");
        if (records != nullptr) *records = node.read("TORMALI.JSONL");
        // Nothing stays: the door's mark lies beside it.
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(node.work_dir)) left.push_back(entry.path().filename());
        EXPECT_EQ(left, std::vector<std::string>{}) << name << " left files in the work directory";
        // Nor does anything of the tools' stay in the temporary directory.
        EXPECT_TRUE(fs::is_empty(tmpdir)) << name << " left temporary files";
    }

    // 81h is u-umlaut in code page 437.
    static inline const std::string caller_cp437 = "Ren\x81 \"Z\" Caller";
};

std::string real_tools::source;
std::string real_tools::outside;

struct archive_case {
    const char* name;
    const char* extraction;  // what the caller is told of the extraction
    const char* verdict;     // what the caller is told of the scan
    const char* log;         // the log line's two status texts
};

const archive_case cases[] = {
    {"CLEAN.ZIP", "No errors in ZIP file...", "NO ", "No errors in file...   No viruses found...."},
    {"EICAR.ZIP", "No errors in ZIP file...", "SCAN has detected one or more viruses in this ZIP file!",
     "No errors in file...   => VIRUS in file. <="},
    {"CLEAN.ARJ", "No errors in ARJ file...", "NO ", "No errors in file...   No viruses found...."},
    {"EICAR.ARJ", "No errors in ARJ file...", "SCAN has detected one or more viruses in this ARJ file!",
     "No errors in file...   => VIRUS in file. <="},
    // Damaged and locked archives: the caller hears of the error, and since
    // what could not be unpacked was never looked into, the scan is no clean
    // verdict either.
    {"TRUNC.ZIP", "Warning - Error in ZIP file.  Please notify your sysop.",
     "An error has occurred while running SCAN!", "Errors in file...      Problem with SCAN..."},
    {"CRC.ARJ", "Warning - Error in ARJ file.  Please notify your sysop.",
     "An error has occurred while running SCAN!", "Errors in file...      Problem with SCAN..."},
    {"SECRET.ZIP", "Warning - Error in ZIP file.  Please notify your sysop.",
     "An error has occurred while running SCAN!", "Errors in file...      Problem with SCAN..."},
    // A link to a file outside is never left for the scanner to follow.
    {"LINK.ZIP", "No errors in ZIP file...", "NO ", "No errors in file...   No viruses found...."},
};

// Formats the sysop enables take the ZIP test's path through unpack, their
// own extension in the texts.
TEST_F(real_tools, formats_the_sysop_enables_get_their_verdict) {
    const archive_case enabled[] = {
        {"E.LZH", "No errors in LZH file...", "SCAN has detected one or more viruses in this LZH file!",
         "No errors in file...   => VIRUS in file. <="},
        {"C.ARC", "No errors in ARC file...", "viruses in this ARC file!", "No errors in file...   No viruses found...."},
        {"E.7Z", "No errors in 7Z file...", "SCAN has detected one or more viruses in this 7Z file!",
         "No errors in file...   => VIRUS in file. <="},
    };
    for (const archive_case& c : enabled) {
        SCOPED_TRACE(c.name);
        std::string seen, log;
        test_archive(c.name, &seen, &log, nullptr, {"TORMALI_FORMATS=ZIP ARJ LZH ARC 7Z"});
        EXPECT_NE(seen.find(c.extraction), std::string::npos) << shown(seen);
        EXPECT_NE(seen.find(c.verdict), std::string::npos) << shown(seen);
        EXPECT_NE(log.find(std::string(c.log) + "\r\n"), std::string::npos) << log;
    }
}

TEST_F(real_tools, each_archive_gets_its_verdict_and_log_line) {
    for (const archive_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string seen, log;
        test_archive(c.name, &seen, &log);
        EXPECT_NE(seen.find(c.extraction), std::string::npos) << shown(seen);
        EXPECT_NE(seen.find(c.verdict), std::string::npos) << shown(seen);
        EXPECT_NE(log.find(std::string(c.name)), std::string::npos) << log;
        EXPECT_NE(log.find(std::string(c.log) + "\r\n"), std::string::npos) << log;
        EXPECT_EQ(std::string(c.verdict).starts_with("SCAN has detected one or more"),
                  seen.find("W A R N I N G") != std::string::npos)
            << shown(seen);
    }
    // Nothing outside the work directory was touched through the link.
    EXPECT_TRUE(fs::exists(outside + "/target.txt"));
    EXPECT_EQ(fs::file_size(outside + "/target.txt"), 5u);
}

// As many files as the file cap allows are within it: the door's own mark
// in the work directory counts against nothing. One more is past the cap,
// and is never clean.
TEST_F(real_tools, exactly_the_file_cap_reads_clean_and_one_more_does_not) {
    const int cap = 25;
    const std::string script = "set -e; cd '" + source + "'; rm -rf cap; mkdir cap; cd cap; i=0; while [ $i -le " +
                               std::to_string(cap) + " ]; do echo $i > f$i.txt; i=$((i + 1)); done;"
                               "zip -q ../OVER.ZIP f*.txt; rm f0.txt; zip -q ../CAP.ZIP f*.txt";
    ASSERT_EQ(std::system(("sh -c \"" + escape_quotes(script) + "\"").c_str()), 0);
    const struct {
        const char* name;
        const char* verdict;
    } at_cap[] = {
        {"CAP.ZIP", "NO "},
        {"OVER.ZIP", "An error has occurred while running SCAN!"},
    };
    for (const auto& c : at_cap) {
        SCOPED_TRACE(c.name);
        std::string seen, log;
        test_archive(c.name, &seen, &log, nullptr, {"TORMALI_FILE_CAP=" + std::to_string(cap)});
        EXPECT_NE(seen.find(c.verdict), std::string::npos) << shown(seen);
    }
}

}  // namespace

namespace {

// The SHA-256 of a file as coreutils computes it.
std::string sha256sum(const std::string& file) {
    std::string command = "sha256sum '" + file + "'";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return "";
    char hex[65] = {};
    const size_t got = std::fread(hex, 1, 64, pipe);
    pclose(pipe);
    return std::string(hex, got);
}

constexpr int any_warning = -100;

struct record_case {
    const char* name;
    int extractor_exit;  // any_warning: one of pkunzip's warnings, 1 to 3
    int scanner_exit;
    const char* verdict;
};

// A clean, an infected and two unchecked archives, through the real
// adapters: each test's one record, as a sysop's tool reads it.
TEST_F(real_tools, each_test_leaves_its_json_record) {
    const record_case record_cases[] = {
        {"CLEAN.ZIP", 0, 0, "clean"},
        {"EICAR.ZIP", 0, 1, "virus"},
        {"SECRET.ZIP", any_warning, 2, "not checked"},
        {"TRUNC.ZIP", any_warning, 2, "not checked"},
    };
    for (const record_case& c : record_cases) {
        SCOPED_TRACE(c.name);
        std::string seen, log, records;
        test_archive(c.name, &seen, &log, &records);
        ASSERT_EQ(std::count(records.begin(), records.end(), '\n'), 1) << records;
        const nlohmann::json record = nlohmann::json::parse(records);
        EXPECT_EQ(record["archive"], c.name);
        EXPECT_EQ(record["caller"], "Ren\u00FC \"Z\" Caller");
        EXPECT_TRUE(record["node"].is_null());
        EXPECT_EQ(record["size"], fs::file_size(source + "/" + c.name));
        EXPECT_EQ(record["sha256"], sha256sum(source + "/" + c.name));
        EXPECT_EQ(record["extractor"], "pkunzip");
        if (c.extractor_exit == any_warning) {
            EXPECT_GE(record["extractor_exit"], 1);
            EXPECT_LE(record["extractor_exit"], 3);
        } else {
            EXPECT_EQ(record["extractor_exit"], c.extractor_exit);
        }
        EXPECT_EQ(record["scanner_exit"], c.scanner_exit);
        EXPECT_EQ(record["verdict"], c.verdict);
        EXPECT_EQ(record.contains("why"), c.scanner_exit == 2);
        if (c.scanner_exit == 2) {
            EXPECT_FALSE(record["why"].empty()) << record.dump();
        }
        const std::string engine = record.value("engine", nlohmann::json()).is_string()
                                       ? record["engine"].get<std::string>()
                                       : "(none)";
        EXPECT_TRUE(engine == "clamscan" || engine == "local clamd" || engine == "remote clamd")
            << record.dump();
        if (c.scanner_exit == 1) {
            EXPECT_FALSE(record["viruses"].empty()) << record.dump();
        }
    }
}

}  // namespace
