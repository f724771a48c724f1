// The door with the real extractors and scanner behind the tool adapters:
// what the caller is told, what is logged, and that the work directory is
// left empty with nothing written outside it.
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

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
            "set -e; cd '" + source + "'; sh '" + tools + "/make-eicar-db' db >/dev/null; cp db/eicar.com .;"
            "mkdir outside; echo keep > outside/target.txt;"
            "printf 'hello\\r\\n' > README.TXT; head -c 200000 /dev/urandom > big.bin;"
            "zip -q CLEAN.ZIP README.TXT; zip -q EICAR.ZIP eicar.com README.TXT;"
            "arj a -y CLEAN.ARJ README.TXT >/dev/null; arj a -y EICAR.ARJ eicar.com README.TXT >/dev/null;"
            "zip -q full.zip big.bin README.TXT; head -c 100000 full.zip > TRUNC.ZIP;"
            "arj a -y CRC.ARJ README.TXT big.bin >/dev/null;"
            // one byte of the compressed data turned over: a CRC error
            "at=$(($(stat -c %s CRC.ARJ) / 2)); old=$(od -An -tu1 -j $at -N1 CRC.ARJ | tr -d ' ');"
            "printf \"\\\\$(printf %o $(((old + 128) % 256)))\" | dd of=CRC.ARJ bs=1 seek=$at conv=notrunc 2>/dev/null;"
            "zip -q -P secret SECRET.ZIP eicar.com README.TXT;"
            "ln -s \"$PWD/outside/target.txt\" link.txt; zip -q -y LINK.ZIP link.txt README.TXT";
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

    // The caller tests `name`; answers what the caller saw and the log.
    void test_archive(const std::string& name, std::string* seen, std::string* log) {
        door_node node;
        for (const char* tool : {"pkunzip", "arj", "scan"}) {
            const std::string stub = node.bin_dir + "/" + tool;
            fs::remove(stub);
            fs::create_symlink(std::string(TORMALI_SOURCE_DIR) + "/tools/" + tool, stub);
        }
        fs::copy_file(source + "/" + name, node.file_area + "/" + name, fs::copy_options::overwrite_existing);
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        door_process door;
        door.start(node, {{3, fds[0]}},
                   {"DOOR_COM1=fd:3", "TORMALI_CLAM_DATABASE=" + source + "/db/clamav", "TORMALI_CLAMD_CONF="});
        close(fds[0]);
        EXPECT_TRUE(read_until(fds[1], "want to test: ", 20, seen)) << shown(*seen);
        write_all(fds[1], name + "\r");
        EXPECT_TRUE(read_until(fds[1], closing, 60, seen)) << shown(*seen);
        write_all(fds[1], " ");
        EXPECT_EQ(door.wait_exit(20), 0);
        close(fds[1]);
        *log = node.read("TORMALI.LOG");
        EXPECT_TRUE(fs::is_empty(node.work_dir)) << name << " left files in the work directory";
    }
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

}  // namespace
