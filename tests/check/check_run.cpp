#include "tests/check/check_run.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace fs = std::filesystem;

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

std::string name_of(const std::string& setting) {
    return setting.substr(0, setting.find('='));
}

}  // namespace

bool check_process::wait(int seconds) {
    if (!ended_within(pid, seconds)) return false;
    int wait_status = 0;
    if (waitpid(pid, &wait_status, 0) != pid) return false;
    status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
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
    const std::string command =
        "sh '" + script + "' '" + archives + "' '" + TORMALI_SOURCE_DIR + "/tools' '" + TORMALI_SOURCE_DIR + "'";
    ASSERT_EQ(std::system(command.c_str()), 0)
        << "making the archives needs zip, arj and ClamAV's sigtool (tools/install-packages)";
}

void check_test::TearDownTestSuite() {
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
}

void check_test::SetUp() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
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
    const std::string dir = tmpdir.substr(0, tmpdir.rfind('/'));
    const int n = ++runs_;
    p.out_file = dir + "/out." + std::to_string(n);
    p.err_file = dir + "/err." + std::to_string(n);

    std::vector<std::string> all = base_settings(scratch);
    all.push_back("TMPDIR=" + tmpdir);
    all.push_back("TORMALI_CHECK_RECORD=" + record);
    for (const std::string& s : settings) {
        std::erase_if(all, [&](const std::string& a) { return name_of(a) == name_of(s); });
        // "NAME" alone: that variable unset.
        if (s.find('=') != std::string::npos) all.push_back(s);
    }
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        bool drop = false;
        for (const char* c : cleared) drop = drop || name_of(entry) == c;
        // A setting the test gives wins over the environment's.
        for (const std::string& a : all) drop = drop || name_of(entry) == name_of(a);
        if (!drop) environment.push_back(entry);
    }
    environment.insert(environment.end(), all.begin(), all.end());

    std::vector<std::string> argv_text = {TORMALI_CHECK_BINARY};
    argv_text.insert(argv_text.end(), words.begin(), words.end());
    std::vector<char*> argv, envp;
    for (std::string& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, p.out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (error_fd >= 0)
        posix_spawn_file_actions_adddup2(&actions, error_fd, 2);
    else
        posix_spawn_file_actions_addopen(&actions, 2, p.err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    EXPECT_EQ(posix_spawn(&p.pid, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    return p;
}

check_process check_test::run(const std::vector<std::string>& words,
                              const std::vector<std::string>& settings) {
    check_process p = start(words, settings);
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
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}
