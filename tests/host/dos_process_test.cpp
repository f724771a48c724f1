// Child programs: where they are found, the words they get, what they
// inherit, how their end is reported, and how a stop ends them.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "host/dos.h"
#include "host/linux/linux_host.h"
#include "tests/host/dos_test_directory.h"
#include "tests/support/waits.h"

namespace {

// Shell-script stand-ins for the extractors and the scanner.
class run_and_wait_test : public dos_directory_test {
   protected:
    void SetUp() override {
        dos_directory_test::SetUp();
        log_ = path("log");
    }

    void make_stub(const std::string& name, const std::string& body, mode_t mode = 0755) {
        make_file(name, "#!/bin/sh\n" + body + "\n", mode);
    }
    // A stub that writes its id, its $0 and each of its words, one a line.
    void make_recorder(const std::string& name, const std::string& id, int code = 0) {
        make_stub(name, "printf '%s\\n' '" + id + "' \"$0\" \"$@\" > '" + log_ + "'\nexit " +
                            std::to_string(code));
    }
    std::vector<std::string> recorded() const {
        std::vector<std::string> lines;
        std::istringstream text(read("log"));
        for (std::string line; std::getline(text, line);) lines.push_back(line);
        return lines;
    }
    // The words the stub got, after its id and $0.
    std::vector<std::string> recorded_words() const {
        std::vector<std::string> lines = recorded();
        return lines.size() < 2 ? lines : std::vector<std::string>(lines.begin() + 2, lines.end());
    }
    int run(const char* program, const std::vector<std::string>& arguments) {
        std::vector<const char*> pointers;
        for (const std::string& argument : arguments) pointers.push_back(argument.c_str());
        return run_and_wait(program, pointers.data(), static_cast<int>(pointers.size()));
    }
    // The test's directory as a DOS path.
    std::string dos_directory() const {
        std::string dos = directory();
        for (char& c : dos)
            if (c == '/') c = '\\';
        return dos;
    }

