// The example wrappers of the guide (docs/examples/), each run once as a BBS
// would run it, against a tree staged with cmake --install: the installed
// door, the installed adapters found through the node's links or along the
// PATH the wrapper sets, and the settings in the staged adapters.conf.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/door_run.h"

namespace fs = std::filesystem;

namespace {

const std::string closing = "<Press any key to return to the BBS>";

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

bool run_shell(const std::string& script) {
    const std::string command = "sh -c '" + script + "'";
    return std::system(command.c_str()) == 0;
}

// DORINFO1.DEF of a remote caller on COM1.
std::string dorinfo(const std::string& caller) {
    return "TEST BBS\r\nSYS\r\nOP\r\nCOM1\r\n38400 BAUD,N,8,1\r\n 0\r\n" + caller +
           "\r\nCALLER\r\nSOMEWHERE\r\n1\r\n100\r\n60\r\n";
}

// EXITINFO.BBS of a caller with 60 minutes who asked for a chat; the door
// writes the request back as cleared, as the file has no extension part.
std::string exitinfo() {
    std::string image(476, '\0');
    image[0] = static_cast<char>(38400 & 0xFF);
    image[1] = static_cast<char>(38400 >> 8);
    image[360] = 6;
    image[373] = 100;
    image[435] = 60;
    image[475] = 1;
    return image;
}

// Starts a wrapper as a BBS starts a door: fds maps a descriptor of the
// child to one of this process (0, 1 and 2 are /dev/null unless mapped).
void start_wrapper(door_process* run, const std::string& script, const std::vector<std::string>& arguments,
                   const std::vector<std::pair<int, int>>& fds, const std::string& home) {
    std::vector<std::string> argv = {"/bin/sh", script};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    run->start_program(argv, {"PATH=/usr/bin:/bin", "HOME=" + home, "TMPDIR=" + home, "TERM=xterm"}, "", fds);
}

class examples : public ::testing::Test {
   protected:
    static inline std::string scratch, nodes, stage, files, tools;

    // The tree staged for the prefix /usr, the EICAR database named in its
    // adapters.conf, two archives, and each example with its "Set for your
    // system" lines pointing into the scratch directory.
    static void SetUpTestSuite() {
        char templ[] = "/tmp/tormali-examples-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        scratch = templ;
        nodes = scratch + "/nodes";
        stage = scratch + "/stage";
        files = scratch + "/files";
        tools = stage + "/usr/libexec/tormali";
        fs::create_directories(nodes);
        fs::create_directories(files);
        ASSERT_TRUE(run_shell("DESTDIR=" + stage + " cmake --install " + TORMALI_BUILD_DIR +
                              " --prefix /usr >/dev/null"));
        ASSERT_TRUE(run_shell("set -e; sh " + tools + "/make-eicar-db " + scratch + "/db >/dev/null; cd " +
                              scratch + "/db; echo clean > README.TXT; zip -q " + files +
                              "/CLEAN.ZIP README.TXT; zip -q " + files + "/EICAR.ZIP eicar.com README.TXT"));
        std::ofstream conf(stage + "/etc/tormali/adapters.conf", std::ios::app);
        conf << "TORMALI_CLAMD_CONF=\nTORMALI_CLAM_DATABASE=" << scratch << "/db/clamav\n";
        conf.close();

        fs::create_directories(scratch + "/examples");
        for (const auto& entry : fs::directory_iterator(std::string(TORMALI_SOURCE_DIR) + "/docs/examples")) {
            std::istringstream lines(read_file(entry.path()));
            std::string out, line;
            int settings = 0;
            while (std::getline(lines, line)) {
                if (line.starts_with("nodes=")) line = "nodes=" + nodes, ++settings;
                if (line.starts_with("tormali=")) line = "tormali=" + stage + "/usr/bin/tormali", ++settings;
                if (line.starts_with("adapters=")) line = "adapters=" + tools, ++settings;
                out += line + "\n";
            }
            EXPECT_GE(settings, 2) << entry.path() << " lost its settings lines";
            write_file(scratch + "/examples/" + entry.path().filename().string(), out);
        }
    }
    static void TearDownTestSuite() {
        std::error_code ignored;
        fs::remove_all(scratch, ignored);
    }

