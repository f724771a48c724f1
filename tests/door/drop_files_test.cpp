// The drop files as BBSes write them: DORINFO1.DEF lines into the session
// record, EXITINFO.BBS read and written back without losing a byte.
#include "door/drop_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "door/door_control.h"
#include "tests/support/test_support.h"

namespace {

// Compared with the whole of stdout, so the empty line at the end is part of the message.
const std::string missing_message =
    "Critical Error [door]: Door caller information file missing.\n\n";
// Used for a DORINFO1.DEF that is too short. A bad DOOR32.SYS gives the same first line, followed
// by the line number and the reason; see door32_refused.
const std::string invalid_message =
    "Critical Error [door]: Invalid door caller information file\n\n";

// ---- join_path and the counted strings --------------------------------------

TEST(join_path, puts_one_backslash_between_directory_and_name) {
    struct row {
        std::string directory, name, expected;
    };
    // An empty directory gives the bare name, since a backslash in front would point to the root.
    // In the last row the directory alone overfills the buffer: capacity - 1 characters and the
    // NUL fit, and the separator and the name are lost.
    const row rows[] = {
        {"C:\\BBS", "DORINFO1.DEF", "C:\\BBS\\DORINFO1.DEF"},
        {"C:\\BBS\\", "DORINFO1.DEF", "C:\\BBS\\DORINFO1.DEF"},
        {".\\", "DORINFO1.DEF", ".\\DORINFO1.DEF"},
        {"", "DORINFO1.DEF", "DORINFO1.DEF"},
        // Longer than the buffer: cut, never written past.
        {std::string(100, 'D'), "X", std::string(join_path_capacity - 1, 'D')},
    };
    for (const row& r : rows) {
        EXPECT_EQ(join_path(r.directory.c_str(), r.name.c_str()), r.expected) << r.directory;
    }
}

TEST(counted_strings, length_byte_to_nul_terminated) {
    struct row {
        std::string counted;
        // The most characters the field holds, not counting the length byte.
        int n;
        std::string expected;
    };
    // The literals are split after the length byte because a \x escape takes in every hex digit
    // that follows: "\x03abc" would be read as one character. Strings that hold a NUL are given
    // their size, or they would end at it.
    const row rows[] = {
        {std::string("\x03"
                     "abc"),
         5, "abc"},
        {std::string("\x05"
                     "abcde"),
         5, "abcde"},
        {std::string("\x06"
                     "abcdef"),
         5, ""},  // longer than the field: empty
        {std::string("\xFF"
                     "abcdef"),
         5, ""},
        {std::string("\x04"
                     "ab\0d",
                     5),
         5, "ab"},  // a NUL inside ends it
        {std::string("\x00", 1), 5, ""},
    };
    for (const row& r : rows) {
        // Filled with 'Z' so that a missing terminator shows up in the result instead of passing
        // by luck.
        std::vector<char> destination(r.n + 1, 'Z');  // exactly the field's array
        // Exactly as long as the row's bytes. The row with length 255 has six characters behind
        // it, so the length must be judged before anything is copied.
        std::vector<unsigned char> source(r.counted.begin(), r.counted.end());
        counted_to_string(destination.data(), source.data(), r.n);
        EXPECT_EQ(std::string(destination.data()), r.expected) << shown(r.counted);
    }
}

TEST(counted_strings, nul_terminated_to_length_byte_leaves_the_rest_of_the_field) {
    struct row {
        std::string source;
        int n;
        std::string expected_field;
    };
    // The dots are the field's old content. "abc" in a field of 5 writes four bytes and leaves two
    // dots, and the empty string writes nothing but its length 0. Kept in one byte, 260 would
    // become 4; the length is cut to the field's 35 (0x23) first.
    const row rows[] = {
        {"abc", 5,
         std::string("\x03"
                     "abc..")},
        {"abcde", 5,
         std::string("\x05"
                     "abcde")},
        {"abcdefg", 5,
         std::string("\x05"
                     "abcde")},
        {"", 5, std::string("\x00.....", 6)},
        // Past 255 characters the length does not wrap round.
        {std::string(260, 'x'), 35, "\x23" + std::string(35, 'x')},
    };
    for (const row& r : rows) {
        // One length byte and n characters, filled with dots so that each byte the function leaves
        // alone can be seen in the comparison.
        std::vector<unsigned char> field(r.n + 1, '.');
        string_to_counted(field.data(), r.n, r.source.c_str());
        EXPECT_EQ(std::string(field.begin(), field.end()), r.expected_field) << r.source.size();
    }
}

// ---- DORINFO1.DEF ------------------------------------------------------------

// A DORINFO1.DEF as BBSes write it.
std::vector<std::string> bbs_lines() {
    return {"TEST BBS",  "JOHN", "SYSOP", "COM2", "2400 BAUD,N,8,1", " 0", "JANE", "CALLER",
            "SOMEWHERE", "1",    "100",   "60"};
}

// The last line gets its line end too; a test that wants it without one has to cut it off.
std::string joined(const std::vector<std::string>& lines, const std::string& line_end) {
    std::string text;
    for (const std::string& line : lines) text += line + line_end;
    return text;
}

class dorinfo : public door_test {
   protected:
    void write_dorinfo(const std::vector<std::string>& lines,
                       const std::string& line_end = "\r\n") {
        write_file(path("DORINFO1.DEF"), joined(lines, line_end));
    }
};

TEST_F(dorinfo, fills_port_speed_graphics_and_minutes_with_either_line_end) {
    for (const char* line_end : {"\r\n", "\n"}) {
        SCOPED_TRACE(shown(line_end));
        // The session record is global, so values left by the first round would hide a field the
        // second one failed to fill.
        reset_program_state();
        write_dorinfo(bbs_lines(), line_end);
        read_drop_files();
        // The test names no directory, and the reader then uses the current one.
        EXPECT_STREQ(drop_files.drop_file_dir_in_use, ".\\");
        // The port number counts from 0, so COM2 is 1.
        EXPECT_EQ(door_control.port_number, 1);
        EXPECT_EQ(door_control.baud_rate, 2400);
        EXPECT_EQ(door_control.user_ansi, 1);
        EXPECT_EQ(door_control.time_left, 60);
        EXPECT_EQ(door_control.session_minutes, 60);
        EXPECT_EQ(door_control.exitinfo_read, 0);
        EXPECT_EQ(fake_host.stdout_text, "");
    }
}

TEST_F(dorinfo, each_used_line_is_read_as_the_bbs_wrote_it) {
    // Any value no row expects from a number would do. Finding it again afterwards shows that the
    // field was left alone, not set to 0.
    constexpr int speed_before = 4321;  // what line 5 without a number keeps
    struct row {
        int line;
        std::string text;
        int expected;
    };
    // COM0 becomes -1, as ports count from 0. In 16 bits both 65836 and 4294967596 would wrap to
    // 300, a real speed, so they are held at 65535. For the graphics line only "0" turns ANSI off,
    // and even an empty line leaves it on. The minutes may have blanks before and text after the
    // number.
    const row rows[] = {
        {4, "COM1", 0},
        {4, "COM2", 1},
        {4, "COM0", -1},
        {5, "2400", 2400},
        {5, "19200 BAUD-R", 19200},
        {5, "  9600 BAUD,N,8,1", 9600},
        {5, "0 BAUD", 0},
        {5, "BAUD", speed_before},
        {5, "", speed_before},
        // Too large for the field, or negative: a rate session start refuses,
        // never one that wrapped into a real speed.
        {5, "65836 BAUD", 65535},
        {5, "4294967596", 65535},
        {5, "-300", 65535},
        {10, "0", 0},
        {10, "1", 1},
        {10, "2", 1},
        {10, "", 1},
        {12, "0", 0},
        {12, "-5", -5},
        {12, "  +42", 42},
        {12, "\t 17 minutes", 17},
        {12, "none", 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE("line " + std::to_string(r.line) + " \"" + shown(r.text) + "\"");
        reset_program_state();
        // Set after the reset, which would otherwise wipe it.
        door_control.baud_rate = speed_before;
        std::vector<std::string> lines = bbs_lines();
        // The rows count lines from 1, the vector from 0.
        lines[r.line - 1] = r.text;
        write_dorinfo(lines);
        read_drop_files();
        switch (r.line) {
            case 4:
                EXPECT_EQ(door_control.port_number, r.expected);
                break;
            case 5:
                EXPECT_EQ(door_control.baud_rate, r.expected);
                break;
            case 10:
                EXPECT_EQ(door_control.user_ansi, r.expected);
                break;
            case 12:
                EXPECT_EQ(door_control.time_left, r.expected);
                EXPECT_EQ(door_control.session_minutes, r.expected);
                break;
        }
    }
}

TEST_F(dorinfo, missing_or_short_file_stops_with_errorlevel_zero) {
    struct row {
        const char* what;
        bool present;
        std::string text;
        std::string message;
    };
    // Without its last line the file lacks the minutes, the last line the door uses.
    std::vector<std::string> eleven = bbs_lines();
    eleven.pop_back();
    const row rows[] = {
        {"missing", false, "", missing_message},
        {"eleven lines", true, joined(eleven, "\r\n"), invalid_message},
        {"empty", true, "", invalid_message},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        reset_program_state();
        // The directory is shared by the rows, so a file left there would make the "missing" row
        // find one.
        std::filesystem::remove(path("DORINFO1.DEF"));
        if (r.present) write_file(path("DORINFO1.DEF"), r.text);
        // The reader ends the program on these files; exit_code_of catches that and hands back the
        // exit code, so that the test can go on.
        EXPECT_EQ(exit_code_of([] { read_drop_files(); }), 0);
        EXPECT_EQ(fake_host.stdout_text, r.message);
    }
}

TEST_F(dorinfo, last_line_needs_no_newline_and_later_lines_are_ignored) {
    std::vector<std::string> lines = bbs_lines();
    lines[11] = "45";
    std::string text = joined(lines, "\r\n");
    // Takes off the final CR LF, so the file ends right after "45".
    text.resize(text.size() - 2);
    write_file(path("DORINFO1.DEF"), text);
    read_drop_files();
    EXPECT_EQ(door_control.time_left, 45);

    reset_program_state();
    write_file(path("DORINFO1.DEF"), joined(bbs_lines(), "\r\n") + "COM9\r\n\x1A");
    read_drop_files();
    EXPECT_EQ(door_control.time_left, 60);
}

TEST_F(dorinfo, long_line_is_read_in_pieces_that_shift_the_later_lines) {
    // Lines are read 254 characters at a time (79 for line 6), the CR of
    // CR LF not counted; a longer line spills into the next read.
    struct row {
        int line;
        int length;
        bool shifts;
    };
    const row rows[] = {
        {1, 300, true}, {1, 254, true}, {1, 253, false},
        {6, 100, true}, {6, 79, true},  {6, 78, false},
    };
    for (const char* line_end : {"\r\n", "\n"}) {
        for (const row& r : rows) {
            SCOPED_TRACE("line " + std::to_string(r.line) + " of " + std::to_string(r.length) +
                         " " + shown(line_end));
            std::vector<std::string> lines = bbs_lines();
            lines[r.line - 1] = std::string(r.length, 'X');

            reset_program_state();
            write_dorinfo(lines, line_end);
            read_drop_files();
            EXPECT_EQ(door_control.time_left, r.shifts ? 100 : 60);  // line 11 or line 12

            // The spilled piece counts as a line: eleven lines are then enough.
            reset_program_state();
            lines.pop_back();
            write_dorinfo(lines, line_end);
            if (r.shifts) {
                read_drop_files();
                EXPECT_EQ(door_control.time_left, 100);
            } else {
                EXPECT_EQ(exit_code_of([] { read_drop_files(); }), 0);
                EXPECT_EQ(fake_host.stdout_text, invalid_message);
            }
        }
    }
}

// ---- DOOR32.SYS --------------------------------------------------------------

// A DOOR32.SYS as a telnet BBS writes it.
std::vector<std::string> door32_lines() {
    // The tests below change single lines by index, which is the line number less one: 0 the comm
    // type, 1 the handle, 2 the rate, 5 the name, 8 the minutes, 9 the emulation. The eleventh and
    // last line is the node.
    return {"2", "7", "115200", "Some BBS 1.0", "12", "Jane Caller", "JANE", "100", "45", "1", "3"};
}

// The reason stands between the general message and the closing empty line, so the line number is
// part of what the tests compare.
std::string door32_refused(int line, const std::string& why) {
    return "Critical Error [door]: Invalid door caller information file\nDOOR32.SYS line " +
           std::to_string(line) + ": " + why + "\n\n";
}

class door32 : public dorinfo {
   protected:
    void SetUp() override {
        dorinfo::SetUp();
        // DORINFO1.DEF goes first when both are there, so with one in place DOOR32.SYS would not
        // be read.
        std::filesystem::remove(path("DORINFO1.DEF"));
    }
    void write_door32(const std::vector<std::string>& lines, const std::string& line_end = "\r\n",
                      const char* name = "DOOR32.SYS") {
        write_file(path(name), joined(lines, line_end));
    }
};

TEST_F(door32, fills_the_connection_the_caller_and_the_minutes_in_either_spelling) {
    for (const char* name : {"DOOR32.SYS", "door32.sys"}) {
        for (const char* line_end : {"\r\n", "\n"}) {
            SCOPED_TRACE(std::string(name) + " " + shown(line_end));
            reset_program_state();
            // Both spellings go, so that the file found is the one this round wrote and not a
            // leftover from the round before.
            std::filesystem::remove(path("DOOR32.SYS"));
            std::filesystem::remove(path("door32.sys"));
            write_door32(door32_lines(), line_end, name);
            read_drop_files();
            EXPECT_EQ(door_control.door32_read, 1);
            EXPECT_EQ(door_control.comm_type, comm_type_telnet);
            EXPECT_EQ(door_control.comm_handle, 7);
            EXPECT_EQ(door_control.baud_rate, 0xFFFF) << "115200 does not fit: kept as too large";
            // DOOR32.SYS brings a handle in place of a COM port, so the port stays 0.
            EXPECT_EQ(door_control.port_number, 0);
            EXPECT_STREQ(door_control.user_name, "Jane Caller");
            EXPECT_STREQ(door_control.user_handle, "JANE");
            EXPECT_EQ(door_control.security_level, 100);
            EXPECT_EQ(door_control.time_left, 45);
            EXPECT_EQ(door_control.session_minutes, 45);
            EXPECT_EQ(door_control.user_ansi, 1);
            EXPECT_EQ(door_control.user_avatar, 0);
            EXPECT_EQ(door_control.node_number, 3);
            EXPECT_EQ(fake_host.stdout_text, "");
        }
    }
}

// Names longer than the field are cut to its 35 bytes; a UTF-8 one between
// two characters, so the record still reads UTF-8, and a code page 437 one
// at the byte, whatever that byte is.
TEST_F(door32, a_long_name_is_cut_to_its_field_and_a_utf8_one_between_characters) {
    // One character of two bytes, so a cut at a fixed byte can fall in its middle.
    const std::string o_umlaut = "\xC3\xB6";
    // The field holds 35 bytes. After 34 letters the umlaut would need bytes 35 and 36, so it is
    // dropped whole; after 33 it ends exactly at 35 and stays. Two 0xC3 in a row are no valid
    // UTF-8, so that name is cut at byte 35 and keeps the first of them.
    const struct {
        std::string name;
        std::string kept;
    } cases[] = {
        {std::string(34, 'a') + o_umlaut + "b", std::string(34, 'a')},
        {std::string(33, 'a') + o_umlaut + "b", std::string(33, 'a') + o_umlaut},
        {std::string(34, 'a') + "\xC3\xC3" "b", std::string(34, 'a') + "\xC3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(shown(c.name));
        reset_program_state();
        std::vector<std::string> lines = door32_lines();
        lines[5] = c.name;
        write_door32(lines);
        read_drop_files();
        EXPECT_EQ(shown(door_control.user_name), shown(c.kept));
    }
}

TEST_F(door32, comm_type_rate_and_emulation_as_the_door_takes_them) {
    struct row {
        std::string comm_type, rate, emulation;
        uint16_t baud_rate;
        uint8_t ansi, avatar;
    };
    // A rate of 0 in the record stands for a local session. Comm type 0 therefore gives 0 even
    // with 115200 in the file, and a remote caller with rate 0 or none gets 0xFFFF so as not to
    // pass for local. Emulation "0" is plain, "2" adds AVATAR to ANSI, and the others, an empty
    // line included, are ANSI alone.
    const row rows[] = {
        {"0", "115200", "1", 0, 1, 0},  // local, whatever the rate
        {"1", "38400", "0", 38400, 0, 0},
        {"1", "0", "2", 0xFFFF, 1, 1},  // remote at no rate: one no modem uses
        {"2", "57600", "3", 57600, 1, 0},
        {"2", "", "4", 0xFFFF, 1, 0},
        {" 2 ", "9600", "", 9600, 1, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.comm_type + "/" + r.rate + "/" + r.emulation);
        reset_program_state();
        std::vector<std::string> lines = door32_lines();
        lines[0] = r.comm_type;
        lines[2] = r.rate;
        lines[9] = r.emulation;
        write_door32(lines);
        read_drop_files();
        EXPECT_EQ(door_control.baud_rate, r.baud_rate);
        EXPECT_EQ(door_control.user_ansi, r.ansi);
        EXPECT_EQ(door_control.user_avatar, r.avatar);
    }
}

// The minutes of either file as the record holds them: past its end held
// there rather than wrapped (a BBS's "unlimited" must not be the time-up),
// 0 or less still the time-up.
TEST_F(door32, minutes_past_what_the_record_holds_are_held_at_its_end_in_either_file) {
    struct row {
        std::string minutes;
        int16_t expected;
    };
    // Cut to 16 bits, 65536 would be 0 and end the session at once, 65537 and 4294967297 would
    // leave one minute, and 32768 and 99999 would turn negative. All are held at 32767. Below zero
    // the values are held at -32768 in the same way.
    const row rows[] = {
        {"32767", 32767},   {"32768", 32767},      {"65536", 32767}, {"65537", 32767},
        {"99999", 32767},   {"4294967297", 32767}, {"0", 0},         {"-5", -5},
        {"-32768", -32768}, {"-99999", -32768},
    };
    for (const char* file : {"DOOR32.SYS", "DORINFO1.DEF"}) {
        for (const row& r : rows) {
            SCOPED_TRACE(std::string(file) + " " + r.minutes);
            reset_program_state();
            // DORINFO1.DEF would win over the DOOR32.SYS under test. The reverse needs no care: in
            // the second half the old DOOR32.SYS stays in place and is passed over.
            std::filesystem::remove(path("DORINFO1.DEF"));
            // Made a string so that the text is compared and not the addresses of two literals.
            if (file == std::string("DORINFO1.DEF")) {
                std::vector<std::string> lines = bbs_lines();
                lines[11] = r.minutes;
                write_dorinfo(lines);
            } else {
                std::vector<std::string> lines = door32_lines();
                lines[8] = r.minutes;
                write_door32(lines);
            }
            read_drop_files();
            EXPECT_EQ(door_control.time_left, r.expected);
            EXPECT_EQ(door_control.session_minutes, r.expected);
        }
    }
}

// Line 2 as the door keeps it: no number is -1, the number as written
// otherwise; whether it is a connection is the driver's to say.
TEST_F(door32, handle_as_written_and_no_number_as_none) {
    // 70000 shows that the handle is wider than 16 bits. 99999999999 does not fit in 32 and counts
    // as no number. A written -1 ends up the same as none.
    const struct {
        const char* line;
        int32_t handle;
    } rows[] = {
        {"7", 7},     {" 5 ", 5}, {"70000", 70000},    {"-1", -1},
        {"none", -1}, {"", -1},   {"99999999999", -1},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.line);
        reset_program_state();
        std::vector<std::string> lines = door32_lines();
        lines[1] = r.line;
        write_door32(lines);
        read_drop_files();
        EXPECT_EQ(door_control.comm_handle, r.handle);
    }
}

TEST_F(door32, refused_naming_the_line) {
    struct row {
        const char* what;
        std::vector<std::string> lines;
        std::string message;
    };
    std::vector<std::string> ten = door32_lines();
    ten.pop_back();
    std::vector<std::string> type3 = door32_lines();
    type3[0] = "3";
    std::vector<std::string> no_type = door32_lines();
    // Text without a number must not be taken for 0, which would start a local session.
    no_type[0] = "telnet";
    const row rows[] = {
        {"ten lines", ten, door32_refused(11, "missing")},
        {"empty", {}, door32_refused(1, "missing")},
        {"comm type 3", type3, door32_refused(1, "comm type not 0, 1 or 2")},
        {"comm type no number", no_type, door32_refused(1, "comm type not 0, 1 or 2")},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        reset_program_state();
        write_door32(r.lines);
        EXPECT_EQ(exit_code_of([] { read_drop_files(); }), 0);
        EXPECT_EQ(fake_host.stdout_text, r.message);
    }
}

TEST_F(door32, dorinfo_goes_first_and_neither_is_missing) {
    std::vector<std::string> bad = door32_lines();
    // A comm type the door would refuse. That the start stays silent shows DOOR32.SYS is not even
    // judged when DORINFO1.DEF is there.
    bad[0] = "9";
    write_door32(bad);
    write_dorinfo(bbs_lines());
    read_drop_files();
    EXPECT_EQ(door_control.door32_read, 0);
    EXPECT_EQ(door_control.port_number, 1);
    EXPECT_EQ(door_control.baud_rate, 2400);
    EXPECT_EQ(fake_host.stdout_text, "");

    // With both files gone the message is the one for a missing file, not for an invalid one.
    reset_program_state();
    std::filesystem::remove(path("DORINFO1.DEF"));
    std::filesystem::remove(path("DOOR32.SYS"));
    EXPECT_EQ(exit_code_of([] { read_drop_files(); }), 0);
    EXPECT_EQ(fake_host.stdout_text, missing_message);
}

// ---- EXITINFO.BBS ------------------------------------------------------------

constexpr int record_size = 476;
// Offsets written as extension + x count from the start of the extension, which follows the
// 476-byte record directly.
constexpr int extension = 476;  // file offset of the extension
// 1493 bytes. A file one byte shorter counts as having no extension at all.
constexpr int full_size = 476 + 1017;

// A string of the file and the door_control array it lands in.
struct text_field {
    // The place of the length byte; the characters start one byte later.
    int offset;  // in the file
    // The most characters, so the field takes n + 1 bytes: the user's name at 241 with 35 ends at
    // 276, and the location starts at 277.
    int n;
    // Points into the global record, so it shows the values of the latest read and needs no
    // refresh after a reset.
    const char* text;
};

std::vector<text_field> text_fields() {
    std::vector<text_field> fields = {
        {6, 35, door_control.system_last_caller},
        {170, 8, door_control.timelog_start_date},
        {241, 35, door_control.user_name},
        {277, 25, door_control.user_location},
        {303, 15, door_control.user_password},
        {319, 12, door_control.user_data_phone},
        {332, 12, door_control.user_voice_phone},
        {345, 5, door_control.user_last_time},
        {351, 8, door_control.user_last_date},
        {400, 5, door_control.event_start_time},
        {409, 8, door_control.event_last_date},
        {420, 5, door_control.login_time},
        {426, 8, door_control.login_date},
        {453, 5, door_control.creation_time},
        {459, 15, door_control.logon_password},
        {extension + 453, 35, door_control.user_handle},
        {extension + 489, 80, door_control.user_comment},
        {extension + 570, 8, door_control.user_first_date},
        {extension + 604, 8, door_control.user_birth_date},
        {extension + 613, 8, door_control.user_subscription_date},
        {extension + 709, 40, door_control.emsi_crtdef},
        {extension + 750, 40, door_control.emsi_protocols},
        {extension + 791, 40, door_control.emsi_capabilities},
        {extension + 832, 40, door_control.emsi_requests},
        {extension + 873, 40, door_control.emsi_software},
    };
    // An entry takes 9 bytes, its length byte and 8 characters, and the first one starts 2 bytes
    // into the extension, behind deducted_time. Entry 1 is thus at 476 + 2 + 9 = 487.
    for (int i = 0; i < menu_stack_entries; ++i)
        fields.push_back({extension + 2 + 9 * i, 8, door_control.menu_stack[i]});
    return fields;
}

// A number or byte block of the file and the door_control field it lands in.
struct binary_field {
    const char* name;
    int offset;  // in the file
    int size;
    // Numbers are compared by value, so the test holds whatever the host's byte order; blocks must
    // be kept byte for byte.
    bool number;  // little-endian; otherwise a block of bytes
    const void* field;
};

// The size of a number must be 1, 2 or 4, as host_value reads any other as 4 bytes. The pointers
// lead into the global record, so one table serves every read.
const binary_field binary_fields[] = {
    {"baud_rate", 0, 2, true, &door_control.baud_rate},
    {"system_calls", 2, 4, true, &door_control.system_calls},
    {"timelog_busy", 179, 62, false, door_control.timelog_busy},
    {"user_attribute", 360, 1, true, &door_control.user_attribute},
    {"user_credit", 365, 2, true, &door_control.user_credit},
    {"user_pending", 367, 2, true, &door_control.user_pending},
    {"user_messages_posted", 369, 2, true, &door_control.user_messages_posted},
    {"user_last_read", 371, 2, true, &door_control.user_last_read},
    {"security_level", 373, 2, true, &door_control.security_level},
    {"user_calls", 375, 2, true, &door_control.user_calls},
    {"user_uploads", 377, 2, true, &door_control.user_uploads},
    {"user_downloads", 379, 2, true, &door_control.user_downloads},
    {"user_upload_kbytes", 381, 2, true, &door_control.user_upload_kbytes},
    {"user_download_kbytes", 383, 2, true, &door_control.user_download_kbytes},
    {"user_today_kbytes", 385, 2, true, &door_control.user_today_kbytes},
    {"user_elapsed", 387, 2, true, &door_control.user_elapsed},
    {"user_screen_length", 389, 2, true, &door_control.user_screen_length},
    {"user_attribute2", 392, 1, true, &door_control.user_attribute2},
    {"event_status", 399, 1, true, &door_control.event_status},
    {"event block", 406, 3, false, door_control.event_errorlevel_days_forced},
    {"mail_entered", 418, 2, false, door_control.mail_entered},
    {"time_left", 435, 2, true, &door_control.time_left},
    {"user_wants_chat", 475, 1, true, &door_control.user_wants_chat},
    {"deducted_time", extension + 0, 2, true, &door_control.deducted_time},
    {"menu_stack_pointer", extension + 452, 1, true, &door_control.menu_stack_pointer},
    {"user_combined_info", extension + 579, 25, false, door_control.user_combined_info},
    {"user_screen_width", extension + 622, 1, true, &door_control.user_screen_width},
    {"error_free_connect", extension + 706, 1, true, &door_control.error_free_connect},
    {"sysop_next", extension + 707, 1, true, &door_control.sysop_next},
    {"emsi_session", extension + 708, 1, true, &door_control.emsi_session},
    {"exit_hold_bytes", extension + 914, 3, false, door_control.exit_hold_bytes},
};

uint32_t little_endian(const std::string& image, int offset, int size) {
    // Built from the highest byte down. For the bytes 90 01 (hex) value is 1 after the first step,
    // then 1 << 8 | 0x90 = 400. The cast keeps a byte above 0x7F from spreading its sign over the
    // higher bits.
    uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = value << 8 | static_cast<uint8_t>(image[offset + i]);
    return value;
}

uint32_t host_value(const void* field, int size) {
    uint8_t v8;
    uint16_t v16;
    uint32_t v32;
    // Copied through an unsigned variable of the field's own size, so a negative int16_t gives the
    // same 16-bit pattern that little_endian reads from the file, not one extended to 32 bits.
    switch (size) {
        case 1:
            std::memcpy(&v8, field, 1);
            return v8;
        case 2:
            std::memcpy(&v16, field, 2);
            return v16;
        default:
            std::memcpy(&v32, field, 4);
            return v32;
    }
}

// Every byte different and none 0, each string with a valid length of its
// own (some the field's maximum).
std::string pattern_exitinfo(int size) {
    std::string image(size, '\0');
    // The remainder runs from 0 to 254 and the 1 added keeps out 0, so no string is cut short by a
    // NUL. 7 shares no factor with 255, so a value comes back only after 255 bytes and a field
    // read from a neighbouring offset shows.
    for (int i = 0; i < size; ++i) image[i] = static_cast<char>((i * 7 + 3) % 255 + 1);
    // The pattern's own bytes would make most strings too long, so each length byte is set to n
    // less the offset's remainder by 4. The name at 241 gets 35 - 1 = 34, the phone at 332 its
    // full 12. Images without the extension skip the strings that lie past their end.
    for (const text_field& f : text_fields())
        if (f.offset < size) image[f.offset] = static_cast<char>(f.n - f.offset % 4);
    return image;
}

void put_word(std::string& image, int offset, uint16_t value) {
    // Low byte first: 9600 (0x2580) goes in as 80 25. The image must reach at least to offset + 1.
    image[offset] = static_cast<char>(value & 0xFF);
    image[offset + 1] = static_cast<char>(value >> 8);
}

class exitinfo : public dorinfo {
   protected:
    void SetUp() override {
        dorinfo::SetUp();
        // EXITINFO.BBS comes on top of a caller file; with no such file the reader stops the
        // program. Tests that need another one remove this first.
        write_dorinfo(bbs_lines());
    }
    std::string exitinfo_path() { return path("EXITINFO.BBS"); }
};

TEST_F(exitinfo, every_field_lands_where_the_bbs_put_it) {
    const std::string image = pattern_exitinfo(full_size);
    write_file(exitinfo_path(), image);
    read_drop_files();
    // Without both parts read, the comparisons below would run against fields that were not
    // filled.
    ASSERT_EQ(door_control.exitinfo_read, 1);
    ASSERT_EQ(door_control.exitinfo_ext_read, 1);
    for (const text_field& f : text_fields()) {
        // Taken as unsigned, as a length byte is.
        int length = static_cast<uint8_t>(image[f.offset]);
        EXPECT_EQ(std::string(f.text), image.substr(f.offset + 1, length))
            << "string at " << f.offset;
    }
    for (const binary_field& f : binary_fields) {
        if (f.number) {
            EXPECT_EQ(host_value(f.field, f.size), little_endian(image, f.offset, f.size))
                << f.name;
        } else {
            EXPECT_EQ(std::memcmp(f.field, image.data() + f.offset, f.size), 0) << f.name;
        }
    }
}

TEST_F(exitinfo, written_back_byte_for_byte_but_for_what_the_session_changed) {
    const std::string image = pattern_exitinfo(full_size);
    write_file(exitinfo_path(), image);
    read_drop_files();

    // Set after the read and before the write-back, as a session would do it.
    door_control.time_left = 12;
    door_control.security_level = 0;  // locked out
    door_control.sysop_next = 0;
    door_control.baud_rate = 300;  // never written: the file keeps its own
    write_exitinfo();

    std::string expected = image;
    // The file expected back is the one read with just these three fields changed: two bytes at
    // 435, two at 373 and one in the extension. The rate at offset 0 stays as it was, although the
    // record now says 300.
    put_word(expected, 435, 12);
    put_word(expected, 373, 0);
    expected[extension + 707] = 0;
    const std::string written = read_file(exitinfo_path());
    // The loop indexes both strings, so a file of another length has to stop the test here.
    ASSERT_EQ(written.size(), expected.size());
    for (size_t i = 0; i < written.size(); ++i) {
        EXPECT_EQ(static_cast<uint8_t>(written[i]), static_cast<uint8_t>(expected[i]))
            << "byte " << i;
    }
}

TEST_F(exitinfo, unusable_strings_go_back_empty_or_cut_at_their_nul) {
    struct row {
        const char* what;
        int offset;
        std::string counted;  // length byte and characters put in the file
        std::string read;
        uint8_t length_back;
    };
    // 0x24 is 36, one more than the name's 35 characters, so it reads as empty and not as a cut
    // name. The location claims 10 characters but has a NUL after three: it is read as "abc" and
    // goes back with length 3. 0x28 is 40, the full field, and passes unchanged.
    const row rows[] = {
        {"user_name one too long", 241,
         "\x24"
         "abc",
         "", 0},
        {"user_name 255 long", 241,
         "\xFF"
         "abc",
         "", 0},
        {"user_location holding a NUL", 277,
         std::string("\x0A"
                     "abc\0defghi",
                     11),
         "abc", 3},
        {"logon_password empty", 459, std::string("\x00", 1), "", 0},
        {"emsi_software at its maximum", extension + 873, "\x28" + std::string(40, 'e'),
         std::string(40, 'e'), 40},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        reset_program_state();
        std::string image = pattern_exitinfo(full_size);
        // Replaces as many bytes as it puts in, so the offsets behind it do not move.
        image.replace(r.offset, r.counted.size(), r.counted);
        write_file(exitinfo_path(), image);
        read_drop_files();
        const char* text = nullptr;
        for (const text_field& f : text_fields())
            if (f.offset == r.offset) text = f.text;
        // A std::string must not be built from a null pointer, so a row whose offset is not in the
        // table stops here.
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(std::string(text), r.read);

        write_exitinfo();
        std::string expected = image;
        // Only the length byte changes. The old characters behind it stay in the file, also for a
        // string that goes back empty.
        expected[r.offset] = static_cast<char>(r.length_back);
        EXPECT_EQ(shown(read_file(exitinfo_path())), shown(expected));
    }
}

TEST_F(exitinfo, size_of_the_file_decides_what_is_read_and_written) {
    // DORINFO1.DEF says 2400 and 60 minutes; EXITINFO.BBS 9600 and 45.
    struct row {
        int size;  // -1: no file
        bool record_read;
        bool extension_read;
    };
    // The sizes lie on both sides of the two limits: 475 and 476 for the record, 1492 and 1493 for
    // the extension. 1600 shows that a longer file is accepted and its additional bytes are kept.
    const row rows[] = {
        {-1, false, false},  {0, false, false},   {475, false, false}, {476, true, false},
        {1000, true, false}, {1492, true, false}, {1493, true, true},  {1600, true, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE("size " + std::to_string(r.size));
        reset_program_state();
        std::filesystem::remove(exitinfo_path());
        std::string image;
        if (r.size >= 0) {
            image = pattern_exitinfo(r.size);
            // Smaller images have no byte 475 to set, and the reader must not use them anyway.
            if (r.size >= record_size) {
                put_word(image, 0, 9600);
                put_word(image, 435, 45);
                image[475] = 1;  // the caller wants a chat
            }
            write_file(exitinfo_path(), image);
        }
        read_drop_files();
        EXPECT_EQ(door_control.exitinfo_read, r.record_read);
        EXPECT_EQ(door_control.exitinfo_ext_read, r.extension_read);
        EXPECT_EQ(door_control.baud_rate, r.record_read ? 9600 : 2400);
        EXPECT_EQ(door_control.time_left, r.record_read ? 45 : 60);
        // The session's length comes from DORINFO1.DEF in every row; EXITINFO.BBS replaces only
        // the time left.
        EXPECT_EQ(door_control.session_minutes, 60);
        // Byte 475 belongs to the record and is 1 in each image that has it, yet the wish counts
        // only when the extension was read too.
        EXPECT_EQ(door_control.user_wants_chat, r.extension_read ? 1 : 0);

        write_exitinfo();
        // Where there was no file, the write-back must not make one, and there is nothing to
        // compare.
        if (r.size < 0) {
            EXPECT_FALSE(file_exists(exitinfo_path()));
            continue;
        }
        // Never lengthened; a record without its extension goes back
        // saying no chat, and nothing else moves.
        std::string expected = image;
        if (r.record_read && !r.extension_read) expected[475] = 0;
        EXPECT_EQ(shown(read_file(exitinfo_path())), shown(expected));
    }
}

TEST_F(exitinfo, avatar_comes_from_bit_1_of_the_second_attribute_byte) {
    struct row {
        uint8_t byte_392;
        uint8_t avatar;
    };
    // The field gets the bit in its place, so it is 2 and not 1: 0x03 & 0x02 is 2, while 0xFD has
    // every bit but that one and gives 0. After DOOR32.SYS the field is 1 instead, so test it for
    // nonzero.
    const row rows[] = {{0x00, 0}, {0x01, 0}, {0x02, 2}, {0x03, 2}, {0xFD, 0}, {0xFF, 2}};
    for (const row& r : rows) {
        SCOPED_TRACE(static_cast<int>(r.byte_392));
        reset_program_state();
        std::string image = pattern_exitinfo(full_size);
        image[392] = static_cast<char>(r.byte_392);
        write_file(exitinfo_path(), image);
        read_drop_files();
        EXPECT_EQ(door_control.user_avatar, r.avatar);
    }

    reset_program_state();
    // Without EXITINFO.BBS there is no attribute byte to take it from, and DORINFO1.DEF says
    // nothing of AVATAR.
    std::filesystem::remove(exitinfo_path());
    read_drop_files();
    EXPECT_EQ(door_control.user_avatar, 0);
}

TEST_F(exitinfo, deleted_before_the_write_back_is_not_made_again) {
    write_file(exitinfo_path(), pattern_exitinfo(full_size));
    read_drop_files();
    // Removed between the read and the write: the record is still marked as read, so the
    // write-back has to notice by itself that the file is gone, and do so without a message.
    std::filesystem::remove(exitinfo_path());
    write_exitinfo();
    EXPECT_FALSE(file_exists(exitinfo_path()));
    EXPECT_EQ(fake_host.stdout_text, "");
}

TEST_F(exitinfo, names_and_directory_are_found_in_any_case) {
    // The BBS wrote lower-case names into Nodes/Node1; the configuration
    // says NODES\node1.
    std::filesystem::create_directories(path("Nodes/Node1"));
    // SetUp put this one into the test's own directory. With it gone, the caller's data can only
    // come from Nodes/Node1.
    std::filesystem::remove(path("DORINFO1.DEF"));
    write_file(path("Nodes/Node1/dorinfo1.def"), joined(bbs_lines(), "\r\n"));
    std::string image = pattern_exitinfo(record_size);
    write_file(path("Nodes/Node1/ExitInfo.Bbs"), image);
    // Differs from the real directory in case and uses the DOS separator, so both have to be
    // resolved on the way to the files.
    std::strcpy(door_control.drop_file_dir, "NODES\\node1");

    read_drop_files();
    // The pattern holds F4 FB (hex) at 435, which is 64500 unsigned and -1036 as the field's
    // int16_t; without the cast the two would not compare equal.
    EXPECT_EQ(door_control.time_left, static_cast<int16_t>(little_endian(image, 435, 2)));
    door_control.time_left = 7;
    write_exitinfo();

    put_word(image, 435, 7);
    // The file has the record but no extension, so it goes back saying no chat, as in the test of
    // sizes.
    image[475] = 0;
    EXPECT_EQ(shown(read_file(path("Nodes/Node1/ExitInfo.Bbs"))), shown(image));
    int entries = 0;
    // Counts what is in the directory: a write-back under the name EXITINFO.BBS would leave a
    // third file beside the two.
    for (const auto& entry : std::filesystem::directory_iterator(path("Nodes/Node1"))) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(entries, 2);  // written where it was found, not beside it
}

// EXITINFO.BBS after DOOR32.SYS: its values replace the file's, as after
// DORINFO1.DEF, but for the rate: the record's 0 would make a telnet caller
// a local session.
TEST_F(exitinfo, after_door32_replaces_all_but_the_rate_and_goes_back_as_read) {
    std::filesystem::remove(path("DORINFO1.DEF"));
    write_file(path("DOOR32.SYS"), joined(door32_lines(), "\r\n"));
    std::string image = pattern_exitinfo(full_size);
    // Rate 0 in the record, the value that stands for a local session. The test expects the 0xFFFF
    // from DOOR32.SYS's 115200 to survive it.
    put_word(image, 0, 0);
    put_word(image, 435, 30);
    // The new length byte makes the four characters copied in below the whole name; the pattern's
    // rest of the field lies behind it.
    image[241] = 4;
    std::memcpy(&image[242], "ANNE", 4);
    write_file(exitinfo_path(), image);
    read_drop_files();
    EXPECT_EQ(door_control.door32_read, 1);
    EXPECT_EQ(door_control.exitinfo_read, 1);
    EXPECT_EQ(door_control.baud_rate, 0xFFFF);
    EXPECT_EQ(door_control.time_left, 30);
    // The session's length is still DOOR32.SYS's 45 minutes, though the time left is now the 30 of
    // EXITINFO.BBS.
    EXPECT_EQ(door_control.session_minutes, 45);
    EXPECT_STREQ(door_control.user_name, "ANNE");
    write_exitinfo();
    // Nothing was changed in between, so every byte must match, the rate of 0 included: the 0xFFFF
    // kept in the record must not reach the file.
    EXPECT_TRUE(read_file(exitinfo_path()) == image);
}

}  // namespace