    std::string log_;
};

TEST_F(run_and_wait_test, program_is_searched_as_dos_does) {
    struct search_case {
        const char* program;
        std::vector<std::string> files;  // a trailing / makes a directory
        std::string found;
    };
    const search_case cases[] = {
        {"tool", {"tool", "p1/tool"}, "tool"},
        {"tool", {"p1/TOOL.EXE", "p1/tool.com", "p1/Tool"}, "p1/Tool"},
        {"tool", {"p1/tool.exe", "p1/TOOL.COM", "p2/tool"}, "p1/TOOL.COM"},
        {"tool", {"p2/tool", "p1/Tool.Exe"}, "p1/Tool.Exe"},
        // A directory is not a program.
        {"tool", {"tool/", "TOOL.COM/", "p1/tool"}, "p1/tool"},
        // Trailing blanks of the name do not count, nor does its case.
        {"TOOL  ", {"p2/tool"}, "p2/tool"},
        {"tool", {"p2/tool.exe", "p3/tool"}, "p2/tool.exe"},
    };
    int number = 0;
    for (const search_case& c : cases) {
        std::string place = "case" + std::to_string(++number);
        make_directory(place);
        for (const char* sub : {"/p1", "/p2", "/p3"}) make_directory(place + sub);
        for (const std::string& file : c.files) {
            if (file.back() == '/') {
                make_directory(place + "/" + file.substr(0, file.size() - 1));
            } else {
                make_recorder(place + "/" + file, file);
            }
        }
        // An empty entry stands for the current directory, searched first anyway.
        setenv("PATH", (path(place + "/p1") + "::" + path(place + "/p2") + ":p3").c_str(), 1);
        ASSERT_EQ(chdir(path(place).c_str()), 0);
        unlink(log_.c_str());
        EXPECT_EQ(run(c.program, {}), 0) << place;
        std::vector<std::string> lines = recorded();
        ASSERT_GE(lines.size(), 2u) << place;
        EXPECT_EQ(lines[0], c.found) << place;
        // argv[0] is the path the program was run by.
        EXPECT_EQ(lines[1].substr(lines[1].size() - c.found.size()), c.found) << place;
        ASSERT_EQ(chdir(directory().c_str()), 0);
    }
}

TEST_F(run_and_wait_test, what_cannot_be_started_answers_minus_one) {
    make_directory("p1");
    make_directory("p2");
    setenv("PATH", (path("p1") + ":" + path("p2")).c_str(), 1);
    EXPECT_EQ(run("missing", {}), -1);
    EXPECT_EQ(run("", {}), -1);
    // The first file found is the program, even when it cannot be run.
    make_file("p1/notrun", "#!/bin/sh\nexit 0\n", 0644);
    make_recorder("p2/notrun", "p2");
    EXPECT_EQ(run("notrun", {}), -1);
    EXPECT_FALSE(exists("log"));
}

TEST_F(run_and_wait_test, words_reach_the_child_split_at_blanks_and_spelled_as_on_disk) {
    make_directory("Files");
    make_file("Files/X.ZIP");
    make_file("Files/Y.ARJ");
    make_directory("Work");
    make_recorder("tool", "tool");
    const std::string dos = dos_directory();
    const std::string host = directory();
    struct words_case {
        std::vector<std::string> arguments;
        std::vector<std::string> words;
    };
    const words_case cases[] = {
        {{"-q-", dos + "\\FILES\\x.zip", dos + "\\WORK"},
         {"-q-", host + "/Files/X.ZIP", host + "/Work"}},
        // The extraction target arrives as two words: where, and what.
        {{"e", "-ja", dos + "\\files\\Y.ARJ", dos + "\\WORK\\ *.*"},
         {"e", "-ja", host + "/Files/Y.ARJ", host + "/Work/", "*.*"}},
        // A missing last component keeps its spelling; no path stays as it was.
        {{dos + "\\work\\NEW.TXT", "a\\b", "two  words", ""},
         {host + "/Work/NEW.TXT", "a/b", "two", "words"}},
        {{}, {}},
    };
    for (const words_case& c : cases) {
        unlink(log_.c_str());
        EXPECT_EQ(run("tool", c.arguments), 0);
        EXPECT_EQ(recorded_words(), c.words) << c.words.size() << " words";
    }
}

TEST_F(run_and_wait_test, a_tail_longer_than_dos_holds_is_not_run) {
    make_recorder("tool", "tool");
    // One blank before each argument: 1 + 125 is exactly the limit.
    EXPECT_EQ(run("tool", {std::string(125, 'a')}), 0);
    EXPECT_EQ(recorded_words(), std::vector<std::string>{std::string(125, 'a')});
    unlink(log_.c_str());
    EXPECT_EQ(run("tool", {std::string(126, 'a')}), -1);
    EXPECT_EQ(run("tool", {std::string(62, 'a'), std::string(63, 'b')}), -1);
    EXPECT_FALSE(exists("log"));
    EXPECT_EQ(run("tool", {std::string(62, 'a'), std::string(62, 'b')}), 0);
}

TEST_F(run_and_wait_test, end_of_the_child_becomes_its_dos_status) {
    struct end_case {
        std::string body;
        int status;
    };
    const end_case cases[] = {
        {"exit 0", 0},
        {"exit 3", 3},
        {"exit 255", 255},
        {"kill -INT $$\nexit 9", 256},
        {"kill -KILL $$\nexit 9", 512},
        {"kill -SEGV $$\nexit 9", 512},
    };
    for (const end_case& c : cases) {
        make_stub("tool", c.body);
        EXPECT_EQ(run("tool", {}), c.status) << c.body;
    }
}

TEST_F(run_and_wait_test, child_gets_no_input_and_no_descriptor_of_the_door) {
    // Descriptors the door holds open without close-on-exec, as a caller's
    // connection would be.
    int held = open("/dev/null", O_RDONLY);
    int pipe_ends[2];
    ASSERT_GE(held, 3);
    ASSERT_EQ(pipe(pipe_ends), 0);
    make_stub("lister",
              "for f in /proc/$$/fd/*; do\n"
              "  [ -e \"$f\" ] || continue\n"          // the listing's own, closed by now
              "  [ \"$f\" -ef \"$0\" ] && continue\n"  // the shell's hold on this script
              "  echo \"${f##*/}\" >> '" +
                  log_ +
                  "'\n"
                  "done\n"
                  "[ /proc/$$/fd/0 -ef /dev/null ] && echo stdin-null >> '" +
                  log_ +
                  "'\n"
                  "exit 0");
    int status = run("lister", {});
    close(held);
    close(pipe_ends[0]);
    close(pipe_ends[1]);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(recorded(), (std::vector<std::string>{"0", "1", "2", "stdin-null"}));
}

// A stub that starts a grandchild, tells its pid, then asks the door to
// stop (as a BBS would, with SIGTERM) and waits.
TEST_F(run_and_wait_test, a_stop_ends_the_child_and_what_it_started) {
    linux_signals_install();
    struct stop_case {
        const char* title;
        const char* before;
    };
    const stop_case cases[] = {
        {"child that ends on SIGTERM", ""},
        {"child that ignores SIGTERM gets SIGKILL", "trap '' TERM\n"},
    };
    const stub_gate never(path("never"));
    for (const stop_case& c : cases) {
        linux_stop_forget();
        unlink(log_.c_str());
        make_stub("tool", std::string(c.before) + never.wait_command() + " &\necho $! > '" + log_ +
                              "'\nkill -TERM $PPID\nwait\nexit 0");
        int status = run("tool", {});
        linux_stop_forget();
        EXPECT_EQ(status, 512) << c.title;

        std::vector<std::string> lines = recorded();
        ASSERT_EQ(lines.size(), 1u) << c.title;
        pid_t grandchild = std::atoi(lines[0].c_str());
        ASSERT_GT(grandchild, 0);
        EXPECT_TRUE(ended_within(grandchild, 20)) << c.title << ": grandchild still runs";
    }
}

// The door's watch runs while the child does, and may end the door from
// there: dos_end_child then stops the child, and the wait never returns.
struct door_ended {};
int watch_passes = 0;
void watch_that_counts() {
    ++watch_passes;
}
void watch_that_ends_the_door() {
    if (++watch_passes < 3) return;
    dos_end_child();
    throw door_ended{};
}

TEST_F(run_and_wait_test, the_watch_runs_while_the_child_does_and_may_end_the_door) {
    linux_signals_install();
    static stub_gate* go = nullptr;
    stub_gate gate(path("go"));
    go = &gate;
    make_stub("tool", gate.wait_command() + "\nexit 4");
    watch_passes = 0;
    dos_set_child_watch([] {
        if (++watch_passes == 3) go->let_through();
    });
    EXPECT_EQ(run("tool", {}), 4);
    EXPECT_GE(watch_passes, 3);
    dos_set_child_watch(nullptr);

    const stub_gate never(path("never"));
    make_stub("tool", "echo $$ > '" + log_ + "'\n" + never.wait_command());
    watch_passes = 0;
    dos_set_child_watch(watch_that_ends_the_door);
    EXPECT_THROW(run("tool", {}), door_ended);
    dos_set_child_watch(nullptr);
    pid_t child = std::atoi(read("log").c_str());
    ASSERT_GT(child, 0);
    EXPECT_EQ(kill(child, 0), -1) << "the child was not stopped and reaped";
    // Nothing runs now: a second stop does nothing, and the next child runs.
    dos_end_child();
    dos_set_child_watch(watch_that_counts);
    make_recorder("tool", "after");
    EXPECT_EQ(run("tool", {}), 0);
    dos_set_child_watch(nullptr);
    ASSERT_FALSE(recorded().empty());
    EXPECT_EQ(recorded()[0], "after");
}

// A child whose work turns out not to be needed: cut short once the wake
// descriptor says so and the question answers yes; a no lets it end as
// ever, with the door's watch still making its passes.
bool answer_early = false;
int questions = 0;
bool done_early() {
    ++questions;
    return answer_early;
}

TEST_F(run_and_wait_test, a_child_no_longer_needed_is_cut_short) {
    linux_signals_install();
    const stub_gate never(path("never"));
    make_stub("tool", "echo $$ > '" + log_ + "'\n" + never.wait_command());
    int wake[2];
    ASSERT_EQ(pipe(wake), 0);
    ASSERT_EQ(write(wake[1], "x", 1), 1);
    answer_early = true;
    questions = 0;
    const char* const none[] = {nullptr};
    EXPECT_EQ(run_and_wait_until("tool", none, 0, wake[0], done_early), dos_cut_short);
    EXPECT_GE(questions, 1);
    // Cut short before it ran, or before it had written its id whole, it
    // left none.
    const pid_t child = exists("log") ? std::atoi(read("log").c_str()) : 0;
    if (child > 0) {
        EXPECT_EQ(kill(child, 0), -1) << "the child was not stopped and reaped";
    }

    // A no: the child runs to its end, its status is the answer, and the
    // door's watch goes on as with run_and_wait.
    answer_early = false;
    watch_passes = 0;
    dos_set_child_watch(watch_that_counts);
    make_stub("tool", "exit 6");
    EXPECT_EQ(run_and_wait_until("tool", none, 0, wake[0], done_early), 6);
    EXPECT_GE(watch_passes, 1);
    dos_set_child_watch(nullptr);
    // The next child is not cut short by what the last one was asked.
    make_recorder("tool", "after", 3);
    EXPECT_EQ(run("tool", {}), 3);
    close(wake[0]);
    close(wake[1]);
}

}  // namespace
