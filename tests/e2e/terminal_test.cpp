// A DOOR32.SYS caller's terminal asked for its character set at session
// start: a UTF-8 one gets UTF-8 boxes, a code page 437 one or one that does
// not answer gets code page 437 without a long wait, keys typed meanwhile
// still reach the prompt, and a hand-off that says the character set
// is not asked.
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/door_run.h"

namespace {

const std::string esc = "\x1b";
const std::string question = "\r\xc3\xa9" + esc + "[6n";
const std::string erase_line = "\r        \r";
const std::string prompt = "\n\r Please enter the name of the file you want to test: " + esc + "[35m";
const std::string closing = "\n\r                      <Press any key to return to the BBS>";
// The title's first box corner and line, as each terminal is sent them.
const std::string utf8_box = "\u2553\u2500\u2500";
const std::string cp437_box = "\xd6\xc4\xc4";

// A DOOR32.SYS telnet caller on descriptor 3, no DORINFO1.DEF.
void use_door32(const door_node& node) {
    std::filesystem::remove(node.drop_dir + "/DORINFO1.DEF");
    node.write("drop/DOOR32.SYS",
               "2\r\n3\r\n38400\r\nSome BBS 1.0\r\n12\r\nJane Caller\r\nJANE\r\n100\r\n60\r\n1\r\n4\r\n");
}

// "question seen -> answer (or none) -> the title in the terminal's
// character set and the prompt, within a second of the question".
TEST(terminal, the_answer_decides_the_character_set_of_the_session) {
    const struct {
        const char* what;
        std::string answer;
        bool utf8;
    } cases[] = {
        {"a UTF-8 terminal: one column", esc + "[1;2R", true},
        {"a code page 437 terminal: two columns", esc + "[1;3R", false},
        {"no answer at all", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        door_node node;
        use_door32(node);
        socket_pair line;
        door_process door;
        door.start(node, {{3, line.door}}, {});
        line.close_door_end();

        std::string seen;
        ASSERT_TRUE(read_until(line.caller, question, 10, &seen)) << shown(seen);
        if (!c.answer.empty()) write_all(line.caller, c.answer);
        const size_t after_question = seen.size();
        ASSERT_TRUE(read_until(line.caller, prompt, 1.0, &seen)) << shown(seen);
        const std::string rest = seen.substr(after_question);
        EXPECT_EQ(shown(rest.substr(0, erase_line.size())), shown(erase_line));
        EXPECT_NE(rest.find(c.utf8 ? utf8_box : cp437_box), std::string::npos) << shown(rest);
        EXPECT_EQ(rest.find(c.utf8 ? cp437_box : utf8_box), std::string::npos) << shown(rest);
        EXPECT_EQ(rest.find('\x0c') == std::string::npos, c.utf8) << "a form feed only to code page 437";
        shutdown(line.caller, SHUT_RDWR);
        EXPECT_EQ(door.wait_exit(10), 1);
    }
}

// "clean.zip and Enter typed before the answer -> the name is tested, the
// answer's bytes never reach the prompt".
TEST(terminal, keys_typed_before_the_answer_reach_the_prompt) {
    door_node node;
    use_door32(node);
    socket_pair line;
    door_process door;
    door.start(node, {{3, line.door}}, {});
    line.close_door_end();

    std::string seen;
    ASSERT_TRUE(read_until(line.caller, question, 10, &seen)) << shown(seen);
    write_all(line.caller, "clean.zip\r" + esc + "[1;2R");
    ASSERT_TRUE(read_until(line.caller, closing, 10, &seen)) << shown(seen);
    write_all(line.caller, "x");
    EXPECT_EQ(door.wait_exit(10), 0);
    EXPECT_NE(seen.find(prompt + "clean.zip\n\r"), std::string::npos) << shown(seen);
    EXPECT_NE(seen.find(utf8_box), std::string::npos) << "the answer still counted";
    EXPECT_EQ(node.read("pkunzip.args"), "-q-\n" + node.file_area + "/CLEAN.ZIP\n" + node.work_dir + "\n");
}

// Where the hand-off or the port says the character set, the first bytes
// after the telnet offer are the session's own.
TEST(terminal, nothing_is_asked_where_the_character_set_is_said) {
    const struct {
        const char* what;
        bool door32;
        std::string door_com1;
        std::string box;
    } cases[] = {
        {"DORINFO1.DEF on a telnet end", false, "DOOR_COM1=fd:3,telnet", cp437_box},
        {"DOOR32.SYS with ,cp437", true, "DOOR_COM1=fd:3,telnet,cp437", cp437_box},
        {"DOOR32.SYS with ,utf8", true, "DOOR_COM1=fd:3,telnet,utf8", utf8_box},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        door_node node;
        if (c.door32) use_door32(node);
        socket_pair line;
        door_process door;
        door.start(node, {{3, line.door}}, {c.door_com1});
        line.close_door_end();
        std::string seen;
        ASSERT_TRUE(read_until(line.caller, prompt, 10, &seen)) << shown(seen);
        EXPECT_EQ(seen.find("[6n"), std::string::npos) << shown(seen);
        EXPECT_NE(seen.find(c.box), std::string::npos) << shown(seen);
        shutdown(line.caller, SHUT_RDWR);
        EXPECT_EQ(door.wait_exit(10), 1);
    }
}

}  // namespace
