// tormali-check -r over a small file area: every verdict right, the worst
// exit status, the summary's counts and names, names shown harmless, the
// progress only on a terminal, more jobs than files, and a stop that ends
// every job and leaves nothing behind.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>

#include "tests/check/check_run.h"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// A name that would recolour the screen and, as the 8-bit CSI, clear it.
const std::string hostile = "RED\x1b[31m\x9b" "2J.ZIP";
// The same name as the report prints it: each control byte becomes four plain characters, so ESC
// reads \x1B.
const std::string hostile_shown = "RED\\x1B[31m\\x9B2J.ZIP";

// Five files to test and two entries to skip. The tests below count on exactly this: three clean,
// one infected, one not checked. A file added here changes the numbers in the summary, the JSON
// and the record.
class sweep_test : public check_test {
   protected:
    std::string area;

    // The area: clean, infected, and EICAR locked in a ZIP inside a ZIP,
    // in subdirectories; a link and a FIFO to be skipped.
    void SetUp() override {
        check_test::SetUp();
        // Beside tmpdir and not in it, so that a look into tmpdir after a run shows only what the
        // run left there.
        area = tmpdir.substr(0, tmpdir.rfind('/')) + "/area";
        fs::create_directories(area + "/games/old");
        fs::copy_file(archive("CLEAN.ZIP"), area + "/games/CLEAN.ZIP");
        fs::copy_file(archive("CLEAN.ARJ"), area + "/games/old/CLEAN.ARJ");
        fs::copy_file(archive("EICAR.ZIP"), area + "/games/old/EICAR.ZIP");
        fs::copy_file(archive("CLEAN.ZIP"), area + "/" + hostile);
        // zip runs inside the area so that the member has a bare name, and the inner archive is
        // removed afterwards, or it would be swept as a sixth file.
        const std::string nest = "cd '" + area + "' && cp '" + archive("SECRET.ZIP") +
                                 "' . && zip -q NESTED.ZIP SECRET.ZIP && rm SECRET.ZIP";
        ASSERT_EQ(std::system(nest.c_str()), 0);
        // The target is infected: a sweep that followed the link would report two infected files
        // instead of one.
        fs::create_symlink(archive("EICAR.ZIP"), area + "/LINK.ZIP");
        ASSERT_EQ(mkfifo((area + "/PIPE").c_str(), 0600), 0);
    }
};

// The verdict of each line, by the file it names.
std::map<std::string, std::string> verdicts(const std::string& out) {
    // Keyed by the path as printed, so the order in which parallel jobs finish does not matter. A
    // path printed twice leaves one entry.
    std::map<std::string, std::string> by_file;
    for (const std::string& line : lines_of(out)) {
        const size_t colon = line.find(": ");
        // Splits at the first ": ", so "/a/X.ZIP: clean" gives "/a/X.ZIP" and "clean". The
        // summary's lines hold ": " too, and are told apart by their indent or by "Swept "; its
        // headings end in a bare colon and never match.
        if (colon != std::string::npos && line[0] != ' ' && !line.starts_with("Swept ")) by_file[line.substr(0, colon)] = line.substr(colon + 2);
    }
    return by_file;
}