    static std::string example(const std::string& name) { return scratch + "/examples/" + name; }

    // A node without links to the adapters, so only PATH can find them.
    static std::string bare_node(int number) {
        const std::string node = nodes + "/node" + std::to_string(number);
        fs::create_directories(node + "/drop");
        fs::create_directories(node + "/work");
        write_file(node + "/TORMALI.CFG", node + "/drop\n" + node + "/work\n1\n");
        write_file(node + "/drop/DORINFO1.DEF", dorinfo("PTY"));
        return node;
    }

    // The caller on the far end of `line` tests `archive`; answers all he saw.
    static std::string caller_tests(int line, const std::string& archive) {
        std::string seen;
        EXPECT_TRUE(read_until(line, "want to test: ", 20, &seen)) << shown(seen);
        write_all(line, archive + "\r");
        EXPECT_TRUE(read_until(line, closing, 60, &seen)) << shown(seen);
        write_all(line, " ");
        return seen;
    }
};

TEST_F(examples, make_node_lays_out_a_node_linked_to_the_installed_adapters) {
    door_process run;
    start_wrapper(&run, example("make-node"), {"1", "/srv/bbs/node1"}, {}, scratch);
    ASSERT_EQ(run.wait_exit(20), 0);
    const std::string node = nodes + "/node1";
    EXPECT_EQ(read_file(node + "/TORMALI.CFG"), "/srv/bbs/node1\n" + node + "/work\n1\n");
    EXPECT_TRUE(fs::is_directory(node + "/work"));
    for (const char* tool : {"pkunzip", "arj", "unpack", "scan"}) {
        EXPECT_TRUE(fs::is_symlink(node + "/" + tool)) << tool;
        EXPECT_TRUE(fs::equivalent(node + "/" + tool, tools + "/" + tool)) << tool;
    }
}

// On a fresh machine the directory of the nodes is not there yet, or is
// root's: make-node makes nothing and says what to do first.
TEST_F(examples, make_node_says_what_is_missing_on_a_fresh_machine) {
    const std::string missing = scratch + "/fresh/tormali";
    std::string script = read_file(example("make-node"));
    const std::string line = "nodes=" + nodes + "\n";
    ASSERT_NE(script.find(line), std::string::npos);
    script.replace(script.find(line), line.size(), "nodes=" + missing + "\n");
    write_file(scratch + "/make-node-fresh", script);
    const std::string err = scratch + "/make-node-fresh.err";
    EXPECT_FALSE(run_shell("sh " + scratch + "/make-node-fresh 1 /srv/bbs/node1 2>" + err));
    EXPECT_NE(read_file(err).find(missing + " does not exist; as root: mkdir -p " + missing), std::string::npos)
        << read_file(err);
    EXPECT_FALSE(fs::exists(missing));
}

// The pseudo-terminal hand-off: the caller is the wrapper's standard input
// and output (a socket standing in for the BBS's pseudo-terminal).
TEST_F(examples, door_pty_hands_the_door_its_caller_on_standard_input_and_output) {
    const std::string node = bare_node(2);
    socket_pair line;
    door_process run;
    start_wrapper(&run, example("door-pty"), {"2", files}, {{0, line.door}, {1, line.door}}, scratch);
    line.close_door_end();
    const std::string seen = caller_tests(line.caller, "EICAR.ZIP");
    EXPECT_NE(seen.find("SCAN has detected one or more viruses in this ZIP file!"), std::string::npos)
        << shown(seen);
    EXPECT_EQ(run.wait_exit(20), 0);
    EXPECT_NE(read_file(node + "/TORMALI.LOG").find("=> VIRUS in file. <="), std::string::npos);
    EXPECT_TRUE(fs::exists(node + "/messages.log"));
}

// The caller's socket on an inherited descriptor named on the command line;
// the sysop's screen kept as a transcript.
TEST_F(examples, door_socket_hands_the_door_the_socket_the_bbs_names) {
    const std::string node = bare_node(3);
    socket_pair line;
    door_process run;
    start_wrapper(&run, example("door-socket"), {"3", "5", files}, {{5, line.door}}, scratch);
    line.close_door_end();
    const std::string seen = caller_tests(line.caller, "CLEAN.ZIP");
    EXPECT_NE(seen.find("viruses in this ZIP file!"), std::string::npos) << shown(seen);
    EXPECT_EQ(seen.find("W A R N I N G"), std::string::npos) << shown(seen);
    EXPECT_EQ(run.wait_exit(20), 0);
    const std::string screen = read_file(node + "/screen.log");
    EXPECT_NE(screen.find("Uncompressing CLEAN.ZIP"), std::string::npos) << screen;
    EXPECT_NE(read_file(node + "/TORMALI.LOG").find("No viruses found...."), std::string::npos);
}

// DORINFOn.DEF of node n copied in as DORINFO1.DEF, EXITINFO.BBS taken
// along and written back where the BBS keeps it, the errorlevel kept.
TEST_F(examples, door_dorinfo_copies_the_nodes_drop_file_and_exitinfo_back) {
    door_process made;
    start_wrapper(&made, example("make-node"), {"4", nodes + "/node4/drop"}, {}, scratch);
    ASSERT_EQ(made.wait_exit(20), 0);
    const std::string bbs = scratch + "/bbs";
    fs::create_directories(bbs);
    write_file(bbs + "/DORINFO4.DEF", dorinfo("NODEFOUR"));
    write_file(bbs + "/DORINFO1.DEF", "not this node's\r\n");
    write_file(bbs + "/EXITINFO.BBS", exitinfo());
    socket_pair line;
    door_process run;
    start_wrapper(&run, example("door-dorinfo"), {"4", bbs, files}, {{0, line.door}, {1, line.door}}, scratch);
    line.close_door_end();
    const std::string seen = caller_tests(line.caller, "EICAR.ZIP");
    EXPECT_NE(seen.find("SCAN has detected one or more viruses in this ZIP file!"), std::string::npos)
        << shown(seen);
    EXPECT_EQ(run.wait_exit(20), 0);
    EXPECT_EQ(read_file(nodes + "/node4/drop/DORINFO1.DEF"), dorinfo("NODEFOUR"));
    const std::string back = read_file(bbs + "/EXITINFO.BBS");
    ASSERT_EQ(back.size(), 476u);
    EXPECT_EQ(back[475], 0) << "EXITINFO.BBS was not written back to the BBS's directory";
}

// A refused name ends the door with errorlevel 10: the wrapper that does
// not exec must still hand that on.
TEST_F(examples, door_dorinfo_keeps_the_doors_errorlevel) {
    const std::string bbs = scratch + "/bbs5";
    fs::create_directories(bbs);
    door_process made;
    start_wrapper(&made, example("make-node"), {"5", nodes + "/node5/drop"}, {}, scratch);
    ASSERT_EQ(made.wait_exit(20), 0);
    write_file(bbs + "/DORINFO5.DEF", dorinfo("NODEFIVE"));
    socket_pair line;
    door_process run;
    start_wrapper(&run, example("door-dorinfo"), {"5", bbs, files}, {{0, line.door}, {1, line.door}}, scratch);
    line.close_door_end();
    std::string seen;
    EXPECT_TRUE(read_until(line.caller, "want to test: ", 20, &seen)) << shown(seen);
    write_all(line.caller, "TOOLONGNAME.ZIP\r");
    EXPECT_EQ(run.wait_exit(20), 10);
    EXPECT_FALSE(fs::exists(bbs + "/EXITINFO.BBS")) << "no EXITINFO.BBS is made where the BBS wrote none";
}

}  // namespace
