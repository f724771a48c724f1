/*
 * Runs the tormali-check binary as a child process and gathers its exit status and output for the
 * tests. A suite first builds its archives in a scratch directory, then each test gets a directory
 * of its own below it for TMPDIR, the record and the output files. start composes the environment
 * and spawns the child, wait collects the result, and run joins the two with a time limit. Output
 * passes through files, so a child that writes much never blocks on a full pipe.
 */
#include "tests/check/check_run.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/spawn.h"

namespace fs = std::filesystem;

// One copy serves every suite derived from check_test: each suite fills it anew in SetUpTestSuite,
// so a path kept from an earlier suite points at a removed directory.
std::string check_test::scratch;
std::string check_test::archives;

namespace {

// The shared archives, and for these tests a ZIP named .ARJ, a text file
// named .ZIP and random bytes.
constexpr char make_archives[] =
    "set -e; sh \"$3/tests/support/make-archives\" \"$1\" \"$2\"; cd \"$1\";"
    "cp EICAR.ZIP ZIPPED.ARJ; cp README.TXT NOTE.ZIP; head -c 5000 big.bin > NOISE.BIN;"
    "rm big.bin";

// The tests' own settings: no adapters.conf, no clamd, the test database.
std::vector<std::string> base_settings(const std::string& scratch) {
    return {"TORMALI_ADAPTERS_CONF=/dev/null", "TORMALI_CLAMD_CONF=",
            "TORMALI_CLAM_DATABASE=" + scratch + "/archives/db/clamav", "HOME=" + scratch + "/home"};
}

// Names the tests set or clear, whatever the environment running them has.
const char* const cleared[] = {"TORMALI_TOOLS",        "TORMALI_CHECK_DIR", "TORMALI_CHECK_RECORD",
                               "TORMALI_UNZIP",        "TORMALI_ARJ",       "TORMALI_SIZE_CAP",
                               "TORMALI_TIME_CAP",     "TORMALI_DEPTH_CAP", "TORMALI_FILE_CAP",
                               "TORMALI_REPORT",       "TMPDIR",            "TORMALI_ADAPTERS_CONF",
                               "TORMALI_CLAMD_CONF",   "TORMALI_CLAM_DATABASE", "HOME",
                               "XDG_STATE_HOME"};

}  // namespace

// The time limit lies in ended_within, so the waitpid after it has an ended child to reap. When
// the limit passes, status stays -1, the texts stay empty, and the child is still the caller's to
// kill and reap. A child ended by SIGKILL, signal 9, gives 137.
bool check_process::wait(int seconds) {
    if (!ended_within(pid, seconds)) return false;
    int wait_status = 0;
    if (waitpid(pid, &wait_status, 0) != pid) return false;
    status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
    // The files are read only now, when the child has ended and its output is complete. With an
    // error_fd nothing was sent to err_file, so err comes out empty.
    out = read_file(out_file);
    err = read_file(err_file);
    return true;
}

void check_test::SetUpTestSuite() {
    char templ[] = "/tmp/tormali-check-test-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    scratch = templ;
    archives = scratch + "/archives";
    fs::create_directory(archives);
    const std::string script = scratch + "/make-archives.sh";
    std::ofstream(script) << make_archives << "\n";
    // The script receives the archive directory as $1, the tools as $2 and the source tree as $3.
    // Its set -e turns a failed step into the exit status checked below.
    const std::string command =
        "sh '" + script + "' '" + archives + "' '" + TORMALI_SOURCE_DIR + "/tools' '" + TORMALI_SOURCE_DIR + "'";
    ASSERT_EQ(std::system(command.c_str()), 0)
        << "making the archives needs zip, arj and ClamAV's sigtool (tools/install-packages)";
}

void check_test::TearDownTestSuite() {
    // With an error_code, remove_all reports a failure there instead of throwing out of the
    // teardown.
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
}

void check_test::SetUp() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    // Parameterized tests have slashes in their names, which would otherwise make nested
    // directories.
    std::replace(name.begin(), name.end(), '/', '_');
    const std::string dir = scratch + "/" + name;
    fs::remove_all(dir);
    fs::create_directories(dir + "/tmp");
    tmpdir = dir + "/tmp";
    record = dir + "/record.jsonl";
}

check_process check_test::start(const std::vector<std::string>& words,
                                const std::vector<std::string>& settings, int error_fd) {
    check_process p;
    // Cuts the last component off tmpdir, which gives back the test's own directory from SetUp.
    const std::string dir = tmpdir.substr(0, tmpdir.rfind('/'));
    // Numbering the runs lets one test have several going at once, each with its own files: out.1,
    // out.2 and so on.
    const int n = ++runs_;
    p.out_file = dir + "/out." + std::to_string(n);
    p.err_file = dir + "/err." + std::to_string(n);

    std::vector<std::string> all = base_settings(scratch);
    all.push_back("TMPDIR=" + tmpdir);
    all.push_back("TORMALI_CHECK_RECORD=" + record);
    // A setting the test gives wins over the tests' own and the environment's.
    all.insert(all.end(), settings.begin(), settings.end());
    spawn_plan plan;
    plan.argv = {TORMALI_CHECK_BINARY};
    plan.argv.insert(plan.argv.end(), words.begin(), words.end());
    // The names in cleared are dropped from the inherited environment first, so a value set in the
    // developer's shell cannot reach the child.
    plan.environment =
        settings_over(own_environment_without({std::begin(cleared), std::end(cleared)}), all);
    plan.directory = dir;
    plan.files = {{1, p.out_file}};
    if (error_fd >= 0)
        plan.fds = {{2, error_fd}};
    else
        plan.files.emplace_back(2, p.err_file);
    p.pid = spawn_program(plan);
    return p;
}

check_process check_test::run(const std::vector<std::string>& words,
                              const std::vector<std::string>& settings) {
    check_process p = start(words, settings);
    // After a timeout the child is killed and reaped here, so none outlives the test. The caller
    // still gets the process back, with status -1.
    if (!p.wait(60)) {
        kill(p.pid, SIGKILL);
        waitpid(p.pid, nullptr, 0);
        ADD_FAILURE() << "tormali-check did not end within 60 seconds";
    }
    return p;
}

std::vector<std::string> entries_of(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code error;
    // A missing directory sets error and yields an empty range. The order of entries is
    // unspecified, so callers should not rely on it.
    for (const auto& entry : fs::directory_iterator(dir, error)) names.push_back(entry.path().filename());
    return names;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // A final LF adds no empty line: "a\nb\n" gives two lines, while "a\n\nb" gives three. A CR
    // before the LF is kept.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}