TEST_F(sweep_test, every_file_gets_its_verdict_and_the_summary_counts_them) {
    const check_process p = run({"-r", "-j", "3", area});
    EXPECT_EQ(p.status, 1) << p.err;
    const auto by_file = verdicts(p.out);
    // at throws when the path has no line, so a file left out of the report fails the test too.
    EXPECT_EQ(by_file.at(area + "/games/CLEAN.ZIP"), "clean");
    EXPECT_EQ(by_file.at(area + "/games/old/CLEAN.ARJ"), "clean");
    EXPECT_TRUE(by_file.at(area + "/games/old/EICAR.ZIP").starts_with("virus Tormali.Test.EICAR-"));
    EXPECT_TRUE(by_file.at(area + "/NESTED.ZIP").starts_with("not checked: ")) << by_file.at(area + "/NESTED.ZIP");
    EXPECT_EQ(by_file.at(area + "/" + hostile_shown), "clean");
    EXPECT_EQ(by_file.count(area + "/LINK.ZIP"), 0u);
    EXPECT_EQ(p.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(p.out.find('\x9b'), std::string::npos);
    EXPECT_NE(p.out.find("Swept 5 files in "), std::string::npos) << p.out;
    // The skipped entries are counted apart: 3 + 1 + 1 makes the five files swept, and the link
    // and the FIFO are the 2.
    EXPECT_NE(p.out.find(": 3 clean, 1 infected, 1 not checked, 2 skipped\n"), std::string::npos) << p.out;
    EXPECT_NE(p.out.find("Infected:\n  " + area + "/games/old/EICAR.ZIP: Tormali.Test.EICAR-"), std::string::npos);
    EXPECT_NE(p.out.find("Not checked:\n  " + area + "/NESTED.ZIP: "), std::string::npos);
    EXPECT_NE(p.err.find(area + "/LINK.ZIP: skipped: a link, not followed"), std::string::npos) << p.err;
    EXPECT_NE(p.err.find(area + "/PIPE: skipped: not a regular file"), std::string::npos) << p.err;
    EXPECT_EQ(entries_of(tmpdir), std::vector<std::string>{});
    // One line for each file tested; what was skipped leaves none.
    EXPECT_EQ(lines_of(read_file(record)).size(), 5u);
}

TEST_F(sweep_test, json_gives_each_files_record_and_the_summary_last) {
    const check_process p = run({"-r", "--json", area});
    EXPECT_EQ(p.status, 1);
    const std::vector<std::string> lines = lines_of(p.out);
    ASSERT_EQ(lines.size(), 6u) << p.out;
    std::map<std::string, std::string> by_file;
    // Stops before the last line, which is the summary and has no "archive".
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        const json object = json::parse(lines[i]);
        by_file[object["archive"]] = object["verdict"];
    }
    EXPECT_EQ(by_file[area + "/games/old/EICAR.ZIP"], "virus");
    EXPECT_EQ(by_file[area + "/NESTED.ZIP"], "not checked");
    EXPECT_EQ(by_file[area + "/games/CLEAN.ZIP"], "clean");
    const json summary = json::parse(lines.back())["summary"];
    EXPECT_EQ(summary["files"], 5);
    EXPECT_EQ(summary["clean"], 3);
    EXPECT_EQ(summary["infected"], 1);
    EXPECT_EQ(summary["not_checked"], 1);
    EXPECT_EQ(summary["skipped"], 2);
    EXPECT_EQ(summary["infected_files"][0]["archive"], area + "/games/old/EICAR.ZIP");
    EXPECT_TRUE(summary["infected_files"][0]["viruses"][0].get<std::string>().starts_with("Tormali.Test.EICAR-"));
    EXPECT_EQ(summary["not_checked_files"][0]["archive"], area + "/NESTED.ZIP");
    EXPECT_FALSE(summary["not_checked_files"][0]["why"].empty());
}

TEST_F(sweep_test, the_worst_verdict_is_the_exit_status) {
    // The worst is not the highest number: infected (1) outranks not checked (2), which outranks
    // clean (0). The last case holds both a 2 and a 1 and must end with 1.
    const struct {
        std::vector<std::string> files;
        int status;
    } cases[] = {
        {{"games/CLEAN.ZIP", "games/old/CLEAN.ARJ"}, 0},
        {{"games/CLEAN.ZIP", "NESTED.ZIP"}, 2},
        {{"NESTED.ZIP", "games/old/EICAR.ZIP"}, 1},
    };
    for (const auto& c : cases) {
        const std::string dir = tmpdir.substr(0, tmpdir.rfind('/')) + "/case";
        // The cases reuse one directory, and a file left from the case before would change the
        // status.
        fs::remove_all(dir);
        fs::create_directory(dir);
        for (const std::string& f : c.files) fs::copy_file(area + "/" + f, dir + "/" + fs::path(f).filename().string());
        const check_process p = run({"-r", dir});
        EXPECT_EQ(p.status, c.status) << p.out;
    }
    // A directory that is not there hides what it would hold.
    EXPECT_EQ(run({"-r", area + "/none"}).status, 2);
}

TEST_F(sweep_test, more_jobs_than_files_tests_each_once) {
    const std::string dir = area + "/games";
    const check_process p = run({"-r", "-j16", dir});
    EXPECT_EQ(p.status, 1) << p.err;
    // The map would hide a file tested twice, so the summary's count and the record's number of
    // lines are checked as well.
    EXPECT_EQ(verdicts(p.out).size(), 3u) << p.out;
    EXPECT_NE(p.out.find("Swept 3 files in "), std::string::npos) << p.out;
    EXPECT_EQ(lines_of(read_file(record)).size(), 3u);
}

