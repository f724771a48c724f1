// What the scanner's answers mean, what a clamd.conf says, and which
// targets a DOS command line names.
#include "chain/scan_answer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "chain/clamd_conf.h"
#include "chain/scan_targets.h"
#include "chain/tool_report.h"

namespace fs = std::filesystem;

namespace {

// A finding counts as unscanned when its name says that the scanner could not look inside, as with
// encryption or an exceeded limit. Other heuristic names, such as Heuristics.Broken.Executable,
// remain viruses. A line of no known form is an error and never passes as ok: even "OK " with a
// trailing blank fails, and so does a finding with an empty name or one of two words.
TEST(scan_answer, each_kind_of_line) {
    const struct {
        const char* line;
        answer_kind kind;
        const char* name;
    } cases[] = {
        {"fd[7]: OK", answer_kind::ok, ""},
        {"/area/a.txt: OK", answer_kind::ok, ""},
        {"/area/empty: Empty file", answer_kind::ok, ""},
        {"stream: Win.Test.EICAR_HDB-1 FOUND", answer_kind::virus, "Win.Test.EICAR_HDB-1"},
        {"fd[7]: Heuristics.Encrypted.Zip FOUND", answer_kind::unscanned,
         "Heuristics.Encrypted.Zip"},
        {"fd[7]: Heuristics.Limits.Exceeded.MaxRecursion FOUND", answer_kind::unscanned,
         "Heuristics.Limits.Exceeded.MaxRecursion"},
        {"fd[7]: Heuristics.Broken.Executable FOUND", answer_kind::virus,
         "Heuristics.Broken.Executable"},
        {"INSTREAM size limit exceeded. ERROR", answer_kind::error, ""},
        {"fd[7]: lstat() failed: No such file or directory. ERROR", answer_kind::error, ""},
        {"/area/link: Symbolic link", answer_kind::error, ""},
        {"", answer_kind::error, ""},
        {"OK ", answer_kind::error, ""},
        {"fd[7]:  FOUND", answer_kind::error, ""},
        {"fd[7]: two words FOUND", answer_kind::error, ""},
        // A clean file whose name imitates a finding, and an infected one
        // whose name imitates a clean answer or an alert: the last ": " tells.
        {"/area/a: Eicar FOUND: OK", answer_kind::ok, ""},
        {"/area/b: OK: Eicar FOUND", answer_kind::virus, "Eicar"},
        {"/area/a: Heuristics.Encrypted.Zip FOUND: Eicar FOUND", answer_kind::virus, "Eicar"},
        {"/area/a: Eicar FOUND: Heuristics.Encrypted.Zip FOUND", answer_kind::unscanned,
         "Heuristics.Encrypted.Zip"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const scan_answer a = answer_parse(c.line);
        EXPECT_EQ(a.kind, c.kind);
        // The name is compared in the ok and error rows too: it must be empty there, so a rejected
        // "two words FOUND" leaves no partial name behind.
        EXPECT_EQ(a.name, c.name);
    }
}

TEST(scan_answer, session_ids_and_the_tally) {
    unsigned id = 0;
    std::string_view text;
    // The split is at the first ": ", so the answer keeps the colon of its own: id 12 and "fd[5]:
    // OK".
    ASSERT_TRUE(answer_split_id("12: fd[5]: OK", &id, &text));
    EXPECT_EQ(id, 12u);
    EXPECT_EQ(text, "fd[5]: OK");
    // Refused are a line without a number, an empty id, an id without its colon, and one of ten
    // digits, although 1234567890 would fit a 32-bit unsigned.
    for (const char* odd : {"UNKNOWN COMMAND", ": OK", "12 OK", "1234567890: OK"})
        EXPECT_FALSE(answer_split_id(odd, &id, &text)) << odd;

    answer_tally tally;
    for (const char* line :
         {"a: OK", "b: Eicar FOUND", "c: Heuristics.Encrypted.Zip FOUND", "d: Eicar FOUND",
          "e: Access denied. ERROR", "f: Other FOUND", "g: odd"})
        tally_add(&tally, answer_parse(line), line);
    // Every line counts as a file, whatever its answer, including the errors.
    EXPECT_EQ(tally.files, 7);
    EXPECT_TRUE(tally.virus && tally.unscanned && tally.error);
    // Names are kept once each, in the order first seen: the second Eicar adds nothing, and the
    // encrypted archive sets only the unscanned flag.
    EXPECT_EQ(tally.viruses, (std::vector<std::string>{"Eicar", "Other"}));
    // The whole line is kept, not just its message, and the later "g: odd" does not replace it.
    EXPECT_EQ(tally.first_error, "e: Access denied. ERROR");
}

TEST(clamd_conf, the_first_of_a_repeated_key_wins_as_in_clamd) {
    // Besides the repeated keys, the text has a commented key, blanks and a carriage return around
    // a value, a value with a blank inside, an unknown key and a key without a value. None of
    // these may disturb the other settings.
    const clamd_conf c = clamd_conf_parse(
        "# LocalSocket /commented\n"
        "LocalSocket /run/first.sock\n"
        "LocalSocket /run/second.sock\n"
        "  TCPSocket 3310  \r\n"
        "TCPAddr 10.0.0.5\n"
        "TCPAddr 10.0.0.6\n"
        "MaxRecursion 5\n"
        "MaxRecursion 9\n"
        "DatabaseDirectory /srv/clam db\n"
        "SelfCheck 0\n"
        "Unknown thing\n"
        "Lonely\n");
    EXPECT_EQ(c.local_socket, "/run/first.sock");
    EXPECT_EQ(c.tcp_port, 3310u);
    EXPECT_EQ(c.tcp_addr, "10.0.0.5");
    EXPECT_EQ(c.max_recursion, 5);
    EXPECT_EQ(c.database_dir, "/srv/clam db");
    // A written 0 is a value of its own and must not be taken for a missing key, which gives 600.
    EXPECT_EQ(c.self_check, 0);
    // Defaults, and numbers that are none.
    const clamd_conf d = clamd_conf_parse("TCPSocket 70000\nMaxRecursion many\n");
    // 70000 is above 65535, the highest TCP port, so the port stays 0 as if none were set.
    EXPECT_EQ(d.tcp_port, 0u);
    EXPECT_EQ(d.max_recursion, 17);
    EXPECT_EQ(d.database_dir, "/var/lib/clamav");
    EXPECT_EQ(d.self_check, 600);
}

TEST(scan_targets, the_dos_command_line_and_the_walk) {
    char made[] = "/tmp/tormali-scan-targets.XXXXXX";
    ASSERT_NE(mkdtemp(made), nullptr);
    const std::string dir = made;
    fs::create_directories(dir + "/area/sub/deeper");
    for (const char* file : {"/area/b.txt", "/area/a", "/area/sub/deeper/c"})
        std::ofstream(dir + file) << "x";
    // The link's target exists, so the walk has to list it for being a link and not for leading
    // nowhere.
    fs::create_symlink("/etc/passwd", dir + "/area/sub/link");
    // Opening a FIFO to read waits for a writer, so a walk that handed it on as a file could hang
    // the scan.
    ASSERT_EQ(mkfifo((dir + "/area/fifo").c_str(), 0600), 0);

    const struct {
        std::vector<std::string> args;
        std::vector<std::string> targets;  // empty: refused
    } cases[] = {
        {{"/nomem", dir + "/area/*.*"}, {dir + "/area"}},
        {{"/nomem", "/A", dir + "/area"}, {dir + "/area"}},
        {{"-v", dir + "/area/"}, {dir + "/area/"}},
        {{"area/*.*"}, {dir + "/area"}},
        {{"*.*"}, {dir + "/."}},
        {{"/nomem", dir + "/missing/*.*"}, {}},
        {{"/nomem"}, {}},
    };
    for (const auto& c : cases) {
        // back() needs at least one argument in each row; on an empty list it would be undefined.
        SCOPED_TRACE(c.args.back());
        std::vector<std::string> targets;
        std::string why;
        EXPECT_EQ(targets_parse(c.args, dir, &targets, &why), !c.targets.empty()) << why;
        if (!c.targets.empty()) {
            EXPECT_EQ(targets, c.targets);
        }
    }

    walk_outcome walk;
    targets_walk({dir + "/area"}, &walk);
    std::vector<std::string> files;
    for (const walked_file& f : walk.files) files.push_back(f.relative);
    // Names are relative to the target and sorted: b.txt was created before a but comes after it.
    EXPECT_EQ(files, (std::vector<std::string>{"a", "b.txt", "sub/deeper/c"}));
    EXPECT_EQ(walk.unscannable, (std::vector<std::string>{"fifo: a FIFO", "sub/link: a link"}));

    // A mark counts at the top only.
    EXPECT_FALSE(targets_marked({dir + "/area"}));
    fs::create_directory(dir + "/area/sub/tormali-incomplete.x");
    EXPECT_FALSE(targets_marked({dir + "/area"}));
    // The mark in sub is still there, so what turns the answer is this one, directly inside the
    // target.
    fs::create_directory(dir + "/area/tormali-incomplete.x");
    EXPECT_TRUE(targets_marked({dir + "/area"}));
    // Control bytes and bytes beyond ASCII are written as \x and two hex digits, so a file name
    // cannot send the terminal a sequence such as ESC [2J, which clears the screen. The two UTF-8
    // bytes of one letter are shown separately.
    EXPECT_EQ(targets_shown("a\x1b[2J\nb\xc3\xa9"), "a\\x1B[2J\\x0Ab\\xC3\\xA9");
    fs::remove_all(dir);
}

}  // namespace

namespace {

TEST(tool_report, the_scanners_lines_as_the_door_reads_them) {
    const std::string text =
        "reason=clamd at /run/a.sock does not answer; clamd at 10.0.0.5:3310 used\n"
        "engine=remote clamd\n"
        "daemon=10.0.0.5:3310\n"
        "database=ClamAV 1.4.6/27490/Wed Dec 24 09:25:02 2026\n"
        "virus=Eicar\nvirus=Eicar\nvirus=Other\n"
        "daemon=\n";
    // fmemopen wants a writable buffer, but mode "r" only reads it. The stream reads from text
    // itself, which must therefore outlive it.
    std::FILE* file = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    ASSERT_NE(file, nullptr);
    static tool_report report;
    read_tool_report(file, &report);
    std::fclose(file);
    EXPECT_STREQ(report.engine, "remote clamd");
    // An empty value is passed over: the daemon named stays.
    EXPECT_EQ(report.daemon, "10.0.0.5:3310");
    EXPECT_STREQ(report.database, "ClamAV 1.4.6/27490/Wed Dec 24 09:25:02 2026");
    // Three virus lines give two: the repeated Eicar is counted once.
    EXPECT_EQ(report.virus_count, 2);
    // The semicolon inside the value does not split it into two reasons.
    EXPECT_EQ(report.reason_count, 1);
}

}  // namespace