TEST_F(sweep_test, progress_is_drawn_on_a_terminal_only) {
    // On a pipe or file: none of it.
    const check_process plain = run({"-r", "-j", "2", area + "/games"});
    EXPECT_EQ(plain.err.find("files/s"), std::string::npos) << plain.err;
    EXPECT_EQ(plain.err.find('\r'), std::string::npos);

    int terminal = -1, tty = -1;
    ASSERT_EQ(openpty(&terminal, &tty, nullptr, nullptr, nullptr), 0);
    check_process p = start({"-r", "-j", "2", area + "/games"}, {}, tty);
    // The test's own copy has to go, or the terminal would still have an open end after the run
    // and the loop below would not see it finish.
    close(tty);
    std::string seen;
    char chunk[4096];
    // Read until the terminal's end sees no writer left.
    for (;;) {
        struct pollfd ready = {terminal, POLLIN, 0};
        // A minute without output ends the reading, so a run that hangs fails the test instead of
        // blocking it.
        if (poll(&ready, 1, 60'000) != 1) break;
        const ssize_t got = read(terminal, chunk, sizeof chunk);
        // On Linux the read fails with EIO, rather than returning 0, once the last holder of the
        // other end has closed it.
        if (got <= 0) break;
        seen.append(chunk, static_cast<size_t>(got));
    }
    close(terminal);
    ASSERT_TRUE(p.wait(30));
    EXPECT_EQ(p.status, 1);
    // Return to the line's start, erase to its end, then draw: the count has reached all three
    // files.
    EXPECT_NE(seen.find("\r\x1b[K[3/3] "), std::string::npos) << seen;
    EXPECT_NE(seen.find(" files/s "), std::string::npos);
    // Erased before the end: the last thing drawn is the erase.
    EXPECT_TRUE(seen.ends_with("\r\x1b[K")) << seen;
}

TEST_F(sweep_test, a_stop_ends_every_job_and_leaves_nothing) {
    const std::string dir = tmpdir.substr(0, tmpdir.rfind('/'));
    const std::string fifo = dir + "/running";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opened for both directions, so neither this open nor the stub's waits for a partner, and the
    // fifo never reads as ended between two stubs.
    const int fifo_fd = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(fifo_fd, 0);
    // An unzip that says it runs, with its process id, and hangs until
    // stopped in a read of a fifo it holds open at both ends, where no byte
    // and no end of file ever come.
    const std::string stub = dir + "/unzip";
    {
        std::FILE* f = std::fopen(stub.c_str(), "w");
        // The stub's process id in the fifo's name keeps two jobs from colliding. The name is
        // removed once descriptor 3 is open, and the id is told only after that. read is built
        // into the shell, so the process that hangs is the one whose id was told.
        std::fprintf(f,
                     "#!/bin/sh\nhold=\"$0.hold.$$\"\nmkfifo \"$hold\" && exec 3<>\"$hold\" && rm -f \"$hold\"\n"
                     "echo $$ >'%s'\nread -r never <&3\n",
                     fifo.c_str());
        std::fclose(f);
        chmod(stub.c_str(), 0700);
    }
    const std::string zips = dir + "/zips";
    fs::create_directory(zips);
    // Three files for two jobs: when both tools hang, one file has not been started, so the stop
    // also has to keep it from being tested.
    for (const char* name : {"A.ZIP", "B.ZIP", "C.ZIP"}) fs::copy_file(archive("CLEAN.ZIP"), zips + "/" + name);
    check_process p = start({"-r", "-j", "2", zips}, {"TORMALI_UNZIP=" + stub});
    std::vector<int> tools;
    std::string said;
    // The stop is sent only when both jobs are known to have a tool running.
    while (tools.size() < 2) {
        struct pollfd ready = {fifo_fd, POLLIN, 0};
        ASSERT_EQ(poll(&ready, 1, 30'000), 1) << "the jobs did not start their tools";
        char buffer[64];
        const ssize_t got = read(fifo_fd, buffer, sizeof buffer);
        if (got > 0) said.append(buffer, static_cast<size_t>(got));
        // One read may bring two ids or part of one. From "4101\n41" this takes 4101 and keeps
        // "41" until the rest arrives.
        for (size_t end; (end = said.find('\n')) != std::string::npos; said.erase(0, end + 1)) {
            // The tools are not this test's children, so it cannot wait for them. A pidfd becomes
            // readable when its process ends, and it still means that process if the number is
            // used again.
            const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, std::atoi(said.c_str()), 0));
            ASSERT_GE(pidfd, 0);
            tools.push_back(pidfd);
        }
    }
    ASSERT_EQ(kill(p.pid, SIGTERM), 0);
    ASSERT_TRUE(p.wait(30)) << "the sweep did not end after the stop";
    EXPECT_EQ(p.status, 128 + SIGTERM);
    for (int pidfd : tools) {
        struct pollfd ended = {pidfd, POLLIN, 0};
        EXPECT_EQ(poll(&ended, 1, 10'000), 1) << "a job's tool was not stopped";
        close(pidfd);
    }
    EXPECT_EQ(entries_of(tmpdir), std::vector<std::string>{});
    // Both jobs were stopped within their first file, so there is no verdict to print, and no
    // summary of a sweep cut short.
    EXPECT_EQ(p.out, "");
    close(fifo_fd);
}

// On check_test, as neither call needs the file area.
TEST_F(check_test, help_in_json_is_one_object_with_the_usage_and_options) {
    const check_process p = run({"--help", "--json"});
    EXPECT_EQ(p.status, 0);
    const json help = json::parse(p.out);
    EXPECT_EQ(help["usage"].size(), 2u);
    EXPECT_FALSE(help["options"].empty());
    // A wrong call has a status of its own, apart from the 0, 1 and 2 of the verdicts.
    EXPECT_EQ(run({"-j", "2", archive("CLEAN.ZIP")}).status, 3) << "-j without -r";
}

}  // namespace
